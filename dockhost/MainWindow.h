#pragma once
// TfrmMain: the main window of dockhost. Creating it runs the start-up
// checks (database settings, connection, e-mail options, versions, newest
// dock firmware); half a second later tmrFormUpload loads the settings and
// every dock: one dock frame on its own tab sheet and one status panel per
// dock, pinged, enabled and started in turn. Closing shuts the docks down,
// at once when every dock is idle, otherwise once they are (tmrShutdown).
//
// The code is spread over several files by concern:
//   MainWindow.cpp    creation, the start-up checks and the continuation
//   DockLoading.cpp   LoadAllDocks and the frame, ping and cancel helpers
//   MainShutdown.cpp  closing, the delayed shutdown, "Close Now"
//   MainCommands.cpp  the menu commands and GlobalDockUpdate
//
// Nothing of the docks or the settings is freed while code may still run on
// it: ending the program only asks the outer event loop to return
// (ProgramEnd.h), and ReleaseDocks frees the frames (joining their worker
// threads) and then the settings object after that loop. Layout:
// resources/Main.ui.

#include "dockhost/ListeningStartUp.h"
#include "platform/Delays.h"
#include "platform/Dialogs.h"
#include "shell/ExeVersionInfo.h"
#include "shell/OrvikCryptor.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class TfraDockInfo;
class TfraDockStatus;
class TICMP;
class TNorvaleDock;
class TPanelStatusBar;
class TPing;
class TUSBDevice;

namespace Ui {
class TfrmMain;
}

namespace maindelays {
// From the window's creation to the loading of the docks.
inline constexpr platform::NamedDelay FormUpload{"MainWindow.FormUpload", 500};
// One of the pauses of the discovery wait (DiscoverySteps of them).
inline constexpr platform::NamedDelay DiscoveryStep{"MainWindow.DiscoveryStep", 100};
inline constexpr int DiscoverySteps = 21;
// Before the second attempt to enable a dock.
inline constexpr platform::NamedDelay EnableRetryPause{"MainWindow.EnableRetryPause", 1000};
// The tick of a delayed shutdown.
inline constexpr platform::NamedDelay ShutdownTick{"MainWindow.ShutdownTick", 2000};
inline constexpr int MaxEnableAttempts = 2;
}  // namespace maindelays

// What the main window takes from the program body; tests replace parts.
struct TMainSetup {
    // Whether a printer is installed; empty: the platform's printer list.
    std::function<bool()> PrinterInstalled;
    // Shows the security login modally (it sets LoginResult and
    // AccessLevel); empty: frmDBLogin.
    std::function<void()> ShowLogin;
    // The platform's printer setup dialog, opened on the printer named
    // Current (empty: the default printer); the chosen printer's name, or
    // nothing when it was cancelled. Empty: QPrintDialog.
    std::function<std::optional<QString>(const QString& Current)> PrinterSetup;
    // The listening frame's start-up; empty: the frame's own (MakeListeningStartUp).
    std::unique_ptr<TListeningStartUpSeam> Listening;
};

