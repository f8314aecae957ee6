// flashtool: uploads a chosen instrument firmware file through the PC's
// infrared port or a dock. No command line beyond --help and --version,
// which it answers on the terminal; no settings of its own.

#include "flashtool/FlashDebug.h"
#include "flashtool/FlashMain.h"
#include "flashtool/FlashTexts.h"
#include "platform/ProgramCommandLine.h"
#include "platform/gui/MessageBoxDialogs.h"

#include <QApplication>

namespace {

const platform::TProgramCommandLine CommandLine{
    "flashtool",
    "Usage: flashtool [--help | --version]\n"
    "\n"
    "The flash upload utility (Quilant Flash Utility): uploads a chosen instrument\n"
    "firmware file (*.bin) into one instrument, through the PC's infrared port (an\n"
    "IrCOMM serial device) or through a dock on USB or on the network. It reads no\n"
    "other arguments.\n"
    "\n"
    "The docks' USB ids, the serial devices and the dock discovery address come\n"
    "from the file named by DOCKHOST_REGISTRY, default\n"
    "~/.config/dockhost/registry.ini (the one dockhost reads).\n"
    "It needs a display (X11 or Wayland); without one run it under a virtual X\n"
    "server, e.g. xvfb-run -a flashtool.\n"
    "\n"
    "  -h, --help     show this text and end\n"
    "  --version      show the program's version and end\n"};

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = platform::AnswerCommandLine(CommandLine, argc, argv))
        return *answered;
    platform::EndPlainlyWithoutDisplay(CommandLine.Name);

    QApplication app(argc, argv);
    QApplication::setApplicationName(flashtexts::ApplicationTitle);
    platform::MessageBoxDialogs dialogs(flashtexts::ApplicationTitle);
    platform::ScopedDialogs installed(&dialogs);

    flashtool::TfrmMain frmMain;
    auto* frmDebug = new flashtool::TfrmDebug(&frmMain);  // a tool window of the main window, owned by it
    frmMain.SetDebugForm(frmDebug);
    frmMain.show();
    return app.exec();
}
