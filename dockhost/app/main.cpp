// dockhost: the docking-station program. It reads no command line beyond
// --help and --version, which it answers on the terminal, and the options of
// its window toolkit.

#include "dockhost/ProgramBody.h"
#include "platform/ProgramCommandLine.h"

int main(int argc, char** argv)
{
    if (const auto answered = platform::AnswerCommandLine(DockhostCommandLine, argc, argv))
        return *answered;
    platform::EndPlainlyWithoutDisplay(DockhostCommandLine.Name);
    return RunDockhost(argc, argv);
}
