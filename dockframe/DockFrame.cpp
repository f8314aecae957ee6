/*
 * Builds one dock's page and runs it. The constructor creates the USB device, dock, instrument
 * link, Quilant and ping components and chains them (the dock uses the USB device, the link uses
 * the dock, the Quilant uses the link). It then creates helper objects, each given a reference to
 * this frame, and forwards most public calls to them. Dock timers are configured here, and their
 * ticks are deferred through platform::RunShallow. A worker thread's channel A runs the step
 * dispatcher once ArmStep enables it. The remaining members are shared output helpers (memo,
 * status bar, LCD, lamps, debug lines) that the helper objects call back into.
 */
#include "dockframe/DockFrame.h"

#include "dockframe/DockDiagnostics.h"
#include "shell/DateText.h"
#include "platform/Wait.h"
#include "dockframe/FrameStartUp.h"
#include "dockframe/ListeningMode.h"
#include "dockframe/LogDownload.h"
#include "dockframe/QCMode.h"
#include "dockframe/ResultDisplay.h"
#include "dockframe/SessionEvents.h"
#include "dockframe/SessionSteps.h"
#include "dockframe/SessionTasks.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Ping.h"
#include "links/Quilant.h"
#include "links/USB.h"
#include "shell/AddMemoLine.h"
#include "shell/DockStatus.h"
#include "shell/GenericThread.h"
#include "shell/GlobalVars.h"
#include "shell/Led.h"
#include "shell/MyINISetupFile.h"
#include "shell/PanelStatusBar.h"
#include "shell/ShellGlobals.h"
#include "shell/StockAudioPlayer.h"
#include "ui_DockFrame.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTime>

#include <algorithm>
#include <limits>

namespace {

// Built once on first use and returned by Options() while GlobalVars is null, so callers always
// get a valid reference.
const TGlobalOptions& DefaultOptions()
{
    static const TGlobalOptions options;
    return options;
}

}  // namespace

TfraDockInfo::TfraDockInfo(QWidget* Owner) : QWidget(Owner), FUi(std::make_unique<Ui::DockFrame>())
{
    FUi->setupUi(this);
    // Lets eventFilter see the owner's resizes and call FrameResize; event() moves this filter
    // when the frame is reparented.
    if (Owner)
        Owner->installEventFilter(this);
    // In this file, panel 0 carries the "Last Action" text (Status) and panel 2 the pipe-data
    // text.
    FUi->stbAction->SetPanelCount(3);
    FUi->pgeDockInfo->setCurrentWidget(FUi->tsNorvaleDock);

    // Components with their layout settings.
    FUSBDevice1 = std::make_unique<TUSBDevice>();
    FUSBDevice1->SetReceiveBufferSize(szAuto);
    FUSBDevice1->SetDeviceType(tpNorvale);
    FUSBDevice1->SetUseWindowsMsgs(true);
    FNorvaleDock1 = std::make_unique<TNorvaleDock>();
    FNorvaleDock1->SetUSBDevice(FUSBDevice1.get());
    FNorvaleDock1->SetCommandTimeOut(3000);
    FPelkoLink1 = std::make_unique<TPelkoLink>();
    FPelkoLink1->SetInstrumentType(tpPelkoLite);
    FPelkoLink1->SetRS232Port(1);
    FPelkoLink1->SetNorvaleDock(FNorvaleDock1.get());
    FQuilant1 = std::make_unique<TQuilant>();
    FQuilant1->SetPelkoLink(FPelkoLink1.get());
    FQuilant1->SetDownloadBlackBox(false);
    FPing1 = std::make_unique<TPing>();
    FPing1->SetSize(56);
    FPing1->SetTimeout(4000);
    FPing1->SetTTL(64);
    FPing1->SetFlags(0);
    FINIConfig = std::make_unique<TMyINISetupFile>(nullptr);
    FSoundPlayer = std::make_unique<TStockAudioPlayer>();

    // FSeams is filled before the helpers exist; the component handlers bound later call the
    // seams' Network, FirmwareCheck and DockMemory members.
    FSeams = MakeFrameSeams(*this);
    FStartUp = std::make_unique<TFrameStartUp>(*this);
    FSteps = std::make_unique<TSessionSteps>(*this);
    FEvents = std::make_unique<TSessionEvents>(*this);
    FTasks = std::make_unique<TSessionTasks>(*this);
    FResults = std::make_unique<TResultDisplay>(*this);
    FDiagnostics = std::make_unique<TDockDiagnostics>(*this);
    FQCMode = std::make_unique<TQCMode>(*this);

    // Must run after the helpers are built: BindComponents calls FEvents->Bind and FQCMode->Bind,
    // and the timer lambdas call into FEvents and the seams.
    SetUpTimers();
    BindComponents();
    // The log downloads bind their own instrument events and timers.
    FSeams.Downloads = std::make_unique<TLogDownload>(*this);

    // Shown by contextMenuEvent at the cursor. The Debug Window entry calls DebugWindow1Click.
    FPopupMenu1 = new QMenu(this);
    FPopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* debug = FPopupMenu1->addAction(QStringLiteral("Debug Window"));
    debug->setObjectName(QStringLiteral("DebugWindow1"));
    connect(debug, &QAction::triggered, this, [this] { DebugWindow1Click(); });
    FPopupMenu1->addAction(QStringLiteral("Exit"))->setObjectName(QStringLiteral("Exit1"));

    // The worker: channel A runs the step dispatcher on the GUI thread.
    FWorkerThread = std::make_unique<TGenericThread>();
    FWorkerThread->SetOnSyncA([this](QObject*) { FSteps->Dispatch(); });
    // Channel A stays off until ArmStep enables it. Channel B is never enabled in this file.
    FWorkerThread->SetEnabledA(false);
    FWorkerThread->SetEnabledB(false);
    // Started only after the channel A handler is set, so the first sync already has a dispatcher
    // to run.
    FWorkerThread->Start();
}

