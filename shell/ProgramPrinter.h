#pragma once
// The printer the program prints its certificates on. It starts as the
// platform's default printer; the main window's printer setup changes it.
// GUI thread only.

class QPrinter;

QPrinter& ProgramPrinter();
