#pragma once
// TfraDockInfo: the frame that serves one docking station. It owns the
// components that talk to its dock and to the instrument in the dock, its
// timers, one two-channel worker and the per-dock state (FrameState.h), and
// hands the work to one object per concern:
//
//   TFrameStartUp    DockEnable, DockStartUp                (FrameStartUp.h)
//   TSessionSteps    the step dispatcher and every step     (SessionSteps.h)
//   TSessionEvents   the dock, instrument and USB handlers  (SessionEvents.h)
//   TSessionTasks    the worker tasks and their completions (SessionTasks.h)
//   TResultDisplay   DisplayTestResults                     (ResultDisplay.h)
//   TDockDiagnostics pump, A/D counts, clock, LCD, audio marks (DockDiagnostics.h)
//   TQCMode          the QC steps of run mode 999           (QCMode.h)
//
// Concerns built apart from the frame plug in through FrameSeams.h.
// Everything runs on the GUI thread except the worker parts of the tasks,
// which read only their snapshot.

#include "dockframe/DockHoldings.h"
#include "dockframe/DockStep.h"
#include "dockframe/FrameSeams.h"
#include "dockframe/FrameState.h"
#include "dockframe/StepQueue.h"
#include "links/Events.h"
#include "platform/Delays.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <span>

class QLineEdit;
class QMenu;
class QTabWidget;
class TfraDockStatus;
class TGenericThread;
class TLed;
class TMyINISetupFile;
class TNorvaleDock;
class TPanelStatusBar;
class TPelkoLink;
class TPing;
class TQuilant;
class TStockAudioPlayer;
class TUSBDevice;
struct TGlobalOptions;

class TFrameStartUp;
class TSessionSteps;
class TSessionEvents;
class TSessionTasks;
class TResultDisplay;
class TListeningMode;
class TDockDiagnostics;
class TQCMode;

namespace Ui {
class DockFrame;
}

namespace framedelays {
// Timer intervals of the frame.
inline constexpr platform::NamedDelay FlashUploadCheck{"DockFrame.FlashUploadCheck", 500};
inline constexpr platform::NamedDelay EnqKeepAlive{"DockFrame.EnqKeepAlive", 15000};
inline constexpr platform::NamedDelay InactivePing{"DockFrame.InactivePing", 10000};
inline constexpr platform::NamedDelay ClearDockEeprom{"DockFrame.ClearDockEeprom", 50};
// The pause between two reads of the dock's test record after its test.
inline constexpr platform::NamedDelay TestRecordRetry{"DockFrame.TestRecordRetry", 1000};
// One minute of the network verification period (NetworkVerifyInterval minutes).
inline constexpr platform::NamedDelay VerifyMinute{"DockFrame.VerifyMinute", 60000};
// tmr_ListeningMode until the first listening pass.
inline constexpr platform::NamedDelay FirstListeningPass{"DockFrame.FirstListeningPass", 1000};
}  // namespace framedelays

// The five instrument lamps that have a twin on the status panel.
enum class TInstrLamp : uint8_t { Detected, Connected, Processing, CalComplete, Faulted };

class TfraDockInfo : public QWidget {
    Q_OBJECT
public:
    explicit TfraDockInfo(QWidget* Owner = nullptr);
    ~TfraDockInfo() override;

    // --- flags the main window reads (getter + setter each) ---------------------
#define DH_FRAME_FLAG(Type, Name) \
    Type Name() const { return F.Name; } \
    void Set##Name(Type Value) { F.Name = Value; }
    DH_FRAME_FLAG(uint8_t, DockConnected)
    DH_FRAME_FLAG(uint8_t, DockIdle)
    DH_FRAME_FLAG(uint8_t, DockShutDown)
    DH_FRAME_FLAG(uint8_t, DockActive)
    DH_FRAME_FLAG(uint8_t, NetLinkState)
    DH_FRAME_FLAG(uint8_t, IsNetworkDock)
    DH_FRAME_FLAG(uint8_t, FlashUploading)
    DH_FRAME_FLAG(uint8_t, FlashUploaded)
    DH_FRAME_FLAG(uint8_t, FlashUploadFailed)
    DH_FRAME_FLAG(uint8_t, StartingUp)
    DH_FRAME_FLAG(uint8_t, FlashLinkLost)
    DH_FRAME_FLAG(uint8_t, ConfigChanged)
    DH_FRAME_FLAG(QString, DockDescription)
#undef DH_FRAME_FLAG
    uint8_t DockStep() const { return F.DockStep; }
    uint8_t LiveMode() const { return F.LiveMode; }
    int32_t DockIndex() const { return F.DockIndex; }