TfraDockInfo::~TfraDockInfo()
{
    // The worker goes first: a task still running finishes on its snapshot,
    // and nothing it hands over runs once the frame is being taken apart.
    FWorkerThread.reset();
    // The member timers below are stopped explicitly as well, whether or not they are children of
    // the frame.
    for (QTimer* t : findChildren<QTimer*>())
        t->stop();
    for (QTimer* t : {&tmrFlashUpload, &tmr_ENQ, &tmr_NetworkActivity, &tmr_InactivePing, &tmr_ListeningMode,
                      &tmr_ClearDockEeprom, &tmr_DLDownloadProgress, &tmr_SesDownloadProgress,
                      &tmr_EvtDownloadProgress, &tmr_EventsProcessing, &tmr_SessionProcessing,
                      &tmr_DLRecsProcessing2, &tmr_DLRecsProcessing, &tmr_PumpingGas, &tmr_PumpFreshAir, &tmr_ADC})
        t->stop();
    // Freeing the dock waits in the event loop until its USB device has let
    // go of the pipes: the frame's handlers of that device must not run then.
    if (FUSBDevice1) {
        // Clears the four USB device callbacks that call back into this frame, before the dock is
        // freed below.
        FUSBDevice1->DebugOnPipeData = nullptr;
        FUSBDevice1->OnPipeError = nullptr;
        FUSBDevice1->OnOpenPipeError = nullptr;
        FUSBDevice1->OnDeviceRemoved = nullptr;
    }
    // Components in the order that leaves no handler pointing at a freed one.
    FQuilant1.reset();
    // Each component goes before the one it points to. The Quilant holds the link, the link holds
    // the dock, and the dock holds the USB device.
    FPelkoLink1.reset();
    FNorvaleDock1.reset();
    FUSBDevice1.reset();
    FPing1.reset();
    // Replacing FSeams frees the seams, including the log download object, only after the
    // components whose handlers called into them are gone.
    FSeams = TFrameSeams();
}

