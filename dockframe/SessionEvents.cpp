#include "dockframe/SessionEvents.h"

#include "shell/DateText.h"
#include "dockframe/DockFrame.h"
#include "dockframe/QCMode.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/SessionTasks.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/USB.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "ui_DockFrame.h"

#include <QTabWidget>

#include <algorithm>
#include <utility>

using platform::Dialogs;

namespace {

void SetTextColour(QWidget* W, const QColor& Colour)
{
    QPalette pal = W->palette();
    pal.setColor(QPalette::WindowText, Colour);
    W->setPalette(pal);
}

const QColor Navy(0, 0, 128);
const QColor Maroon(128, 0, 0);
const QColor Black(0, 0, 0);
const QColor GreenText(0, 128, 0);
const QColor RedText(255, 0, 0);

}  // namespace

void TSessionEvents::Bind()
{
    TNorvaleDock* dock = Frame.NorvaleDock1();
    dock->OnDeviceInRange = [this](QObject*) { NorvaleDock1DeviceInRange(); };
    dock->OnInstrumentConnected = [this](QObject*) { NorvaleDock1InstrumentConnected(); };
    dock->OnInstrumentDisconnected = [this](QObject*) { NorvaleDock1InstrumentDisconnected(); };
    dock->OnDeviceRemoved = [this](QObject*) { NorvaleDock1DeviceRemoved(); };
    dock->OnFailedToConnect = [this](QObject*) { NorvaleDock1FailedToConnect(); };
    dock->OnStateChange = [this](QObject*, TNorvaleDock::TDockState S) { NorvaleDock1StateChange(S); };
    dock->OnTestCompleted = [this](QObject*, TNorvaleDock::TTestResult R) { NorvaleDock1TestCompleted(R); };
    dock->OnSpanCalibration = [this](QObject*, TSpanCalDueTo C) { NorvaleDock1SpanCalibration(C); };
    dock->OnGotGasReading = [this](QObject*, int16_t G) { NorvaleDock1GotGasReading(G); };

    TQuilant* q = Frame.Quilant1();
    q->OnIsOnline = [this](QObject*, bool S) { Quilant1IsOnline(S); };
    q->OnGotUnitEE = [this](QObject*, const QByteArray&) { Quilant1GotUnitEE(); };
    q->OnGotSensorEE = [this](QObject*, const QByteArray&) { Quilant1GotSensorEE(); };
    q->OnErrorReadingEE = [this](QObject*, TEEType T) { Quilant1ErrorReadingEE(T); };
    q->OnErrorWritingEE = [this](QObject*, TEEType T) { Quilant1ErrorWritingEE(T); };
    q->OnSentUnitEE = [this](QObject*, int E) { Quilant1SentUnitEE(E); };
    q->OnSentSensorEE = [this](QObject*, int E) { Quilant1SentSensorEE(E); };
    q->OnGotRTC = [this](QObject*, const QDateTime& D) { Quilant1GotRTC(D); };
    q->OnSentRTC = [this](QObject*, int) { Quilant1SentRTC(); };
    q->OnErrorWritingRTC = [this](QObject*) { Quilant1ErrorWritingRTC(); };
    q->OnTimeOut = [this](QObject*) { Quilant1TimeOut(); };

    if (TUSBDevice* usb = Frame.USBDevice1()) {
        usb->OnPipeError = [this](QObject*, int Pipe, int Error) { USBDevice1PipeError(Pipe, Error); };
        usb->OnOpenPipeError = [this](QObject*, int Pipe, int Error, const QString& Path) {
            USBDevice1OpenPipeError(Pipe, Path, Error);
        };
        usb->OnDeviceRemoved = [this](QObject*) { USBDevice1DeviceRemoved(); };
    }
}

// --- routing tables ---------------------------------------------------------------------

