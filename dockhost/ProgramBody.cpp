#include "dockhost/ProgramBody.h"

#include "dockframe/FrameSeams.h"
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

TProgramWindows::TProgramWindows(TMainSetup Setup)
{
    FMain = std::make_unique<TfrmMain>(std::move(Setup));
    FSplash = std::make_unique<TfrmStartUp1>();
    frmStartUp1 = FSplash.get();
    FAbout = std::make_unique<TAboutBox>();
    AboutBox = FAbout.get();
    FDebug = std::make_unique<TfrmDebug>();
    frmDebug = FDebug.get();
    FDebugSeam = std::make_unique<TDebugWindowAdapter>();
    SetDebugWindow(FDebugSeam.get());
    FOptions = std::make_unique<TfrmOptions1>();
    frmOptions1 = FOptions.get();
    FEthernet = std::make_unique<TfrmEthernetSetup>();
    frmEthernetSetup = FEthernet.get();
    FDockSetup = std::make_unique<TfrmDockSetup>();
    frmDockSetup = FDockSetup.get();
    FLogin = std::make_unique<TfrmDBLogin>();
    frmDBLogin = FLogin.get();
    FEmail = std::make_unique<TfrmEmailSetup>();
    frmEmailSetup = FEmail.get();
    FTemplates = std::make_unique<TfrmTempSel>();
    frmTempSel = FTemplates.get();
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

int RunDockhost(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    TInstanceGuard guard;
    if (guard.CheckPreviousInstance()) {
        if (guard.Failed())
            qWarning("%s", qUtf8Printable(guard.ErrorString()));
        return guard.Failed() ? 1 : 0;
    }
    QApplication::setApplicationName(ApplicationTitle);
    platform::MessageBoxDialogs dialogs(ApplicationTitle);
    platform::ScopedDialogs installed(&dialogs);

    TProgramWindows windows;
    guard.OnRaiseRequest = [&windows] { TInstanceGuard::RestoreAndRaise(windows.Main()); };
    if (ProgramEnding())
        return 0;
    windows.Main()->show();
    return QApplication::exec();
}