void TfraDockInfo::SetUpTimers()
{
    struct TimerSetting {
        QTimer* Timer;
        int Ms;
    };
    // Intervals are in milliseconds; framedelays values pass through platform::Ms. The network
    // activity interval is replaced by RearmNetworkTimer before that timer is started.
    const TimerSetting timers[] = {
        {&tmrFlashUpload, platform::Ms(framedelays::FlashUploadCheck)},
        {&tmr_ENQ, platform::Ms(framedelays::EnqKeepAlive)},
        {&tmr_NetworkActivity, 60000},
        {&tmr_InactivePing, platform::Ms(framedelays::InactivePing)},
        {&tmr_ListeningMode, platform::Ms(framedelays::FirstListeningPass)},
        {&tmr_ClearDockEeprom, platform::Ms(framedelays::ClearDockEeprom)},
        {&tmr_DLDownloadProgress, 50},
        {&tmr_SesDownloadProgress, 50},
        {&tmr_EvtDownloadProgress, 50},
        {&tmr_EventsProcessing, 200},
        {&tmr_SessionProcessing, 200},
        {&tmr_DLRecsProcessing2, 200},
        {&tmr_DLRecsProcessing, 500},
        {&tmr_PumpingGas, 1000},
        {&tmr_PumpFreshAir, 1000},
        {&tmr_ADC, 500},
    };
    // Every timer ends up stopped with its interval set. None of them runs until code elsewhere
    // starts it.
    for (const TimerSetting& t : timers) {
        t.Timer->setInterval(t.Ms);
        t.Timer->stop();
    }
    // After each firmware check tick, the start-up session is released only when all five start-up
    // and flash flags are zero.
    ConnectDockTimer(tmrFlashUpload, [this] {
        FSeams.FirmwareCheck->FlashUploadTimer();
        // The dock runs (no firmware upload, the program goes on): an
        // instrument it reported during the start-up begins its session.
        if (F.StartingUp == 0 && F.FlashLinkLost == 0 && F.FlashUploading == 0 && F.FlashUploaded == 0 &&
            F.FlashUploadFailed == 0)
            FEvents->StartUpEnded();
    });
    ConnectDockTimer(tmr_ENQ, [this] { FEvents->tmr_ENQTimer(); });
    ConnectDockTimer(tmr_NetworkActivity, [this] { FSeams.Network->NetworkActivityTimer(); });
    ConnectDockTimer(tmr_ClearDockEeprom, [this] { FSeams.DockMemory->ClearDockEepromTimer(); });
    ConnectDockTimer(tmr_ListeningMode, [this] {
        // The listening-mode helper exists only after ListeningModeStartUp has been called, so a
        // tick arriving earlier does nothing.
        if (FListening)
            FListening->tmr_ListeningModeTimer();
    });
}

// Each timer gets its own pending flag, kept alive by the connected lambda and handed to
// RunShallow on every tick. Timer is captured by reference, so it must outlive the connection; the
// member timers do.
void TfraDockInfo::ConnectDockTimer(QTimer& Timer, std::function<void()> Handler)
{
    // The handler talks to the dock and waits for it. Fired inside waits
    // that already run inside each other (of other docks, as a rule), it
    // runs once they have returned instead of holding them; a timer stopped
    // meanwhile has nothing to run, as a stopped timer's tick never comes.
    auto pending = std::make_shared<bool>(false);
    connect(&Timer, &QTimer::timeout, this, [this, &Timer, Handler = std::move(Handler), pending] {
        platform::RunShallow(
            this,
            [&Timer, Handler] {
                // A single-shot timer is no longer active once it has fired, so testing isActive
                // alone would drop every single-shot tick. For repeating timers, the test drops
                // ticks that were deferred past a stop().
                if (Timer.isSingleShot() || Timer.isActive())
                    Handler();
            },
            pending);
    });
}