QString TSessionEvents::StateMemoLine(uint8_t State)
{
    static const char* const Lines[] = {
        "Sending ENQ", "Checking Instrument Type", "Reading Instrument Version", "Reading Battery Voltage",
        "Preparing Alarm Test", "Performing Alarm Test", "Standby", "Testing Vibrating Alarm",
        "Checking Zero Reading", "Preparing Zero Calibration", "Performing Zero Calibration",
        "Updating Instrument Clock", "Pumping Gas", "Starting Bump Test", "Analyzing Bump Test",
        "Monitoring Gas Reading", "Retrieving UNIT Eeprom", "Retrieving SENSOR Eeprom", "Retrieving MAX SPAN",
        "Starting Span Calibration", "Performing Span Calibration", "Updating Full Cal Date", "Fresh Air Purge",
        nullptr /* Cmd_Disc: with the time */, nullptr /* Cmd_GetSecCounter: none */, "Writing SENSOR Eeprom"};
    if (State >= std::size(Lines) || !Lines[State])
        return QString();
    return QString::fromLatin1(Lines[State]);
}

QString TSessionEvents::TestResultMessage(uint8_t Result)
{
    switch (Result) {
    case TNorvaleDock::WRONG_GAS: return QStringLiteral("** GAS TYPE NOT SUPPORTED!!! **");
    case TNorvaleDock::WRONG_INST: return QStringLiteral("** INSTRUMENT TYPE NOT SUPPORTED!!! **");
    case TNorvaleDock::NO_GAS: return QStringLiteral("** NO CAL GAS DETECTED!!! **");
    case TNorvaleDock::FAILED_ZERO: return QStringLiteral("** ZERO CAL FAILURE!!! **");
    case TNorvaleDock::LOW_FLOW: return QStringLiteral("** PUMP LOW FLOW FAILURE!!! **");
    case TNorvaleDock::SENSOR_NOT_SUP: return QStringLiteral("** SENSOR TYPE NOT SUPPORTED!!! **");
    case TNorvaleDock::COMM_ERROR: return QStringLiteral("** INFRARED COMMUNICATION ERROR!!! **");
    case TNorvaleDock::WRONG_VERSION: return QStringLiteral("** Wrong Flash Version in Instrument!!! **");
    case TNorvaleDock::ABORTED_BY_PC: return QStringLiteral("** Process Aborted by PC!!! **");
    case TNorvaleDock::BAD_INST_SERIAL: return QStringLiteral("** Instrument Serial Number is NOT set!!! **");
    case TNorvaleDock::LOW_GAS: return QStringLiteral("** LOW GAS FLOW DURING SPAN CAL!!! **");
    case TNorvaleDock::DEAD_BAT: return QStringLiteral("** INSTRUMENT DEAD BATTERY FLAG RAISED!!! **");
    default: return QString();  // NO_ERROR, WRONG_PIN and unknown values
    }
}

QString TSessionEvents::SpanCauseLine(uint8_t Cause)
{
    switch (Cause) {
    case Span_CalFlag: return QStringLiteral("*  SPAN CAL Cause:   Instrument Span Cal Flag Raised");
    case Span_FailedBump: return QStringLiteral("*  SPAN CAL Cause:   Instrument Failed Bump Test");
    case Span_DockCalDue: return QStringLiteral("*  SPAN CAL Cause:   Dock's Cal Due Interval Exceeded");
    default: return QStringLiteral("* Unknown");
    }
}

// --- arrival and removal ---------------------------------------------------------------------

void TSessionEvents::ForgetInstrumentBefore()
{
    TFrameState& F = Frame.F;
    F.InstrumentSerial = 0;
    F.InstrumentType = 0;
    // A test of the session before that no database task stored stays
    // counted in the dock's holdings: dropping it here keeps it there.
    if (F.DownloadInProgress == 0) {
        F.TestCompleted = 0;
        F.TestInDock = 0;
    }
}

void TSessionEvents::Arrival(uint8_t Step)
{
    ForgetInstrumentBefore();
    Frame.F.DockIdle = 0;
    FailedToConnectWaiting = false;
    Frame.ArmStep(Step, TArmKind::Arrival);
}

bool TSessionEvents::LinkCarriesDock() const
{
    return Frame.PelkoLink1()->BoundDock() == static_cast<TDockProtocol*>(Frame.NorvaleDock1());
}

bool TSessionEvents::HearsInstrumentReports() const { return Frame.F.LiveMode == 1 || LiveConnection; }

