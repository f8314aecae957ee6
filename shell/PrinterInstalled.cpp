#include "shell/PrinterInstalled.h"

#include <QPrinterInfo>

bool PrinterInstalled()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}
