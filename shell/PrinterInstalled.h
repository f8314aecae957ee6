#pragma once

// True when the platform knows at least one printer.
bool PrinterInstalled();