bool TSessionEvents::HoldsReports() const { return Frame.F.LiveMode != 1 || !LinkCarriesDock(); }

void TSessionEvents::NorvaleDock1DeviceInRange()
{
    if (!HearsInstrumentReports())
        return;
    if (HoldsReports()) {
        ForgetInstrumentBefore();
        Held = THeldArrival::InRange;
        return;
    }
    Held = THeldArrival::None;
    Arrival(dsDeviceInRange);
}

void TSessionEvents::NorvaleDock1InstrumentConnected()
{
    if (!HearsInstrumentReports())
        return;
    // Reaches the frame only while the link does not carry the dock's
    // events: no request could reach the instrument yet.
    if (HoldsReports()) {
        ForgetInstrumentBefore();
        Held = THeldArrival::Linked;
        return;
    }
    Arrival(dsInstrumentConnected);
}

void TSessionEvents::LiveConnectionBegins()
{
    LiveConnection = true;
    Held = THeldArrival::None;
}

void TSessionEvents::StartUpBegins()
{
    if (!std::exchange(LiveConnection, false))
        Held = THeldArrival::None;
}

void TSessionEvents::NorvaleDock1InstrumentDisconnected()
{
    if (Held == THeldArrival::Linked)
        Held = THeldArrival::InRange;
}

void TSessionEvents::StartUpFailed()
{
    if (std::exchange(Held, THeldArrival::None) == THeldArrival::None)
        return;
    FailedToConnectWaiting = false;
    Frame.Memo(StartUpFailedLine);
    Frame.LastActionFromMemo();
}

void TSessionEvents::RestartBegins()
{
    // What the dock reported before stays held: a dock reports an
    // instrument again only to a host that did not hear it.
    LiveConnection = true;
    Frame.PelkoLink1()->LetGoOfDock();
}

void TSessionEvents::RestartEnded(bool Restored)
{
    LiveConnection = false;
    if (Restored)
        StartUpEnded();
    else
        StartUpFailed();
}

void TSessionEvents::StartUpEnded()
{
    if (Held == THeldArrival::None || Frame.F.LiveMode != 1 || !LinkCarriesDock())
        return;
    const THeldArrival held = std::exchange(Held, THeldArrival::None);
    Arrival(dsDeviceInRange);
    if (held == THeldArrival::FailedToConnect) {
        FailedToConnectWaiting = true;
    } else if (held == THeldArrival::Linked && !Frame.PelkoLink1()->Connected()) {
        // The dock linked the instrument before the link listened: the link
        // takes the dock's report now and brings the instrument on line.
        TNorvaleDock* dock = Frame.NorvaleDock1();
        Raise(dock->OnInstrumentConnected, dock);
    }
}

void TSessionEvents::NorvaleDock1DeviceRemoved()
{
    // Before the frame is live only a held arrival has anything to end.
    if (Frame.F.LiveMode != 1 && Held == THeldArrival::None)
        return;
    if (Held != THeldArrival::None) {
        // Nothing of the held arrival ran: there is no session to end.
        Held = THeldArrival::None;
        return;
    }
    Frame.ArmStep(dsDeviceRemoved, TArmKind::Removal);
    Frame.FSeams.FirmwareCheck->InstrumentRemoved();
}

void TSessionEvents::NorvaleDock1FailedToConnect()
{
    // Before the frame is live only a held arrival can fail to connect.
    if (Frame.F.LiveMode != 1 && Held == THeldArrival::None)
        return;
    if (Held != THeldArrival::None) {
        // Shown once the held arrival's step has run.
        Held = THeldArrival::FailedToConnect;
        return;
    }
    // The arrival's step still waits and clears the memo when it runs: the
    // failure is shown after it, in the order the dock reported them.
    const std::deque<uint8_t> waiting = Frame.StepQueue().Waiting();
    if (std::find(waiting.begin(), waiting.end(), uint8_t(dsDeviceInRange)) != waiting.end()) {
        FailedToConnectWaiting = true;
        return;
    }
    ShowFailedToConnect();
}

