// dockhost: the docking-station program. It reads no command line beyond
// --help and --version, which it answers on the terminal.

#include "dockhost/CommandLine.h"
#include "dockhost/ProgramBody.h"

int main(int argc, char** argv)
{
    if (const auto answered = AnswerCommandLine(argc, argv))
        return *answered;
    EndPlainlyWithoutDisplay();
    return RunDockhost(argc, argv);
}
