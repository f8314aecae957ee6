#include "dockhost/ProgramBody.h"

#include "dockframe/FrameSeams.h"
#include "platform/StopSignals.h"
#include "platform/gui/MessageBoxDialogs.h"
#include "shell/AboutBox.h"
#include "shell/DBLogin.h"
#include "shell/DebugWindow.h"
#include "shell/DockSetup.h"
#include "shell/EmailSetup.h"
#include "shell/EthernetSetup.h"
#include "shell/GuardedApplication.h"
#include "shell/InstanceGuard.h"
#include "shell/Options.h"
#include "shell/ProgramEnd.h"
#include "shell/StartUp.h"
#include "shell/TempSel.h"

#include <cstdio>

namespace {

// The dock frames' way to the debug window.
class TDebugWindowAdapter : public TDebugWindowSeam {
public:
    QPlainTextEdit* DebugMemo() override { return frmDebug ? frmDebug->memDebug() : nullptr; }
    void ShowDebugWindow() override
    {
        if (frmDebug) {
            frmDebug->show();
            frmDebug->raise();
        }
    }
};

}  // namespace

namespace {

// Creates a window and lets its global name it.
template <class TWindow>
void CreateWindow(std::unique_ptr<TWindow>& Window, TWindow*& Global)
{
    Window = std::make_unique<TWindow>();
    Global = Window.get();
}

}  // namespace

TProgramWindows::TProgramWindows(TMainSetup Setup)
{
    FMain = std::make_unique<TfrmMain>(std::move(Setup));
    CreateWindow(FSplash, frmStartUp1);
    CreateWindow(FAbout, AboutBox);
    CreateWindow(FDebug, frmDebug);
    FDebugSeam = std::make_unique<TDebugWindowAdapter>();
    SetDebugWindow(FDebugSeam.get());
    CreateWindow(FOptions, frmOptions1);
    CreateWindow(FEthernet, frmEthernetSetup);
    CreateWindow(FDockSetup, frmDockSetup);
    CreateWindow(FLogin, frmDBLogin);
    CreateWindow(FEmail, frmEmailSetup);
    CreateWindow(FTemplates, frmTempSel);
}

TProgramWindows::~TProgramWindows()
{
    // The frames (and their worker threads) first, then the settings.
    if (FMain)
        FMain->ReleaseDocks();
    FTemplates.reset();
    FEmail.reset();
    FLogin.reset();
    FDockSetup.reset();
    FEthernet.reset();
    FOptions.reset();
    SetDebugWindow(nullptr);
    FDebugSeam.reset();
    FDebug.reset();
    FAbout.reset();
    FSplash.reset();
    FMain.reset();
}

void RaiseRunningProgram()
{
    // The main window once it is shown (restored when minimised), and above
    // it the message box or dialog that waits for an answer.
    if (frmMain && frmMain->isVisible())
        TInstanceGuard::RestoreAndRaise(frmMain);
    if (QWidget* modal = QApplication::activeModalWidget())
        TInstanceGuard::RestoreAndRaise(modal);
}

bool EndsAtInstanceGuard(TInstanceGuard& Guard, int& ExitCode)
{
    ExitCode = 0;
    if (!Guard.CheckPreviousInstance())
        return false;
    if (Guard.Failed()) {
        // The user started the program and must learn why nothing came.
        qWarning("%s", qUtf8Printable(Guard.ErrorString()));
        platform::Dialogs().ShowMessage(InstanceGuardFailedText.arg(Guard.ErrorString()), platform::MsgKind::Error);
        ExitCode = 1;
        return true;
    }
    // A start from a terminal ends at once: say where the program is.
    std::fputs(Guard.RunningCopyRaised() ? RunningCopyRaisedText : RunningCopyNotRaisedText, stderr);
    std::fflush(stderr);
    return true;
}

void StopSignalArrived(int Count)
{
    if (frmMain)
        frmMain->StopSignalled(Count);
    else
        RequestProgramEnd();
}

const platform::TProgramCommandLine DockhostCommandLine{
    "dockhost",
    "Usage: dockhost [--help | --version]\n"
    "\n"
    "The docking-station program (Quilant Norvale): serves the docks on USB and on\n"
    "the network, runs the docking sessions and stores their results in the\n"
    "PostgreSQL database. Beside the two options below it takes only the options\n"
    "of its window toolkit, such as -platform offscreen (also --platform\n"
    "offscreen: windows that are never shown, without a display); any other\n"
    "argument is refused.\n"
    "\n"
    "Settings: the file named by DOCKHOST_REGISTRY, default\n"
    "~/.config/dockhost/registry.ini; write the database settings and create the\n"
    "dock table with the site set-up script (scripts/site-setup.sh in the source,\n"
    "share/dockhost/site-setup.sh where installed).\n"
    "It needs a display (X11 or Wayland); without one run it under a virtual X\n"
    "server, e.g. xvfb-run -a dockhost.\n"
    "Ctrl-C, SIGTERM or SIGHUP (its terminal closed) closes it as its window's\n"
    "closing does; a second one closes it at once, as \"Close Now\" does.\n"
    "\n"
    "  -h, --help     show this text and end\n"
    "  --version      show the program's version and end\n"};

int RunDockhost(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    // The application object took its own options out of argc and argv.
    if (const auto refused = platform::RefuseLeftArguments(DockhostCommandLine, argc, argv))
        return *refused;
    platform::MessageBoxDialogs dialogs(ApplicationTitle);
    platform::ScopedDialogs installed(&dialogs);
    // Caught before the guard listens, so that a copy that can be found
    // also ends cleanly on a stop signal; kept until the windows are gone.
    platform::TStopSignals stopSignals;
    stopSignals.OnStopSignal = [](int, int Count) { StopSignalArrived(Count); };
    TInstanceGuard guard;
    if (int code = 0; EndsAtInstanceGuard(guard, code))
        return code;
    // A lost display ends the process without unwinding: the socket file
    // goes and the lock is given back first.
    platform::SetDisplayLossCleanUp([&guard] { guard.GiveBackAtAbruptEnd(); });
    struct TCleanUpReset {
        ~TCleanUpReset() { platform::SetDisplayLossCleanUp(nullptr); }
    } cleanUpReset;
    QApplication::setApplicationName(ApplicationTitle);

    // Bound before the windows are created: the main window's creation may
    // wait in a message box, and a second start then brings that box to the
    // front.
    guard.OnRaiseRequest = [] { RaiseRunningProgram(); };
    TProgramWindows windows;
    int code = ProgramExitCode();
    if (!ProgramEnding()) {
        windows.Main()->show();
        code = QApplication::exec();
    }
    // The windows go now (their frames' threads are joined): a stop signal
    // that comes meanwhile has nothing left to close.
    stopSignals.OnStopSignal = nullptr;
    return code;
}