void TSessionEvents::DeviceInRangeStepRan()
{
    if (!FailedToConnectWaiting)
        return;
    FailedToConnectWaiting = false;
    ShowFailedToConnect();
}

void TSessionEvents::ShowFailedToConnect()
{
    const QString text = QStringLiteral("Instrument Failed to Connect");
    Frame.Memo(text);
    Frame.LastActionFromMemo();
    Frame.LampFault(TInstrLamp::Faulted, text);
}

// --- dock states, result, span cause, gas readings -------------------------------------------

void TSessionEvents::NorvaleDock1StateChange(uint8_t State)
{
    TFrameState& F = Frame.F;
    if (F.LiveMode != 1 || F.DockActive != 1)
        return;
    F.LastDockState = State;
    Ui::DockFrame* ui = Frame.ui();
    QLabel* g = ui->lblGasReadingStatus;
    const QString line = StateMemoLine(State);
    if (!line.isEmpty())
        Frame.Memo(line);
    switch (State) {
    case TNorvaleDock::Cmd_Enq:
    case TNorvaleDock::Cmd_Who:
    case TNorvaleDock::Cmd_Ver:
    case TNorvaleDock::Cmd_UnitEE: Frame.LampOn(TInstrLamp::Processing, true, true); break;
    case TNorvaleDock::Cmd_Bumping: g->setText(QStringLiteral("Analyzing Bump")); break;
    case TNorvaleDock::Cmd_Span:
        SetTextColour(g, RedText);
        g->setText(QStringLiteral("Span Needed"));
        g->setToolTip(QStringLiteral("Bump Test Failed - Calibration Needed"));
        break;
    case TNorvaleDock::Cmd_Spanning: g->setText(QStringLiteral("Spanning")); break;
    case TNorvaleDock::Cmd_UpdtFullCallDate:
        SetTextColour(g, GreenText);
        if (Frame.Quilant1()->SensorNeedsSpanCal()) {
            g->setText(QStringLiteral("Cal Completed"));
            g->setToolTip(QStringLiteral("Calibration Completed Successfully"));
        } else {
            g->setText(QStringLiteral("Bump Completed"));
            g->setToolTip(QStringLiteral("Bump Test Completed"));
        }
        break;
    case TNorvaleDock::Cmd_Purge:
        SetTextColour(g, Black);
        g->setText(QStringLiteral("Purging"));
        g->setToolTip(QStringLiteral("Fresh Air Purge"));
        break;
    case TNorvaleDock::Cmd_Disc:
        Frame.Memo(QStringLiteral("Disconnected at %1...").arg(Frame.NowText()));
        F.InstrumentOnline = 0;
        Frame.LampOn(TInstrLamp::Processing, false, false);
        Frame.LampOn(TInstrLamp::Connected, false, false);
        SetTextColour(g, Black);
        g->setText(QStringLiteral("Purge Complete"));
        g->setToolTip(QStringLiteral("Fresh Air Purge Complete"));
        if (Frame.RunMode() == RunMode::FlashOnly || Frame.RunMode() == RunMode::DownloadAndFlashOnly)
            F.DockIdle = 1;
        else
            Frame.FTasks->StartDatabaseTask();
        break;
    default: break;
    }
    Frame.LastActionFromMemo();
}

void TSessionEvents::NorvaleDock1TestCompleted(uint8_t TestResult)
{
    // From now on the dock's memory holds a record of this test: until it is
    // stored (by this session's database task, or by a download of the
    // dock's records) no clear may take it, however the session ends (a
    // removal before or during the record's read included). A listening
    // dock tests on its own: a test that ends during a visit is in its
    // memory too, and keeps the visit's download from clearing it; there is
    // no session to go on with.
    const uint64_t test = Frame.FDockHoldings.TestEnded();
    if (Frame.F.LiveMode != 1)
        return;
    Frame.F.TestInDock = test;
    uint8_t step = dsCompleteWithErrors;
    Frame.StoreStep(step);
    if (TestResult == TNorvaleDock::NO_ERROR) {
        step = dsCompleteTest;
        Frame.StoreStep(step);
        Frame.Memo(QStringLiteral("Testing Completed"));
        Frame.LampOn(TInstrLamp::Faulted, false);
    } else if (const QString message = TestResultMessage(TestResult); !message.isEmpty()) {
        Frame.Memo(message);
        Frame.LampOn(TInstrLamp::CalComplete, false);
        Frame.LampFault(TInstrLamp::Faulted, message);
        Frame.PlaySound(Frame.Options().FaultSoundFile);
    }
    const uint64_t stores = Frame.StepQueue().ExternalStores();
    platform::PumpOnce();
    Frame.LastActionFromMemo();
    // A step stored by an event meanwhile (a removal) is not overwritten.
    if (Frame.StepQueue().ExternalStores() == stores)
        Frame.ArmStep(step);
}

