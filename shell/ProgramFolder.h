#pragma once

#include <QString>

// The folder of the program file, with a trailing separator. The program's
// folders (DockFlash, Sounds, the session folder) and its device code files
// lie under it.
QString ProgramFolder();

// Makes ProgramFolder() name Folder instead (tests and benchmarks that run
// the program's windows in a process of their own); empty restores the
// program file's folder.
void SetProgramFolder(const QString& Folder);
