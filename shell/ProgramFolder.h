#pragma once

#include <QString>

// The folder of the program file, with a trailing separator.
QString ProgramFolder();
