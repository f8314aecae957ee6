#include "shell/ProgramFolder.h"

#include "shell/TrailingBackslash.h"

#include <QCoreApplication>

QString ProgramFolder()
{
    return AddTrailingBackslash(QCoreApplication::applicationDirPath());
}