    // The whole state, read-only (concerns built with the frame write it
    // directly; see the friend list).
    const TFrameState& State() const { return F; }

    // --- components ----------------------------------------------------------------
    TNorvaleDock* NorvaleDock1() const { return FNorvaleDock1.get(); }
    // The USB device of a USB dock; nullptr for a network dock.
    TUSBDevice* USBDevice1() const { return FUSBDevice1.get(); }
    TPelkoLink* PelkoLink1() const { return FPelkoLink1.get(); }
    TQuilant* Quilant1() const { return FQuilant1.get(); }
    TPing* Ping1() const { return FPing1.get(); }
    TMyINISetupFile* INIConfig() const { return FINIConfig.get(); }
    TGenericThread* WorkerThread() const { return FWorkerThread.get(); }
    // Makes the frame serve a network dock at Address: the dock component
    // gets no USB device and the frame frees its own.
    void UseNetworkDock(const QString& Address);
    // The wave player of the fault sound; tests install a recorder.
    void SetSoundPlayer(std::unique_ptr<TStockAudioPlayer> Player);
    TStockAudioPlayer* StockAudioPlayer1() const { return FSoundPlayer.get(); }
    // The frame's popup menu: "Debug Window" (DebugWindow1Click) and "Exit"
    // (no action).
    QMenu* PopupMenu1() const { return FPopupMenu1; }
    // The seams; replace one only while no worker task runs.
    TFrameSeams& Seams() { return FSeams; }

    // Called with the frame as Sender when an instrument serial must be
    // entered (the main window shows this dock's page).
    TNotifyEvent OnBadInstrSerial;
    // Called with the frame as Sender when the frame ends the program (dock
    // firmware that cannot be used or was not allowed to be upgraded, an
    // instrument in the dock at the upgrade). The main window binds it and
    // stops the application's message loop; the frame does no further work
    // in the handler that raised it.
    TNotifyEvent OnEndProgram;

    // --- timers (names and intervals as specified) ----------------------------------
    QTimer tmrFlashUpload;
    QTimer tmr_ENQ;
    QTimer tmr_NetworkActivity;
    QTimer tmr_InactivePing;
    QTimer tmr_ListeningMode;
    QTimer tmr_ClearDockEeprom;
    QTimer tmr_DLDownloadProgress;
    QTimer tmr_SesDownloadProgress;
    QTimer tmr_EvtDownloadProgress;
    QTimer tmr_EventsProcessing;
    QTimer tmr_SessionProcessing;
    QTimer tmr_DLRecsProcessing2;
    QTimer tmr_DLRecsProcessing;
    QTimer tmr_PumpingGas;
    QTimer tmr_PumpFreshAir;
    QTimer tmr_ADC;

    // --- life cycle and start-up -------------------------------------------------------
    // Enables the dock component when it is not; true when it is enabled.
    bool DockEnable();
    // Places the frame and, with EnableNow, brings the dock into slave mode,
    // reads and shows its configuration and starts the session handling. True
    // when the dock runs.
    bool DockStartUp(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow, const QString& FlashFileName,
                     TfraDockStatus* StatusFrame, TPanelStatusBar* MainStatusBar, int Index);
    // Shows the calibration override ("True"/"False" texts of the settings).
    void UpdateScreenInfo(const QString& CalNow, const QString& SkipCal);
    // True when the dock firmware file FileName in the DockFlash folder is
    // valid and newer than the dock's firmware; shows and uploads nothing
    // (listening mode).
    bool CheckForFlashUpdate(const QString& FileName);
    // Makes this frame the listening frame (it then serves every dock of
    // ListeningDockList in turn on the ticks of tmr_ListeningMode); always true.
    bool ListeningModeStartUp(QTabWidget* PageControl, QWidget* TabSheet, int Index, TPanelStatusBar* MainStatusBar,
                              TfraDockStatus* StatusFrame, const QString& FlashFileName);
    // The listening mode of the listening frame; nullptr in live frames.
    TListeningMode* ListeningMode() const { return FListening.get(); }
    void FrameResize();
    // Plays the fault sound (FaultSoundFile) when the settings ask for it.
    void PlaySound(const QString& FileName);
    void cbDockSetDefaultsClick();
    void DebugWindow1Click();

