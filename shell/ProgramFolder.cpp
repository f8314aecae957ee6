#include "shell/ProgramFolder.h"

#include "shell/TrailingBackslash.h"

#include <QCoreApplication>

namespace {
QString Override;
}  // namespace

QString ProgramFolder()
{
    return AddTrailingBackslash(Override.isEmpty() ? QCoreApplication::applicationDirPath() : Override);
}

void SetProgramFolder(const QString& Folder) { Override = Folder; }
