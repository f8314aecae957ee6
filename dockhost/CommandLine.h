#pragma once
// What dockhost answers on the terminal before it starts: --help and
// --version, and a plain refusal when there is no display to show its
// windows on. The program itself reads no command line; every other
// argument is left alone.

#include <optional>

// The exit code when the process ends here (help, version, no display);
// nullopt: start the program.
std::optional<int> AnswerCommandLine(int Argc, char** Argv);

// From now on, a display that cannot be opened when the application object
// is created ends the process with a plain message and exit code 1 instead
// of the toolkit's abort.
void EndPlainlyWithoutDisplay();