// The component callbacks receive a sender argument that is ignored. Each one forwards to this
// frame's own debug handlers or to the matching seam. The dock, link and ping callbacks are plain
// members, so they are cleared or outlived in the destructor.
void TfraDockInfo::BindComponents()
{
    FUSBDevice1->DebugOnPipeData = [this](QObject*, int Pipe, int Count) { USBDevice1DebugOnPipeData(Pipe, Count); };
    FPelkoLink1->OnDebugReceive = [this](QObject*, const QByteArray& Data) { PelkoLink1DebugReceive(Data); };
    FPelkoLink1->OnDebugSend = [this](QObject*, const QByteArray& Data) { PelkoLink1DebugSend(Data); };
    FNorvaleDock1->OnDebugRcvControlData = [this](QObject*, const QByteArray& Data) {
        NorvaleDock1DebugRcvControlData(Data);
    };
    FNorvaleDock1->OnDebugSndControlData = [this](QObject*, const QByteArray& Data) {
        NorvaleDock1DebugSndControlData(Data);
    };
    FNorvaleDock1->OnTCPConnected = [this](QObject*) { FSeams.Network->TCPConnected(); };
    FNorvaleDock1->OnTCPClosed = [this](QObject*) { FSeams.Network->TCPClosed(); };
    FNorvaleDock1->OnTCPError = [this](QObject*, int Channel, int Error, const QString& Description) {
        FSeams.Network->TCPError(Channel, Error, Description);
    };
    FNorvaleDock1->OnMultipleTCPConnections = [this](QObject*) { FSeams.Network->MultipleTCPConnections(); };
    FNorvaleDock1->OnEmailDelivered = [this](QObject*, bool Successful) {
        FSeams.Network->EmailDelivered(Successful);
    };
    FPing1->OnEchoReply = [this](QObject*, TICMP* Icmp, int Status) { FSeams.Network->EchoReply(Icmp, Status); };
    connect(FUi->cmd_TestIPAddress, &QPushButton::clicked, this, [this] { FSeams.Network->TestIPAddressClick(); });
    connect(FUi->cmd_Ethernet, &QPushButton::clicked, this, [this] { FSeams.Network->EthernetClick(); });
    connect(FUi->cmd_Email, &QPushButton::clicked, this, [this] { FSeams.Network->EmailClick(); });
    FNorvaleDock1->OnFlashProgress = [this](QObject*, int Total, int Remain) {
        FSeams.FirmwareCheck->NorvaleDock1FlashProgress(Total, Remain);
    };
    FQuilant1->OnFlashProgress = [this](QObject*, int Position, int Total) {
        FSeams.FirmwareCheck->Quilant1FlashProgress(Position, Total);
    };
    FQuilant1->OnProgFlashSent = [this](QObject*, int Error) { FSeams.FirmwareCheck->Quilant1ProgFlashSent(Error); };
    FEvents->Bind();
    FQCMode->Bind();
}

void TfraDockInfo::UseNetworkDock(const QString& Address)
{
    // The dock is detached before its USB device is freed, so it never holds a freed pointer.
    // Afterwards IsNetworkDockComponent is true, and the destructor's null check skips the USB
    // callbacks.
    FNorvaleDock1->SetUSBDevice(nullptr);
    FUSBDevice1.reset();
    FNorvaleDock1->SetEthernetAddress(Address);
}

void TfraDockInfo::SetSoundPlayer(std::unique_ptr<TStockAudioPlayer> Player) { FSoundPlayer = std::move(Player); }

QTabWidget* TfraDockInfo::DockPageControl() const { return FDockPageControl.data(); }
QWidget* TfraDockInfo::DockTabSheet() const { return FDockTabSheet.data(); }
TfraDockStatus* TfraDockInfo::DockStatusFrame() const { return FDockStatusFrame.data(); }
TPanelStatusBar* TfraDockInfo::MainStatusBar() const { return FMainStatusBar.data(); }

// --- life cycle -----------------------------------------------------------------------

bool TfraDockInfo::DockEnable() { return FStartUp->DockEnable(); }

bool TfraDockInfo::DockStartUp(QTabWidget* PageControl, QWidget* TabSheet, bool EnableNow,
                               const QString& FlashFileName, TfraDockStatus* StatusFrame,
                               TPanelStatusBar* MainStatusBar, int Index)
{
    // All start-up work lives in TFrameStartUp; the frame only passes the placement and flash file
    // through.
    return FStartUp->DockStartUp(PageControl, TabSheet, EnableNow, FlashFileName, StatusFrame, MainStatusBar,
                                 Index);
}

void TfraDockInfo::UpdateScreenInfo(const QString& CalNow, const QString& SkipCal)
{
    // CalNow takes priority: when both flags are set, the label says instruments will always
    // calibrate.
    if (IsTextFlagSet(CalNow))
        FUi->lbl_Info->setText(QStringLiteral("Instruments Will Always Calibrate"));
    else if (IsTextFlagSet(SkipCal))
        FUi->lbl_Info->setText(QStringLiteral("Instruments Will NOT Calibrate"));
    else
        FUi->lbl_Info->clear();
}

bool TfraDockInfo::CheckForFlashUpdate(const QString& FileName)
{
    return FSeams.FirmwareCheck->CheckForFlashUpdate(FileName);
}

bool TfraDockInfo::ListeningModeStartUp(QTabWidget* PageControl, QWidget* TabSheet, int Index,
                                        TPanelStatusBar* MainStatusBar, TfraDockStatus* StatusFrame,
                                        const QString& FlashFileName)
{
    // The listening-mode helper is created on the first call and reused on later calls.
    if (!FListening)
        FListening = std::make_unique<TListeningMode>(*this);
    return FListening->ListeningModeStartUp(PageControl, TabSheet, Index, MainStatusBar, StatusFrame, FlashFileName);
}

