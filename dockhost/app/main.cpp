// dockhost: the docking-station program. It reads no command line beyond
// --help and --version, which it answers on the terminal.

#include "dockhost/ProgramBody.h"
#include "platform/ProgramCommandLine.h"

namespace {

const platform::TProgramCommandLine CommandLine{
    "dockhost",
    "Usage: dockhost [--help | --version]\n"
    "\n"
    "The docking-station program (Quilant Norvale): serves the docks on USB and on\n"
    "the network, runs the docking sessions and stores their results in the\n"
    "PostgreSQL database. It reads no other arguments.\n"
    "\n"
    "Settings: the file named by DOCKHOST_REGISTRY, default\n"
    "~/.config/dockhost/registry.ini; write the database settings and create the\n"
    "dock table with the site set-up script (scripts/site-setup.sh in the source,\n"
    "share/dockhost/site-setup.sh where installed).\n"
    "It needs a display (X11 or Wayland); without one run it under a virtual X\n"
    "server, e.g. xvfb-run -a dockhost.\n"
    "\n"
    "  -h, --help     show this text and end\n"
    "  --version      show the program's version and end\n"};

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = platform::AnswerCommandLine(CommandLine, argc, argv))
        return *answered;
    platform::EndPlainlyWithoutDisplay(CommandLine.Name);
    return RunDockhost(argc, argv);
}