void TSessionEvents::NorvaleDock1SpanCalibration(uint8_t Cause)
{
    const QString stars(69, QLatin1Char('*'));
    Frame.Memo(stars);
    Frame.Memo(SpanCauseLine(Cause));
    Frame.Memo(stars);
}

void TSessionEvents::NorvaleDock1GotGasReading(int16_t GasReading)
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    QLabel* g = ui->lblGasReadingStatus;
    QLabel* s = ui->lblSensorReadings;
    const QString formatted = FormatGasValueLevel(GasReading, F.SensorCode, true);
    const QString name = GetSensorName(F.SensorCode);
    switch (F.LastDockState) {
    case TNorvaleDock::Cmd_CheckZero:
        g->setToolTip(QString());
        SetTextColour(s, Navy);
        s->setText(name + QStringLiteral(": "));
        break;
    case TNorvaleDock::Cmd_WaitForGas:
        SetTextColour(g, Black);
        g->setText(QStringLiteral("Bumping..."));
        break;
    case TNorvaleDock::Cmd_Bumping:
        SetTextColour(g, GreenText);
        g->setText(QStringLiteral("Bump Passed"));
        g->setToolTip(QStringLiteral("Bump Passed"));
        SetTextColour(s, Black);
        F.LastBumpReading = formatted;
        break;
    default: break;
    }
    ui->gbGasReadings->show();
    if (!IsTextFlagSet(Frame.Options().DisplayGasReadings) || F.LastDockState == TNorvaleDock::Cmd_Stb ||
        F.LastDockState == TNorvaleDock::Cmd_CheckZero)
        return;
    if (F.LastDockState == TNorvaleDock::Cmd_Purge) {
        s->setToolTip(QStringLiteral("(x.x) = Last Gas Reading during Cal or Bump"));
        s->setText(QStringLiteral("%1(%2): %3").arg(name, F.LastBumpReading, formatted));
    } else {
        s->setToolTip(QString());
        s->setText(QStringLiteral("%1: %2").arg(name, formatted));
    }
    // Each new reading changes colour so that it is seen.
    const QColor now = s->palette().color(QPalette::WindowText);
    if (now == Maroon)
        SetTextColour(s, Navy);
    else if (now == Navy)
        SetTextColour(s, Maroon);
}

// --- the instrument link ------------------------------------------------------------------