// PingDock's results.
namespace pingreply {
inline constexpr uint8_t Waiting = 0;
inline constexpr uint8_t NoReply = 1;
inline constexpr uint8_t Reply = 2;
inline constexpr uint8_t Usb = 3;
}  // namespace pingreply

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TMainSetup Setup = TMainSetup(), QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // --- components ------------------------------------------------------------------
    TOrvikCryptor OrvikCryptor1;
    TExeVersionInfo AppInfo;
    TUSBDevice* USBDevice1() const { return FUSBDevice1.get(); }
    TNorvaleDock* NorvaleDock1() const { return FNorvaleDock1.get(); }
    TPing* Ping1() const { return FPing1.get(); }
    QTimer tmrFormUpload;
    QTimer tmrShutdown;

    QTabWidget* pgNorvaleDocks() const;
    TPanelStatusBar* stbAction() const;
    QScrollArea* DockStatusBox() const;
    QLabel* imgNorvale() const;
    QAction* TLVLaunch() const;
    QAction* PrintSetup1() const;
    QAction* Exit1() const;
    QAction* mnuNetworkDockSetup1() const;
    QAction* Options1() const;
    QAction* CheckForUpdate1() const;
    QAction* About1() const;
    QAction* CloseNow1() const;
    QMenu* PopupMenu1() const { return FPopupMenu; }

    // --- state the tests and the other windows read ---------------------------------------
    int DockCount() const { return FDockCount; }
    int LiveDockCount() const { return FLiveDockCount; }
    int ListeningDockCount() const { return FListeningDockCount; }
    int ReadyDockCount() const { return FReadyDockCount; }
    int FailedDockCount() const { return FFailedDockCount; }
    // Index i of the three parallel arrays; nullptr where nothing was created.
    TfraDockInfo* DockFrame(int Index) const;
    TfraDockStatus* DockStatusFrame(int Index) const;
    QWidget* DockTabSheet(int Index) const;
    // The listening frame; nullptr when none was created.
    TfraDockInfo* ListeningFrame() const;
    const QStringList& RemoteList() const { return FRemoteList; }
    QString LatestDockFlashFile() const { return FLatestDockFlashFile; }
    bool ShutdownConfirmed() const { return FShutdownConfirmed; }
    bool LaunchAdministrator() const { return FLaunchAdministrator; }
    // The settings were loaded completely from the registry this run.
    bool SettingsLoaded() const { return FSettingsLoaded; }
    // Major.Minor of the program as a number (6.63).
    double ProgramVersion() const { return FProgramVersion; }
    QString ProgramFolderPath() const { return FProgramFolder; }
    uint8_t PingReply() const { return FPingReply; }

    // --- start-up (MainWindow.cpp, DockLoading.cpp) ----------------------------------------
    void tmrFormUploadTimer();
    bool LoadAllDocks();
    bool InitializeDocks(int Count);
    void CreateOneDockFrame(const QString& Kind);
    void DestroyOneDockFrame();
    uint8_t PingDock(int Index);
    void Ping1EchoReply(QObject* Sender, TICMP* Icmp, int Status);
    // True when the start-up must be abandoned (a lost flash link, or Esc
    // pressed since EscState); the program is told to end.
    bool CheckCancelState(bool CancelFlag, int EscState);
    void ShowMainStatusMessage();
    void BadInstrSerialDock(QObject* Sender);
    // A status panel was clicked: its dock's page is shown.
    void ShowDockPage(int Index);
    void FormResize();
    // The options from and to the registry (the settings object's record).
    bool LoadRegistryDefaults();
    void SaveRegistryDefaults();
    // Esc presses seen since the window was created (the key's "state"),
    // leaving out those a dialog, message box or popup menu took.
    int EscPresses() const { return FEscPresses; }

    // --- closing (MainShutdown.cpp) -----------------------------------------------------------
    // The closing; false keeps the window open.
    bool FormClose();
    void tmrShutdownTimer();
    void CloseNow1Click();
    // The Count-th stop signal (SIGINT, SIGTERM, SIGHUP) of the run. The first closes
    // the window as the user would, with the closing's question answered
    // Yes: idle docks shut down, a dock that tests finishes its session
    // first, then the program ends. Nobody is there to review unsaved dock
    // edits, so that question is not asked; a question of the closing that
    // waits when the signal comes is closed and taken as answered so. Every
    // later signal acts as "Close Now".
    void StopSignalled(int Count);
    // Frees every frame (joining its worker thread) and then the settings
    // object. The program body calls it once the outer event loop returned;
    // the destructor calls it too.
    void ReleaseDocks();

    // --- commands (MainCommands.cpp) ------------------------------------------------------------
    void Exit1Click();
    void About1Click();
    void Options1Click();
    void mnuNetworkDockSetup1Click();
    void TLVLaunchClick();
    void PrintSetup1Click();
    void CheckForUpdate1Click();
    void GlobalDockUpdate(QObject* Sender, const QString& CalNow, const QString& SkipCal);
    // Shows the login unless the run mode skips it; true when the access
    // level is one of Allowed (the refusals are shown here).
    bool LoginGate(std::initializer_list<uint16_t> Allowed);

protected:
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormCreate();
    void StartupChecks();
    void Status(const QString& Text);
    void SetHourglass(bool On);
    // stbAction red (the alert look) or the button-face colour, bold.
    void SetStatusColour(bool Red);
    bool AllDocksIdle() const;
    void StartLiveDock(int Index, int EscState);
    bool CancelRequested(bool CancelFlag, int EscState) const;
    // Esc or a lost flash link once docks were started: the program is told
    // to end, the start-up stops, and the window closes without a question,
    // shutting the idle started docks down.
    void AbandonStartUp();
    void ShowOffLineDock(int Index);
    void ShowStatusPanels();
    // The start-up's status text and messages; false when the start-up stops.
    bool ReportStartUp();
    // The program has been told to end or the window was closed meanwhile.
    bool StartUpStopped() const;
    // Shuts every idle, enabled dock down; stops early when the program is
    // told to end meanwhile (unless it was already ending: EndingAlready).
    void ShutDownIdleDocks(bool EndingAlready);
    // A question of the closing (the one a stop signal may answer).
    bool AskClosingQuestion(const QString& Text, platform::MsgKind Kind);
    void EndProgram();

    std::unique_ptr<Ui::TfrmMain> ui;
    TMainSetup FSetup;
    QString FProgramFolder;
    QMenu* FPopupMenu = nullptr;
    std::unique_ptr<TUSBDevice> FUSBDevice1;
    std::unique_ptr<TNorvaleDock> FNorvaleDock1;
    std::unique_ptr<TPing> FPing1;

    std::vector<QPointer<TfraDockInfo>> FDockFrames;
    std::vector<QPointer<TfraDockStatus>> FDockStatusFrames;
    std::vector<QPointer<QWidget>> FDockTabSheets;
    int FDockCount = 0;
    int FLiveDockCount = 0;
    int FListeningDockCount = 0;
    int FReadyDockCount = 0;
    int FFailedDockCount = 0;
    QStringList FRemoteList;
    QString FLatestDockFlashFile;
    uint8_t FPingReply = pingreply::Waiting;
    QString FPingAddress;
    bool FLaunchAdministrator = false;
    bool FShutdownConfirmed = false;
    bool FSettingsLoaded = false;
    bool FStartUpAbandoned = false;
    bool FClosing = false;     // FormClose runs
    bool FClosed = false;      // the closing ended the program
    bool FHourglass = false;
    double FProgramVersion = 0;
    int FEscPresses = 0;
    bool FEscCounted = false;
    quint64 FLastEscStamp = 0;
    bool FShutdownBegun = false;  // the closing went past its questions once
    bool FStopSignalled = false;  // a stop signal asked for the closing
    bool FAsking = false;         // the closing waits for an answer
};

// The window created at program start; nullptr before and after it.
extern TfrmMain* frmMain;
