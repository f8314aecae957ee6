#pragma once
// The printer chosen in the main window's print setup ("Print Setup..."):
// certificates are printed on it. Empty: the platform's default printer.
// GUI thread.

#include <QString>

QString ProgramPrinterName();
void SetProgramPrinterName(const QString& Name);
