#pragma once
// What a program answers on the terminal before it starts: --help and
// --version, a plain refusal when there is no display to show its windows
// on, and the usage for any argument the toolkit does not take; and a plain
// end when the display goes away while it runs.

#include <functional>
#include <optional>

namespace platform {

struct TProgramCommandLine {
    const char* Name;      // the program file's name, as the user types it
    const char* HelpText;  // the whole usage text, printed by --help and -h
};

// The exit code when the process ends here (help, version, no display);
// nullopt: start the program. Runs before the application object exists.
std::optional<int> AnswerCommandLine(const TProgramCommandLine& Program, int Argc, char** Argv);

// The exit code of a command line that is refused.
inline constexpr int UsageExitCode = 2;

// Called once the application object has taken the toolkit's own options
// out of Argc and Argv (-platform NAME, also written --platform NAME, -style
// NAME, -reverse ...): any argument left is refused with the usage text on
// the standard error and UsageExitCode; nullopt when none is left.
std::optional<int> RefuseLeftArguments(const TProgramCommandLine& Program, int Argc, char** Argv);

// From now on, a display that cannot be opened when the application object
// is created ends the process with a plain message and exit code 1 instead
// of the toolkit's abort. So does a display connection that breaks while the
// program runs: the toolkit would end the process with exit(), which runs
// the destructors of static objects while the program's threads still run
// and can hang there; this ends it at once instead. ProgramName must stay
// valid (a literal).
void EndPlainlyWithoutDisplay(const char* ProgramName);

// Runs just before the process ends because its display connection broke,
// on the thread that noticed it: it gives back what the system would not
// (a socket file). It must touch no window. Empty: nothing.
void SetDisplayLossCleanUp(std::function<void()> CleanUp);

}  // namespace platform
