#pragma once

#include <QString>
#include <QStringList>

// True when Folder can name the folder of a program to start: not empty and
// absolute. An empty or relative location would resolve against whatever
// the current folder happens to be, so it names no program.
bool IsProgramLocation(const QString& Folder);

// True when the program file Folder + FileName (as composed by the caller's
// setting) exists in a usable location (IsProgramLocation). The callers
// enable their commands and offers with it.
bool ProgramFileExists(const QString& Folder, const QString& FileName);

// Starts the program Folder + FileName with Folder as its working folder and
// Parameters as its arguments (handed over as a list, never through a shell).
// A separator is appended to Folder unless it ends with one. When Folder is
// no usable location (IsProgramLocation) or the file does not exist, nothing
// is started and the message "<Folder><FileName> could not be found!  The
// software may have to be installed." is shown instead. The result is always
// true.
bool LaunchProgram(const QString& FileName, const QString& Folder, const QStringList& Parameters = {});