void TfraDockInfo::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FrameResize();
}

bool TfraDockInfo::event(QEvent* Event)
{
    // The filter is removed from the old parent before the change and installed on the new one
    // afterwards, followed by a resize to fit it.
    if (Event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = QWidget::event(Event);
    if (Event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        FrameResize();
    }
    return handled;
}

bool TfraDockInfo::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == parentWidget() && Event->type() == QEvent::Resize)
        FrameResize();
    // Resizes are only observed here; the event still goes on to the base class.
    return QWidget::eventFilter(Watched, Event);
}

void TfraDockInfo::contextMenuEvent(QContextMenuEvent* Event) { FPopupMenu1->popup(Event->globalPos()); }

// Example: a parent of 800x600 gives the pages 800x565, the status bar 800x35 at y 565, the dock
// sheet 785x598, the data group 782x528 and the memo 490 wide. Without a parent, nothing changes.
void TfraDockInfo::FrameResize()
{
    const QWidget* p = parentWidget();
    if (!p)
        return;
    const int w = p->width();
    const int h = p->height();
    // The frame fills the page it sits on (aligned to its client area).
    if (size() != p->size())
        resize(w, h);
    FUi->pgeDockInfo->setGeometry(FUi->pgeDockInfo->x(), FUi->pgeDockInfo->y(), w, h - 35);
    FUi->stbAction->setGeometry(0, h - 35, w, 35);
    FUi->tsNorvaleDock->resize(w - 15, h - 2);
    FUi->gbDockData->resize(w - 18, h - 72);
    FUi->tsQuilant->resize(w - 15, FUi->tsQuilant->height());
    FUi->gbQNStatus->resize(w - 18, FUi->gbQNStatus->height());
    FUi->memInProcess->resize(w - 310, FUi->memInProcess->height());
}

void TfraDockInfo::PlaySound(const QString& FileName)
{
    const TGlobalOptions& o = Options();
    Q_UNUSED(FileName);  // callers pass FaultSoundFile; the settings are read here
    // Stays silent when no fault sound file is configured or PlaySoundOnFault is off.
    if (o.FaultSoundFile.trimmed().isEmpty() || !IsTextFlagSet(o.PlaySoundOnFault))
        return;
    bool played = false;
    // An exception thrown by the player counts as a failed play. A failure writes a FAULT memo
    // line with the player's last error, which is empty when there is no player.
    try {
        played = FSoundPlayer && FSoundPlayer->Play(SoundFolder + o.FaultSoundFile);
    } catch (...) {
        played = false;
    }
    if (!played)
        Memo(QStringLiteral("FAULT: PC Audio FAILED: %1").arg(FSoundPlayer ? FSoundPlayer->LastError() : QString()));
}

void TfraDockInfo::cbDockSetDefaultsClick()
{
    FUi->edtDockPumpFlow->setText(QStringLiteral(" 75"));
    FUi->edtDockVisualSpan->setText(QStringLiteral("80"));
    FUi->edtDockBumpLow->setText(QStringLiteral("90"));
    FUi->edtDockBumpHigh->setText(QStringLiteral("120"));
    FUi->tbrLCDContrast->setValue(30);
    FUi->edtDockRecordCtr->setText(QStringLiteral("0"));
    FUi->edtDockFirstRec->setText(QStringLiteral("0"));
    FUi->edtDockNextRec->setText(QStringLiteral("0"));
    FUi->cbo_PumpLowFlow->setCurrentIndex(20);
    FUi->chkSlow9600->setChecked(false);
    FUi->edtDockAudioSpan->setText(QStringLiteral("5"));
    FUi->edtDockAudioMin->setText(QStringLiteral("90"));
    FUi->edtMicGain->setText(QStringLiteral("25"));
    // The defaults only fill the controls. The change mark tells the configuration page that they
    // differ from what the dock holds.
    FSeams.DockConfig->DockConfigChanged();
}

void TfraDockInfo::DebugWindow1Click()
{
    if (TDebugWindowSeam* w = DebugWindow())
        w->ShowDebugWindow();
}

// --- the session -----------------------------------------------------------------------

void TfraDockInfo::ArmStep(uint8_t Step, TArmKind Kind)
{
    // The step is recorded before arming. Enabling channel A then makes the worker run
    // FSteps->Dispatch.
    F.DockStep = Step;
    FStepQueue.EventArm(Step, Kind);
    FWorkerThread->SetEnabledA(true);
}