void TSessionEvents::Quilant1IsOnline(bool Status)
{
    TFrameState& F = Frame.F;
    if (Status) {
        // The link found the instrument itself: an arrival still held begins
        // its session here, with its in-range step first.
        if (Held != THeldArrival::None) {
            Held = THeldArrival::None;
            Arrival(dsDeviceInRange);
        }
        F.InstrumentOnline = 1;
        F.ReleaseSent = 0;
        Arrival(dsInstrumentConnected);
    } else if (F.InstrumentOnline == 1) {
        // The link broke during a session. The step is read before the
        // session ends idle below.
        const bool logDownload =
            F.DownloadInProgress == 1 && (F.DockStep == dsDownloadEvents || F.DockStep == dsDownloadSessions);
        F.InstrumentOnline = 0;
        Frame.LampOn(TInstrLamp::Processing, false);
        const bool skipCal = IsTextFlagSet(Frame.Options().SkipCal);
        if (skipCal && F.ReleaseSent == 1) {
            for (TLed* lamp : {Frame.FrameLamp(TInstrLamp::CalComplete), Frame.TwinLamp(TInstrLamp::CalComplete)}) {
                if (!lamp)
                    continue;
                lamp->SetLedOnColor(lampcolor::Green);
                lamp->SetLedisOn(true);
                lamp->SetBlinking(false);
            }
            Frame.Memo(QStringLiteral("Skip Cal Functions Completed"));
        } else {
            const QString text = QStringLiteral("Testing Aborted - Infrared Connection Broken!!!");
            Frame.LampFault(TInstrLamp::Faulted, text);
            if (F.FaultReported == 0)
                Frame.Memo(text);
            Frame.tmr_NetworkActivity.setInterval(Frame.NetworkVerifyPeriodMs());
            if (Frame.IsNetworkDockComponent() && F.LiveMode == 1) {
                Frame.tmr_NetworkActivity.start();
                Frame.ArmStep(dsIdle, TArmKind::LinkLoss);
            }
        }
        if (logDownload)
            Frame.LCD(QStringLiteral("  Remove Instr  "), QStringLiteral("  And Replace   "));
        F.DockIdle = 1;
    } else {
        // The dock released the instrument (or dropped the link of one held
        // since the start-up).
        if (Held == THeldArrival::Linked)
            Held = THeldArrival::InRange;
        Frame.ArmStep(dsIdle, TArmKind::LinkLoss);
    }
    Frame.LampOn(TInstrLamp::Connected, false);
}

// --- pages and clock ---------------------------------------------------------------------------

void TSessionEvents::Quilant1GotUnitEE()
{
    Frame.F.PageErrors = 0;
    Frame.ArmStep(dsCheckUnitEE);
}

void TSessionEvents::Quilant1GotSensorEE()
{
    Frame.F.PageErrors = 0;
    Frame.ArmStep(dsCheckSensorEE);
}

bool TSessionEvents::RetryPage(const QString& Failure)
{
    TFrameState& F = Frame.F;
    F.PageErrors += 1;
    if (F.PageErrors < 3)
        return true;
    F.PageErrors = 0;
    Frame.Memo(Failure);
    Frame.ArmStep(dsCompleteWithErrors);
    return false;
}

void TSessionEvents::Quilant1ErrorReadingEE(TEEType Type)
{
    if (!Frame.PelkoLink1()->Connected())
        return;  // the link-down event ends the session
    if (!RetryPage(QStringLiteral("*** Error Reading Quilant Eeprom - Testing Stopped ***")))
        return;
    Frame.Quilant1()->ReadEEPage(Frame.F.DockStep == dsCheckUnitEE ? 0 : 1);
}

void TSessionEvents::Quilant1ErrorWritingEE(TEEType Type)
{
    if (!Frame.PelkoLink1()->Connected())
        return;
    if (!RetryPage(QStringLiteral("*** Error Writing Quilant Eeprom - Testing Stopped ***")))
        return;
    Frame.Quilant1()->WriteEEPage(Frame.F.DockStep == dsWriteUnitEE ? 0 : 1);
}

void TSessionEvents::SentPage(bool Unit, int Error)
{
    TFrameState& F = Frame.F;
    F.PageErrors = 0;
    const QString page = Unit ? QStringLiteral("UNIT") : QStringLiteral("SENSOR");
    if (Error == 0) {
        Frame.Memo(page + QStringLiteral(" Eeprom Updated"));
        F.RetryCount = 0;
        Frame.ArmStep(Unit ? dsWriteSensorEE : dsStartDockTest);
        return;
    }
    Frame.Memo(page + QStringLiteral(" Eeprom Update FAILED"));
    F.RetryCount += 1;
    if (F.RetryCount == 1) {
        Frame.Memo(QStringLiteral("Retry Attempt ") + QString::number(F.RetryCount));
        Frame.ArmStep(Unit ? dsWriteUnitEE : dsWriteSensorEE);
        return;
    }
    Frame.Memo(QStringLiteral("*** Error: Retry Attempt Exceeded****") + QString::number(F.RetryCount));
    Frame.ArmStep(dsCompleteWithErrors);
}

void TSessionEvents::Quilant1SentUnitEE(int Error) { SentPage(true, Error); }

void TSessionEvents::Quilant1SentSensorEE(int Error) { SentPage(false, Error); }