    // --- the session ------------------------------------------------------------------
    // Stores Step and wakes the dispatcher (event handlers of every concern).
    void ArmStep(uint8_t Step, TArmKind Kind = TArmKind::Ordinary);
    // Stores Step without waking the dispatcher (the next wake runs it).
    void StoreStep(uint8_t Step);
    // Wakes the dispatcher with the step already stored.
    void WakeDispatcher();
    const TStepQueue& StepQueue() const { return FStepQueue; }
    // What the dock's memory still holds (DockHoldings.h): read by the clear
    // after a session and by the tests.
    const TDockHoldings& DockHoldings() const { return FDockHoldings; }
    // Adds a line to the process memo from either thread.
    void SendMessageFromThread(const QString& Line);
    // Reads the dock's test record and shows the report; false when the
    // record could not be read.
    bool DisplayTestResults(const QString& SerialText);

    // --- shared helpers of the concerns ----------------------------------------------
    const TGlobalOptions& Options() const;
    uint16_t RunMode() const;
    bool IsNetworkDockComponent() const;  // the dock component has no USB device
    void Memo(const QString& Line);
    void ClearMemo();
    QString LastMemoLine() const;
    // The process memo's whole text as the results rows store it: its lines
    // ended CR LF, as the site's other programs read the report column.
    QString MemoReportText() const;
    // Frame status bar panel 0 := "Last Action: " + Text.
    void Status(const QString& Text);
    // The "Last Action" line: panel 0 := "Last Action: " + the memo's last line.
    void LastActionFromMemo();
    // Dock LCD lines 0 and 1.
    void LCD(const QString& Line0, const QString& Line1);
    // A line in the debug window (nothing without one).
    void DebugLine(const QString& Text);
    // One of the five instrument lamps and its twin on the status panel.
    TLed* FrameLamp(TInstrLamp Lamp) const;
    TLed* TwinLamp(TInstrLamp Lamp) const;
    void LampFault(TInstrLamp Lamp, const QString& Hint);
    void LampSuccess(TInstrLamp Lamp);
    void LampReset(TInstrLamp Lamp, const QColor& Colour, const QString& Hint);
    void LampBlink(TInstrLamp Lamp, const QColor& Colour);
    void LampOn(TInstrLamp Lamp, bool On, bool Blinking = false);
    // Keeps where the main window placed the frame (the start-up arguments of
    // the live and the listening start-up).
    void KeepPlacement(QTabWidget* PageControl, QWidget* TabSheet, int Index, TPanelStatusBar* MainStatusBar,
                       TfraDockStatus* StatusFrame);
    // Re-arms the network verification timer (network docks of a live frame).
    void RearmNetworkTimer();
    // Something else talks to the dock or is about to: a step of the
    // session, a task on the worker (the database task stores what a
    // download of the dock's memory would), a clear or a download of the
    // dock's memory.
    bool DockConversationBusy() const;
    // The verification period: NetworkVerifyInterval minutes, at most the
    // longest period the timer holds (about 24.8 days).
    int NetworkVerifyPeriodMs() const;
    // The dock's captions from SerialText and DockDescription: the main
    // window's tab and the status panel's group (with hints).
    void ShowDockCaptions(const QString& SerialText);
    // The alarm level's text for SensorCode, also written into Edit; a level
    // of 0 reads "Disabled" and turns the edit's text green.
    QString FormatAlarmLevel(QLineEdit* Edit, int Level, uint8_t SensorCode, bool WithUnit);
    // The current date and time as the program shows them.
    QString NowText() const;
    // A date as the instrument page shows it: "N/A" when the text holds "90".
    QString InstrumentDateText(const QDateTime& Value) const;