void TfraDockInfo::StoreStep(uint8_t Step)
{
    // Unlike ArmStep, this only records and stores the step; the worker channel is left as it is.
    F.DockStep = Step;
    FStepQueue.EventStore();
}

// Re-arms whatever step is current, with the ordinary arm kind.
void TfraDockInfo::WakeDispatcher() { ArmStep(F.DockStep, TArmKind::Ordinary); }

void TfraDockInfo::SendMessageFromThread(const QString& Line) { FTasks->SendMessageFromThread(Line); }

bool TfraDockInfo::DisplayTestResults(const QString& SerialText) { return FResults->DisplayTestResults(SerialText); }

// --- helpers ---------------------------------------------------------------------------------

const TGlobalOptions& TfraDockInfo::Options() const
{
    // All option reads in the frame go through here and fall back to defaults while GlobalVars is
    // null.
    return GlobalVars ? GlobalVars->GlobalOptions : DefaultOptions();
}

uint16_t TfraDockInfo::RunMode() const { return Options().SoftwareType; }

// A dock without a USB device talks over the network; UseNetworkDock puts the dock in that state.
bool TfraDockInfo::IsNetworkDockComponent() const { return FNorvaleDock1->USBDevice() == nullptr; }

void TfraDockInfo::Memo(const QString& Line) { AppendMemoLine(FUi->memInProcess, Line); }

void TfraDockInfo::ClearMemo() { FUi->memInProcess->clear(); }