void TSessionEvents::Quilant1GotRTC(const QDateTime& Value)
{
    Dialogs().ShowMessage(FormatDateTimeText(Value, Frame.Options().FormatSettings));
}

void TSessionEvents::Quilant1SentRTC() { Frame.ArmStep(dsSaveDownload); }

void TSessionEvents::Quilant1ErrorWritingRTC()
{
    Frame.Memo(QStringLiteral("*** Error Updating Instrument Clock ***"));
    Frame.ArmStep(dsSaveDownload);
}

void TSessionEvents::Quilant1TimeOut()
{
    TFrameState& F = Frame.F;
    Frame.Memo(QStringLiteral("Quilant Command Timeout - Retrying"));
    // The records of a session are fetched while the step waits at
    // dsRemoveInstrument; their time-out ends the record download too.
    switch (Frame.FSeams.Downloads->RecordsRunning() ? uint8_t(dsDownloadRecords) : F.DockStep) {
    case dsDownloadEvents: Frame.tmr_EventsProcessing.start(); break;
    case dsDownloadSessions: Frame.tmr_SessionProcessing.start(); break;
    case dsDownloadRecords: Frame.tmr_DLRecsProcessing2.start(); break;
    case dsCheckUnitEE:
    case dsCheckSensorEE:
    case dsWriteUnitEE:
    case dsWriteSensorEE:
        // The page request that went unanswered is sent again.
        if (Frame.PelkoLink1()->Connected() &&
            RetryPage(QStringLiteral("*** Error: Quilant Not Responding - Testing Stopped ***"))) {
            TQuilant* q = Frame.Quilant1();
            if (F.DockStep == dsCheckUnitEE || F.DockStep == dsCheckSensorEE)
                q->ReadEEPage(F.DockStep == dsCheckUnitEE ? 0 : 1);
            else
                q->WriteEEPage(F.DockStep == dsWriteUnitEE ? 0 : 1);
        }
        break;
    case dsQCFreshAirCheck:
    case dsQCBumpGas:
    case dsQCSensorCounts:
    case dsQCBatteryCounts:
    case dsQCTempCounts:
    case dsQCAlarmTime: Frame.FQCMode->Quilant1TimeOut(); break;
    default: break;
    }
    F.DownloadStatus = 1;
}

// --- the USB device --------------------------------------------------------------------------

void TSessionEvents::USBDevice1PipeError(int Pipe, int Error)
{
    Frame.DebugLine(QStringLiteral("USB Device Error: %1").arg(Error));
}

void TSessionEvents::USBDevice1OpenPipeError(int Pipe, const QString& PipePath, int Error)
{
    const uint16_t mode = Frame.RunMode();
    if (mode != RunMode::Debug && mode != RunMode::ShopDebug)
        return;
    Dialogs().ShowMessage(QStringLiteral("Error Opening Pipe %1").arg(Pipe) + QStringLiteral("\n\r\n\r") +
                              QStringLiteral("USB Device ID: %1").arg(PipePath),
                          platform::MsgKind::Error);
}

void TSessionEvents::USBDevice1DeviceRemoved()
{
    TFrameState& F = Frame.F;
    F.DockConnected = 0;
    F.DockIdle = 1;
    F.DockShutDown = 1;
    if (F.FlashUploading == 0 && F.FlashUploaded == 0)
        Dialogs().ShowMessage(QStringLiteral("USB Cable has been disconnected from Dock %1. This Dock will be removed.")
                                  .arg(FormatDockSerNum(F.DockSerialNumber)),
                              platform::MsgKind::Error);
    if (QTabWidget* pages = Frame.DockPageControl()) {
        const int i = pages->indexOf(Frame.DockTabSheet());
        if (i >= 0)
            pages->setTabVisible(i, false);
    }
    if (TfraDockStatus* status = Frame.DockStatusFrame())
        status->hide();
}

void TSessionEvents::tmr_ENQTimer()
{
    Frame.NorvaleDock1()->Enquire();
    Frame.DebugLine(QStringLiteral("Sending ENQ at %1").arg(Frame.NowText()));
}
