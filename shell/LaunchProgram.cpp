/*
 * Checks and starts a program from a folder setting: the two tests decide whether a location and
 * file can be used, and LaunchProgram starts the file detached or tells the user that it is
 * missing.
 */
#include "shell/LaunchProgram.h"

#include "platform/Dialogs.h"
#include "shell/TrailingBackslash.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtGlobal>

bool IsProgramLocation(const QString& Folder)
{
    return !Folder.trimmed().isEmpty() && QDir::isAbsolutePath(Folder);
}

bool ProgramFileExists(const QString& Folder, const QString& FileName)
{
    return IsProgramLocation(Folder) && QFileInfo(Folder + FileName).isFile();
}

bool LaunchProgram(const QString& FileName, const QString& Folder, const QStringList& Parameters)
{
    // An empty folder stays empty, so IsProgramLocation below rejects it and the message names
    // only FileName.
    const QString folder = Folder.isEmpty() ? Folder : AddTrailingBackslash(Folder);
    const QFileInfo file(folder + FileName);
    if (IsProgramLocation(folder) && file.exists()) {
        // The absolute path: the program is the named file itself, never one
        // found on the search path.
        if (!QProcess::startDetached(file.absoluteFilePath(), Parameters, folder))
            qWarning("Could not start %s", qUtf8Printable(file.absoluteFilePath()));
    } else {
        platform::Dialogs().ShowMessage(
            QStringLiteral("%1%2 could not be found!  The software may have to be installed.")
                .arg(folder, FileName));
    }
    return true;
}
