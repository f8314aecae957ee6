#include "shell/PrintSetup.h"

namespace {
QString ChosenPrinter;
}  // namespace

QString ProgramPrinterName() { return ChosenPrinter; }

void SetProgramPrinterName(const QString& Name) { ChosenPrinter = Name; }
