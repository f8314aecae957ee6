#pragma once

#include <QString>
#include <QStringList>

// Starts the program Folder + FileName with Folder as its working folder and
// Parameters as its arguments (handed over as a list, never through a shell).
// An empty Folder means the current folder. When the file does not exist the
// message "<Folder><FileName> could not be found!  The software may have to be
// installed." is shown instead. The result is always true.
bool LaunchProgram(const QString& FileName, const QString& Folder, const QStringList& Parameters = {});