    Ui::DockFrame* ui() const { return FUi.get(); }
    QTabWidget* DockPageControl() const;
    QWidget* DockTabSheet() const;
    TfraDockStatus* DockStatusFrame() const;
    TPanelStatusBar* MainStatusBar() const;

    // --- byte-array routines -------------------------------------------------------------
    // Copies Text and one zero byte into Dest, cut so that the zero fits.
    static void StrToArray(std::span<uint8_t> Dest, const QString& Text);
    // The characters from the first up to the first zero byte, at most
    // Count + 1 and never past the array.
    static QString ByteArrayToStr(std::span<const uint8_t> Bytes, int Count);

    // --- debug trace handlers ----------------------------------------------------------
    void USBDevice1DebugOnPipeData(int Pipe, int Count);
    void PelkoLink1DebugReceive(const QByteArray& Data);
    void PelkoLink1DebugSend(const QByteArray& Data);
    void NorvaleDock1DebugRcvControlData(const QByteArray& Data);
    void NorvaleDock1DebugSndControlData(const QByteArray& Data);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;
    // The frame follows its parent's size (it fills the page it sits on).
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Concerns built with the frame and the ones that join later work on the
    // frame's state directly.
    friend class TFrameStartUp;
    friend class TSessionSteps;
    friend class TSessionEvents;
    friend class TSessionTasks;
    friend class TResultDisplay;
    friend class TFirmwareUpdates;
    friend class TDockConfigPage;
    friend class TInstrumentControls;
    friend class TDockDiagnostics;
    friend class TResultWriters;
    friend class TTemplateApplier;
    friend class TDockMemory;
    friend class TDatalogTables;
    friend class TCertificate;
    friend class TLogDownload;
    friend class TExportFile;
    friend class TQCMode;
    friend class TNetworkSupervision;
    friend class TListeningMode;
    friend class TFrameAdapters;
    friend class TFrameTestAccess;  // defined by the tests only

    void BindComponents();
    void SetUpTimers();
    // Connects a timer whose handler waits for the dock (see platform::RunShallow).
    void ConnectDockTimer(QTimer& Timer, std::function<void()> Handler);

    TFrameState F;
    TStepQueue FStepQueue;
    TDockHoldings FDockHoldings;
    std::unique_ptr<Ui::DockFrame> FUi;

    // Components, destroyed in a fixed order by the destructor.
    std::unique_ptr<TUSBDevice> FUSBDevice1;
    std::unique_ptr<TNorvaleDock> FNorvaleDock1;
    std::unique_ptr<TPelkoLink> FPelkoLink1;
    std::unique_ptr<TQuilant> FQuilant1;
    std::unique_ptr<TPing> FPing1;
    std::unique_ptr<TMyINISetupFile> FINIConfig;
    std::unique_ptr<TStockAudioPlayer> FSoundPlayer;
    std::unique_ptr<TGenericThread> FWorkerThread;
    QMenu* FPopupMenu1 = nullptr;  // a child of the frame

    // Kept by DockStartUp; owned by the main window.
    QPointer<QTabWidget> FDockPageControl;
    QPointer<QWidget> FDockTabSheet;
    QPointer<TfraDockStatus> FDockStatusFrame;
    QPointer<TPanelStatusBar> FMainStatusBar;

    TFrameSeams FSeams;
    std::unique_ptr<TFrameStartUp> FStartUp;
    std::unique_ptr<TSessionSteps> FSteps;
    std::unique_ptr<TSessionEvents> FEvents;
    std::unique_ptr<TSessionTasks> FTasks;
    std::unique_ptr<TResultDisplay> FResults;
    std::unique_ptr<TListeningMode> FListening;
    std::unique_ptr<TDockDiagnostics> FDiagnostics;
    std::unique_ptr<TQCMode> FQCMode;
};