QString TfraDockInfo::MemoReportText() const
{
    // Converts to CRLF line ends for the report: "a\nb" becomes "a\r\nb".
    return FUi->memInProcess->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString TfraDockInfo::LastMemoLine() const
{
    const QTextDocument* doc = FUi->memInProcess->document();
    // An empty memo gives an empty string, so LastActionFromMemo then shows a bare "Last Action:
    // ".
    if (doc->isEmpty())
        return QString();
    return doc->lastBlock().text();
}

void TfraDockInfo::Status(const QString& Text) { FUi->stbAction->SetPanelText(0, QStringLiteral("Last Action: ") + Text); }

void TfraDockInfo::LastActionFromMemo() { Status(LastMemoLine()); }

void TfraDockInfo::LCD(const QString& Line0, const QString& Line1)
{
    FNorvaleDock1->WriteLCDLine(0, Line0);
    FNorvaleDock1->WriteLCDLine(1, Line1);
}

void TfraDockInfo::DebugLine(const QString& Text)
{
    TDebugWindowSeam* w = DebugWindow();
    QPlainTextEdit* memo = w ? w->DebugMemo() : nullptr;
    // Without a debug window or its memo, the line is dropped.
    if (!memo)
        return;
    const QString time = FormatLongTimeText(QTime::currentTime(), Options().FormatSettings);
    AddMemoLine(memo, time + QStringLiteral(": ") + Text, 500);
}

// The frame's own lamp for each instrument state. TwinLamp gives the matching lamp on the dock
// status frame, or null when no status frame is set.
TLed* TfraDockInfo::FrameLamp(TInstrLamp Lamp) const
{
    switch (Lamp) {
    case TInstrLamp::Detected: return FUi->ledQNDetected;
    case TInstrLamp::Connected: return FUi->ledQNConnected;
    case TInstrLamp::Processing: return FUi->ledQNProcessing;
    case TInstrLamp::CalComplete: return FUi->ledQNCalComplete;
    case TInstrLamp::Faulted: return FUi->ledQNFaulted;
    }
    return nullptr;
}

TLed* TfraDockInfo::TwinLamp(TInstrLamp Lamp) const
{
    const TfraDockStatus* s = DockStatusFrame();
    if (!s)
        return nullptr;
    switch (Lamp) {
    case TInstrLamp::Detected: return s->ledQNDetected();
    case TInstrLamp::Connected: return s->ledQNConnected();
    case TInstrLamp::Processing: return s->ledQNProcessing();
    case TInstrLamp::CalComplete: return s->ledQNCalComplete();
    case TInstrLamp::Faulted: return s->ledQNFaulted();
    }
    return nullptr;
}

// Updates both lamps. The twin may be null when no status frame is set; LampOn below skips null
// lamps itself.
void TfraDockInfo::LampFault(TInstrLamp Lamp, const QString& Hint)
{
    LEDFault(FrameLamp(Lamp), Hint);
    LEDFault(TwinLamp(Lamp), Hint);
}

void TfraDockInfo::LampSuccess(TInstrLamp Lamp)
{
    LEDSuccessful(FrameLamp(Lamp));
    LEDSuccessful(TwinLamp(Lamp));
}

void TfraDockInfo::LampReset(TInstrLamp Lamp, const QColor& Colour, const QString& Hint)
{
    LEDReset(FrameLamp(Lamp), Colour, Hint);
    LEDReset(TwinLamp(Lamp), Colour, Hint);
}

void TfraDockInfo::LampBlink(TInstrLamp Lamp, const QColor& Colour)
{
    LEDBlinking(FrameLamp(Lamp), Colour);
    LEDBlinking(TwinLamp(Lamp), Colour);
}

void TfraDockInfo::LampOn(TInstrLamp Lamp, bool On, bool Blinking)
{
    for (TLed* led : {FrameLamp(Lamp), TwinLamp(Lamp)}) {
        if (!led)
            continue;
        led->SetLedisOn(On);
        led->SetBlinking(Blinking);
    }
}

int TfraDockInfo::NetworkVerifyPeriodMs() const
{
    // Multiplies the configured interval by the length of a minute from framedelays in 64-bit
    // arithmetic, then clamps it to the int range QTimer accepts. A negative product becomes 0; a
    // product such as 2,400,000,000 becomes 2,147,483,647.
    const qint64 ms = qint64(Options().NetworkVerifyInterval) * platform::Ms(framedelays::VerifyMinute);
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

void TfraDockInfo::KeepPlacement(QTabWidget* PageControl, QWidget* TabSheet, int Index,
                                 TPanelStatusBar* MainStatusBar, TfraDockStatus* StatusFrame)
{
    FDockPageControl = PageControl;
    FDockTabSheet = TabSheet;
    // The same index is stored as both the page index and the dock index.
    F.DockPageIndex = Index;
    F.DockIndex = Index;
    FMainStatusBar = MainStatusBar;
    FDockStatusFrame = StatusFrame;
}

void TfraDockInfo::RearmNetworkTimer()
{
    // The interval is refreshed on every call. The timer is started only for a network dock with
    // LiveMode 1, and this method never stops it.
    tmr_NetworkActivity.setInterval(NetworkVerifyPeriodMs());
    if (IsNetworkDockComponent() && F.LiveMode == 1)
        tmr_NetworkActivity.start();
}

bool TfraDockInfo::DockConversationBusy() const
{
    const TDockMemorySeam& memory = *FSeams.DockMemory;
    // True while any dispatcher step, helper task, dock-memory conversation or pending memory
    // clear is under way.
    return FSteps->StepRunning() || FTasks->Busy() || memory.Conversing() || memory.ClearPending();
}

void TfraDockInfo::ShowDockCaptions(const QString& SerialText)
{
    // With no description and serial text "1234", the tab reads "Norvale Dock (1234)" and the
    // group reads "Dock (1234)". With a description, the group title uses only its first 30
    // characters, trimmed.
    const QString tab = F.DockDescription.isEmpty() ? QStringLiteral("Norvale Dock (%1)").arg(SerialText)
                                                    : QStringLiteral("%1 (%2)").arg(F.DockDescription, SerialText);
    const QString group = F.DockDescription.isEmpty()
                              ? QStringLiteral("Dock (%1)").arg(SerialText)
                              : QStringLiteral("%1 (%2)").arg(F.DockDescription.left(30).trimmed(), SerialText);
    if (QTabWidget* pages = DockPageControl()) {
        const int i = pages->indexOf(DockTabSheet());
        // A tab sheet not found in the page control yields -1 and is skipped.
        if (i >= 0) {
            pages->setTabText(i, tab);
            pages->setTabToolTip(i, F.DockDescription);
        }
    }
    if (TfraDockStatus* status = DockStatusFrame()) {
        status->gbDockStatus()->setTitle(group);
        status->gbDockStatus()->setToolTip(F.DockDescription);
    }
    FUi->pgeDockInfo->setTabToolTip(FUi->pgeDockInfo->indexOf(FUi->tsNorvaleDock), F.DockDescription);
}

QString TfraDockInfo::FormatAlarmLevel(QLineEdit* Edit, int Level, uint8_t SensorCode, bool WithUnit)
{
    const QString text = FormatAlarmLevelText(Level, SensorCode, WithUnit);
    // A zero level turns the edit's text dark green. Other levels leave the palette unchanged, so
    // a previous green stays. With a null edit, only the text is returned.
    if (Level == 0 && Edit) {
        QPalette pal = Edit->palette();
        pal.setColor(QPalette::Text, QColor(0, 128, 0));
        Edit->setPalette(pal);
    }
    if (Edit)
        Edit->setText(text);
    return text;
}

QString TfraDockInfo::NowText() const { return FormatDateTimeText(QDateTime::currentDateTime(), Options().FormatSettings); }

QString TfraDockInfo::InstrumentDateText(const QDateTime& Value) const
{
    const QString text = FormatDateText(Value.date(), Options().FormatSettings);
    // Any formatted date containing "90" anywhere in its text is shown as "N/A".
    return text.contains(QStringLiteral("90")) ? QStringLiteral("N/A") : text;
}

// --- byte-array routines --------------------------------------------------------------------

void TfraDockInfo::StrToArray(std::span<uint8_t> Dest, const QString& Text)
{
    // Copies at most Dest.size()-1 Latin-1 bytes and always ends with a zero. For example, "ABCDE"
    // into 4 bytes gives A, B, C, 0. An empty Dest is left untouched.
    if (Dest.empty())
        return;
    const QByteArray bytes = Text.toLatin1();
    const size_t n = std::min(size_t(bytes.size()), Dest.size() - 1);
    for (size_t k = 0; k < n; ++k)
        Dest[k] = uint8_t(bytes[qsizetype(k)]);
    Dest[n] = 0;
}

QString TfraDockInfo::ByteArrayToStr(std::span<const uint8_t> Bytes, int Count)
{
    QString text;
    // Reads at most Count+1 bytes and stops at the first zero. For example, bytes "AB\0C" with
    // Count 3 give "AB". A Count of -1 or less reads nothing.
    const size_t limit = std::min(Bytes.size(), size_t(std::max(0, Count + 1)));
    for (size_t k = 0; k < limit && Bytes[k] != 0; ++k)
        text += QChar(Bytes[k]);
    return text;
}

// --- debug trace handlers ------------------------------------------------------------------

void TfraDockInfo::USBDevice1DebugOnPipeData(int Pipe, int Count)
{
    // Any pipe data marks the dock as connected. Panel 2 names the transport from whether a USB
    // device is attached.
    const QString kind = IsNetworkDockComponent() ? QStringLiteral("Ethernet") : QStringLiteral("USB");
    FUi->stbAction->SetPanelText(2, QStringLiteral("Data on %1 CH %2 Bytes=%3").arg(kind).arg(Pipe).arg(Count));
    F.DockConnected = 1;
}

static QString InstrumentTag(uint32_t Serial)
{
    // A serial number of 0 is shown as "N/A"; any other value uses the instrument serial format.
    return Serial == 0 ? QStringLiteral("N/A") : FormatInstrSerNum(Serial);
}

void TfraDockInfo::PelkoLink1DebugReceive(const QByteArray& Data)
{
    // Raw bytes are shown as Latin-1 text, tagged with the current instrument's serial number.
    DebugLine(QStringLiteral("Quilant(%1) Data Received: %2").arg(InstrumentTag(F.InstrumentSerial), QString::fromLatin1(Data)));
}

void TfraDockInfo::PelkoLink1DebugSend(const QByteArray& Data)
{
    DebugLine(QStringLiteral("Quilant(%1) Data Sent: %2").arg(InstrumentTag(F.InstrumentSerial), QString::fromLatin1(Data)));
}

static QString DockTag(int32_t Serial)
{
    // A zero dock serial number is shown as "N/A"; any other value uses the dock serial format.
    return Serial == 0 ? QStringLiteral("N/A") : FormatDockSerNum(Serial);
}

void TfraDockInfo::NorvaleDock1DebugRcvControlData(const QByteArray& Data)
{
    DebugLine(QStringLiteral("Dock(%1) Received Data: %2").arg(DockTag(F.DockSerialNumber), QString::fromLatin1(Data)));
}

void TfraDockInfo::NorvaleDock1DebugSndControlData(const QByteArray& Data)
{
    DebugLine(QStringLiteral("Dock(%1) Sent Data: %2").arg(DockTag(F.DockSerialNumber), QString::fromLatin1(Data)));
}
