#pragma once
// TfrmMain: the window of the flash upload utility. It uploads a chosen
// instrument flash file into one instrument, through the PC's infrared port
// (here the infrared driver's IrCOMM serial port) or through a single-gas dock
// on USB or on the network. Everything happens in the window's event handlers
// on the GUI thread, driven by the device components it owns:
//
//   idle -> Start (erase warning) -> connecting -> online -> checks -> file
//   choice -> uploading -> program-flash answer -> instrument offline ->
//   completion message -> idle
//
// Stop takes the instrument offline at any time; a refusal or a declined file
// takes it offline too; every way back to idle goes through the
// instrument-offline timer (tmrInstrDiscTimer). When the instrument comes
// online again without a new Start (a dock reports it again after its
// restart), the checks run again with the accepted file remembered: the same
// version as that file means the upload took effect.

#include "links/DockEnumerator.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "platform/Delays.h"
#include "shell/ExeVersionInfo.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
namespace Ui {
class frmFlashMain;
}

namespace flashtool {

class TfrmDebug;

// The two one-shot timers after the instrument came online or went offline,
// and the tick of the upload clock.
inline constexpr platform::NamedDelay InstrConDelay{"FlashTool.InstrCon", 100};
inline constexpr platform::NamedDelay InstrDiscDelay{"FlashTool.InstrDisc", 100};
inline constexpr platform::NamedDelay ClockTick{"FlashTool.DockLCDUpd", 1000};

// Settings of the components as the window places them.
inline constexpr int LinkBaudRate = 115200;
inline constexpr int LinkDefaultTimeOut = 30;    // seconds
inline constexpr int DockCommandTimeOut = 3000;  // ms
inline constexpr int InstrumentTimeOut = 5;      // seconds

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* Parent = nullptr);
    ~TfrmMain() override;

    // The traffic window (TfrmDebug); not owned.
    void SetDebugForm(TfrmDebug* Form) { frmDebug = Form; }

    // --- components ----------------------------------------------------------------
    TPelkoLink* PelkoLink1 = nullptr;
    TQuilant* Quilant1 = nullptr;
    TUSBDevice* USBDevice1 = nullptr;
    TNorvaleDock* NorvaleDock1 = nullptr;
    TDockEnumerator* DockEnumerator1 = nullptr;
    TExeVersionInfo* AppInfo = nullptr;
    QTimer* tmrInstrCon = nullptr;
    QTimer* tmrInstrDisc = nullptr;
    QTimer* tmrDockLCDUpd = nullptr;

    // --- controls of the layout ------------------------------------------------------
    QLabel* lblStatus = nullptr;
    QGroupBox* gbInstrInfo = nullptr;
    QLabel* lblInstrType = nullptr;
    QLabel* lblInstFlashVer = nullptr;
    QLabel* lblNewFlash = nullptr;
    QLabel* lblFlashFileDate = nullptr;
    QPushButton* cbStart = nullptr;
    QPushButton* cbStop = nullptr;
    QCheckBox* chkUseRadadad = nullptr;
    QComboBox* cboUSBDocks = nullptr;
    QLineEdit* IpAddr = nullptr;
    QComboBox* cboNetDockList = nullptr;
    QLabel* lblNetwrkDocks = nullptr;
    QFrame* panGauge = nullptr;
    QProgressBar* gauProgress = nullptr;
    QFrame* panLED = nullptr;
    QLabel* ledTX = nullptr;
    QLabel* ledRX = nullptr;
    QLabel* lblPageNum = nullptr;
    QLabel* lblFlashAdr = nullptr;
    QLabel* lblFlashTime = nullptr;
    QLabel* Rev = nullptr;
    QLabel* imgInstrument = nullptr;
    QLabel* imgDock = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* DebugWindow1 = nullptr;
    QAction* Exit1 = nullptr;

    // --- window state ----------------------------------------------------------------
    bool FileAccepted() const { return FFileAccepted; }
    bool Uploading() const { return FUploading; }
    bool UploadCompleted() const { return FUploadCompleted; }
    bool AlreadyCurrent() const { return FAlreadyCurrent; }
    int ElapsedSeconds() const { return FElapsedSeconds; }
    // The version of the file accepted for this instrument (0: none).
    double AcceptedFileVersion() const { return FAcceptedVersion; }
    bool LedTXOn() const { return FLedTX; }
    bool LedRXOn() const { return FLedRX; }

    // --- handlers ---------------------------------------------------------------------
    void FormShow();
    void FormClose();
    void cbStartClick();
    void cbStopClick();
    void chkUseRadadadClick();
    void cboUSBDocksChange();
    void cboNetDockListChange();
    void DockEnumerator1ListChanged(QObject* Sender);
    void Quilant1IsOnline(QObject* Sender, bool Status);
    void Quilant1ProgFlashSent(QObject* Sender, int Error);
    void Quilant1FlashProgress(QObject* Sender, int Position, int Total);
    void PelkoLink1DebugReceive(QObject* Sender, const QByteArray& Data);
    void PelkoLink1DebugSend(QObject* Sender, const QByteArray& Data);
    void PelkoLink1TimeOut(QObject* Sender, uint16_t Error);
    void tmrInstrConTimer();
    void tmrInstrDiscTimer();
    void tmrDockLCDUpdTimer();
    void DebugWindow1Click();
    void Exit1Click();

    // The file choice; true when a file was accepted.
    bool SelectFlashFile();
    void RestoreCursors();
    void SetBusyCursors();

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    // chkUseRadadad is ticked.
    bool DockUsed() const;
    void NetworkMode();
    // Dock lines 0 and 1, or 2 and 3 (when the dock is used).
    void DockLines(int First, const QString& Upper, const QString& Lower);
    // Takes the instrument offline and asks the dock for its removal.
    void OfflineAndRemove();
    void SetStartControls(bool Enabled);
    void SetCursorOn(const std::initializer_list<QWidget*>& Widgets, Qt::CursorShape Shape);
    // The widgets whose cursor shows that the window is busy.
    std::vector<QWidget*> CursorWidgets();
    void PaintLeds();
    void AddDebugLine(const QString& Line);
    // Start has been pressed and the instrument has not yet come online nor
    // has the attempt ended (Start is disabled while a connection runs).
    bool ConnectionRunning() const;

    std::unique_ptr<Ui::frmFlashMain> ui;
    TfrmDebug* frmDebug = nullptr;
    bool FShownOnce = false;
    bool FClosed = false;

    bool FFileAccepted = false;
    bool FUploading = false;
    bool FUploadCompleted = false;
    bool FAlreadyCurrent = false;
    int FElapsedSeconds = 0;
    double FAcceptedVersion = 0;
    bool FLedTX = false;
    bool FLedRX = false;
};

}  // namespace flashtool
