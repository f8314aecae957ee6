#pragma once
// The program body of dockhost: the single-instance guard first, then the
// application's windows, each created once, in this order: the main window
// (whose creation runs the start-up checks), the splash window, the about
// box, the debug window, the options, Ethernet setup, dock setup, security
// login, e-mail setup and template selection windows; then the event loop.
// When the main window's creation already ended the program, the other
// windows are still created and the loop is not entered.
//
// After the loop the dock frames are freed (their worker threads joined),
// then the settings object, then the windows in the reverse order.

#include "dockhost/MainWindow.h"
#include "platform/ProgramCommandLine.h"

#include <memory>

class TAboutBox;
class TfrmDBLogin;
class TfrmDebug;
class TfrmDockSetup;
class TfrmEmailSetup;
class TfrmEthernetSetup;
class TfrmOptions1;
class TfrmStartUp1;
class TfrmTempSel;
class TDebugWindowSeam;

class TProgramWindows {
public:
    // Creates the windows in their order; the globals (frmMain,
    // frmStartUp1 ...) name them.
    explicit TProgramWindows(TMainSetup Setup = TMainSetup());
    ~TProgramWindows();
    TProgramWindows(const TProgramWindows&) = delete;
    TProgramWindows& operator=(const TProgramWindows&) = delete;

    TfrmMain* Main() const { return FMain.get(); }
    TfrmStartUp1* Splash() const { return FSplash.get(); }

private:
    std::unique_ptr<TfrmMain> FMain;
    std::unique_ptr<TfrmStartUp1> FSplash;
    std::unique_ptr<TAboutBox> FAbout;
    std::unique_ptr<TfrmDebug> FDebug;
    std::unique_ptr<TfrmOptions1> FOptions;
    std::unique_ptr<TfrmEthernetSetup> FEthernet;
    std::unique_ptr<TfrmDockSetup> FDockSetup;
    std::unique_ptr<TfrmDBLogin> FLogin;
    std::unique_ptr<TfrmEmailSetup> FEmail;
    std::unique_ptr<TfrmTempSel> FTemplates;
    std::unique_ptr<TDebugWindowSeam> FDebugSeam;
};

// The application title.
inline const QString ApplicationTitle = QStringLiteral("Quilant Norvale");

// What a second start of the program asks of the running one: the main
// window restored and raised once it is shown, and the message box or
// dialog that waits for an answer above it.
void RaiseRunningProgram();

class TInstanceGuard;

// What the user is told when the single-instance guard cannot work (the
// reason follows); the program then ends with exit code 1.
inline const QString InstanceGuardFailedText =
    QStringLiteral("Quilant Norvale cannot start.\n\n%1");

// The guard's check at program start: true when the process must end, with
// its exit code (0: another copy runs and was asked to come to the front,
// which the standard error tells; 1: the guard failed, which is shown in a
// message box and on the standard error).
bool EndsAtInstanceGuard(TInstanceGuard& Guard, int& ExitCode);

// What a later start says on its standard error when it found the program
// running and that copy came to the front, or did not.
inline const char* const RunningCopyRaisedText =
    "dockhost: Quilant Norvale runs already; the running copy was brought to the front.\n";
inline const char* const RunningCopyNotRaisedText =
    "dockhost: Quilant Norvale runs already, but the running copy did not come to the front.\n";

// A stop signal (SIGINT, SIGTERM, SIGHUP) reached the program: the Count-th so far.
// The first closes the main window as the user would with the closing's
// question answered Yes; every later one acts as "Close Now". Without a main
// window (yet) the program is told to end.
void StopSignalArrived(int Count);

// The usage text, answered by --help and printed with a refused argument.
extern const platform::TProgramCommandLine DockhostCommandLine;

// The whole program (after the command line's --help, --version and the
// display were looked at); its exit code.
int RunDockhost(int argc, char** argv);
