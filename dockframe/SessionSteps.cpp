/*
 * The steps of a docking session: a dispatcher takes the next step code from the frame's step
 * queue and runs its handler. The handlers set up the frame for an arrival, read the instrument's
 * unit page and then its sensor page, ask for a serial when needed, check or write the access PIN,
 * show the instrument's identity and settings, and choose the step that follows. Store sets the
 * frame's current step so that a reply reported later is routed by it; Arm also queues the step
 * and wakes the worker. While a step runs, the dispatcher keeps the queue's external-store count
 * and session epoch. A step that finds either changed drops its own store, or stops, because
 * several steps pump events while they wait on the dock, the instrument or a prompt.
 */
#include "dockframe/SessionSteps.h"

#include "shell/DateText.h"
#include "dockframe/DockFrame.h"
#include "dockframe/SensorFormat.h"
#include "dockframe/SessionEvents.h"
#include "dockframe/SessionTasks.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "platform/Dialogs.h"
#include "platform/Wait.h"
#include "shell/DockStatus.h"
#include "shell/GenericThread.h"
#include "shell/GlobalOptions.h"
#include "shell/Led.h"
#include "shell/ShellGlobals.h"
#include "ui_DockFrame.h"

#include <QDateTime>

using platform::Dialogs;

namespace {

// Selects the three shop modes and QC. DeviceInRange uses it to turn the instrument's black-box
// download on or off.
bool IsShopOrQC(uint16_t Mode)
{
    return Mode == RunMode::Shop || Mode == RunMode::ShopBeta || Mode == RunMode::ShopDebug || Mode == RunMode::QC;
}

// The serials treated as unread: zero, exactly 999999, or more than nine digits. For example,
// 1000000000 is out and 999999999 is in. AskForSerial accepts exactly the complement of this set.
bool SerialOutOfRange(uint32_t Serial) { return Serial == 0 || Serial == 999999 || Serial > 999999999; }

}  // namespace

// --- the dispatcher -----------------------------------------------------------------------

void TSessionSteps::Dispatch()
{
    // The worker is disabled before anything runs. It is enabled again only if steps are still
    // queued after this one, or by an Arm made inside the step.
    Frame.FWorkerThread->SetEnabledA(false);
    // A download of the dock's memory or a clear pumps events while its
    // commands wait: a session's steps (its "GTR", its clock and
    // configuration reads) wait for its end, which wakes the dispatcher.
    if (Frame.FSeams.DockMemory->Conversing())
        return;
    // KeepNetworkTimerOff is cleared before each step, so a value set by an earlier step never
    // reaches this one's SuperviseAfterStep.
    Frame.tmr_NetworkActivity.stop();
    // Take gives nothing when the queue is empty. No step runs then, but SuperviseAfterStep still
    // gets the empty value.
    const std::optional<uint8_t> step = Frame.FStepQueue.Take();
    KeepNetworkTimerOff = false;
    if (step) {
        Frame.F.DockStep = *step;
        // These baselines are taken just before the step and read by Store, Arm and Interrupted.
        // Running is true only for the span of RunStep, so those checks do nothing outside a step.
        StartStores = Frame.FStepQueue.ExternalStores();
        StartEpoch = Frame.FStepQueue.SessionEpoch();
        Running = true;
        RunStep(*step);
        Running = false;
    }
    // Steps queued while this one ran, by an Arm or by an event, keep the worker awake.
    if (!Frame.FStepQueue.Empty())
        Frame.FWorkerThread->SetEnabledA(true);
    SuperviseAfterStep(step);
}

void TSessionSteps::RunStep(uint8_t Step)
{
    // Maps each step code to its handler. Every QC code goes to QCStep with the code itself, so
    // that one handler tells them apart.
    switch (Step) {
    case dsIdle: Idle(); break;
    case dsDeviceInRange: DeviceInRange(); break;
    case dsInstrumentConnected: InstrumentConnected(); break;
    case dsCheckUnitEE: CheckUnitEE(); break;
    case dsCheckSensorEE: CheckSensorEE(); break;
    case dsCompleteWithErrors: CompleteWithErrors(); break;
    case dsCompleteTest: CompleteTest(); break;
    case dsWriteUnitEE: WriteUnitEE(); break;
    case dsWriteSensorEE: WriteSensorEE(); break;
    case dsStartDockTest: StartDockTest(); break;
    case dsStartDownload: StartDownload(); break;
    case dsDownloadEvents: DownloadEvents(); break;
    case dsDownloadSessions: DownloadSessions(); break;
    case dsDownloadRecords: DownloadRecords(); break;
    case dsClearEventLogger: ClearEventLogger(); break;
    case dsClearDatalogger: ClearDatalogger(); break;
    case dsSaveDownload: SaveDownload(); break;
    case dsQCFreshAirCheck:
    case dsQCBumpGas:
    case dsQCStartPurge:
    case dsQCSensorCounts:
    case dsQCBatteryCounts:
    case dsQCTempCounts:
    case dsQCAlarmTime:
    case dsQCAlarmTimeRead: QCStep(Step); break;
    case dsRemoveInstrument: RemoveInstrument(); break;
    case dsDeviceRemoved: DeviceRemoved(); break;
    case dsNetworkCheckFailed: NetworkCheckFailed(); break;
    case dsNetworkRestore: NetworkRestore(); break;
    case dsCheckInstrFlash: CheckInstrFlash(); break;
    case dsUpgradeInstrFlash: UpgradeInstrFlash(); break;
    case dsFlashProgress: FlashProgress(); break;
    case dsFlashDone: FlashDone(); break;
    case dsUpdateInstrClock: UpdateInstrClock(); break;
    default: break;  // 5, dsReleasedOnFault and dsQCPurging have no action
    }
}

void TSessionSteps::Store(uint8_t Step)
{
    // An event stored a step while this one was running. The event's choice wins, and the running
    // step's own store is dropped. Outside a step the store is always made.
    if (Running && Frame.FStepQueue.ExternalStores() != StartStores)
        return;
    Frame.F.DockStep = Step;
}

void TSessionSteps::Arm(uint8_t Step)
{
    // Subject to the same rule as Store. When the store is allowed, the step is also queued and
    // the worker is woken.
    if (Running && Frame.FStepQueue.ExternalStores() != StartStores)
        return;
    Frame.F.DockStep = Step;
    Frame.FStepQueue.StepArm(Step);
    Frame.FWorkerThread->SetEnabledA(true);
}

// True only inside a running step, once an event has moved the session epoch (the instrument left,
// or another arrived).
bool TSessionSteps::Interrupted() const { return Running && Frame.FStepQueue.SessionEpoch() != StartEpoch; }

bool TSessionSteps::SendTest(uint8_t Code)
{
    // Sends a test command, trying up to three times. Trace of three refusals: attempt 1 sets
    // TestCommandTries to 1, writes "Retry 1" and waits; attempt 2 does the same with 2; attempt 3
    // sets it to 3 and gives up with the fault. Any success sets the count back to 0 and returns
    // true.
    TNorvaleDock* dock = Frame.NorvaleDock1();
    for (int attempt = 1;; ++attempt) {
        if (dock->SendTestCommand(Code)) {
            Frame.F.TestCommandTries = 0;
            return true;
        }
        // A dock that is disabled gets no further tries. Unless the session was also interrupted,
        // it goes on to the fault below.
        if (Interrupted() || !dock->Enabled())
            break;
        Frame.F.TestCommandTries = attempt;
        if (attempt >= 3)
            break;
        Frame.Memo(QStringLiteral("** ERROR: Dock did not accept the Test Command (TST %1)...Retry %2! **")
                       .arg(Code)
                       .arg(attempt));
        // A command of an outer wait still pending refuses this one at once:
        // let it settle first.
        platform::PumpUntil([dock] { return dock->ReplyState() != TDockProtocol::rsPending; },
                            dock->CommandTimeOut());
        // The instrument may have left meanwhile, and another come: the
        // command must not end that one's session.
        if (Interrupted())
            break;
    }
    // An interrupted session gets no fault memo, lamp or idle step. Those would land on the new
    // instrument's session.
    if (Interrupted())
        return false;
    const QString fault = QStringLiteral("FAULT: Dock did not accept the Test Command (TST %1)!").arg(Code);
    Frame.Memo(fault);
    Frame.LampFault(TInstrLamp::Faulted, fault);
    // This Arm replaces the step that EndTest stored, unless an event stored one meanwhile.
    Arm(dsIdle);
    return false;
}

void TSessionSteps::EndTest(uint8_t Step, const QString& Fault)
{
    // The step is stored before test code 1 is sent, as for a page request. The fault lamp is lit
    // whether or not the dock took the command.
    Store(Step);
    Frame.F.TestCommandCode = 1;
    SendTest(1);
    Frame.LampFault(TInstrLamp::Faulted, Fault);
}

// --- idle and arrival ------------------------------------------------------------------

void TSessionSteps::Idle()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    // A QC failure waits for the idle step: its two stored LCD lines and the fault lamp are shown
    // once, and the flag is cleared so that the next Idle does not show them again.
    if (F.QCFailed == 1) {
        Frame.LCD(F.QCFailLine0, F.QCFailLine1);
        Frame.LampFault(TInstrLamp::Faulted, QStringLiteral("QC Test Failed"));
        F.QCFailed = 0;
    }
    // Re-enables the controls that DeviceInRange disabled. The Ethernet, IP-test and email buttons
    // come back only when the dock has Ethernet installed.
    ui->gbPumpControl->setEnabled(true);
    ui->gbDockActions->setEnabled(true);
    ui->cbSetConfig->setEnabled(true);
    if (Frame.NorvaleDock1()->EthernetInstalled()) {
        ui->cmd_Ethernet->setEnabled(true);
        ui->cmd_TestIPAddress->setEnabled(true);
        ui->cmd_Email->setEnabled(true);
    }
    ui->lbl_Notes->hide();
    // A step that waited (behind a clear of the dock's memory, say) may run
    // after the next instrument's arrival was reported: that arrival has
    // begun a session, which it marked busy.
    if (!Frame.StepQueue().ArrivalWaiting())
        F.DockIdle = 1;
    // The network timer is stopped by the dispatcher and by DeviceInRange; the idle step rearms
    // it.
    Frame.RearmNetworkTimer();
    // Flash state 3 makes this step write two LCD lines on the dock. The same state keeps
    // DeviceInRange from clearing the memo.
    if (F.InstrFlashState == 3) {
        Frame.NorvaleDock1()->WriteLCDLine(2, QStringLiteral("   Restarting   "));
        Frame.NorvaleDock1()->WriteLCDLine(3, QStringLiteral("   Instrument   "));
    }
}

void TSessionSteps::DeviceInRange()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    // Both timers stay off while the session runs. AskForSerial starts the ENQ keep-alive only for
    // the span of its prompt.
    Frame.tmr_NetworkActivity.stop();
    Frame.tmr_ENQ.stop();
    // Per-session counters: command tries, test-record tries, page errors and the release flag all
    // start again at zero for each arrival.
    F.TestCommandCode = 0;
    F.TestRecordTries = 0;
    F.TestCommandTries = 0;
    F.PageErrors = 0;
    F.ReleaseSent = 0;
    ui->pgeDockInfo->setCurrentWidget(ui->tsQuilant);

    ui->ledQNDetected->SetLedisOn(true);
    // The dock-status frame may be absent; its lamps are set only when it exists.
    if (TfraDockStatus* status = Frame.DockStatusFrame()) {
        TLed* link = status->ledDockConnectiontStatus();
        link->SetBlinking(false);
        link->SetLedOnColor(lampcolor::Green);
        link->SetLedisOn(true);
        status->ledQNDetected()->SetLedisOn(true);
    }
    Frame.LampReset(TInstrLamp::Faulted, lampcolor::Red, QString());
    Frame.LampReset(TInstrLamp::CalComplete, lampcolor::Green, QString());
    Frame.LampReset(TInstrLamp::Processing, lampcolor::Yellow, QString());
    Frame.LampReset(TInstrLamp::Connected, lampcolor::Green, QString());
    for (TLed* lamp : {ui->ledQNAudioTest, ui->ledQNVibratorTest, ui->ledQNVisualTest, ui->ledQNBumpTest,
                       ui->ledQNZeroCalTest, ui->ledQNSpanCalTest})
        LEDReset(lamp, lampcolor::Green, QString());

    F.DockActive = 1;
    F.SerialEnteredByUser = 0;
    // Nothing of the instrument before may be stored for this one: its serial
    // and type come from its own unit page.
    F.InstrumentSerial = 0;
    F.InstrumentType = 0;
    // While a download is waiting to resume, the instrument's test and sensor fields are kept for
    // it. CheckUnitEE drops them if a different instrument arrives.
    if (F.DownloadInProgress == 0) {
        F.InstrumentConfigured = 0;
        F.TestCompleted = 0;
        F.TestInDock = 0;
        F.SensorCode = 0;
        F.InstrumentModelText.clear();
        // The memo survives a flash restart (flash started, or state 3). This way the upgrade's
        // lines stay on screen across the instrument's reconnection.
        if (F.InstrFlashStarted != 1 && F.InstrFlashState != 3)
            Frame.ClearMemo();
        ui->gauDL->hide();
        ui->lbl_DLProgress->hide();
    }
    // A dock whose CheckForInstRemoved is false clears the memo on every arrival, even while a
    // download waits or a flash is under way.
    if (!Frame.NorvaleDock1()->CheckForInstRemoved())
        Frame.ClearMemo();
    // Reset only after the checks above have read the flash state.
    F.InstrFlashState = 0;
    Frame.Quilant1()->SetDownloadBlackBox(IsShopOrQC(Frame.RunMode()));

    Frame.Memo(QStringLiteral("Infrared Device in Range"));
    Frame.Status(QStringLiteral("Infrared Device in Range"));

    // Dock configuration stays locked for the whole session; Idle unlocks it.
    for (QWidget* w : {static_cast<QWidget*>(ui->gbPumpControl), static_cast<QWidget*>(ui->gbDockActions),
                       static_cast<QWidget*>(ui->cbSetConfig), static_cast<QWidget*>(ui->cmd_Ethernet),
                       static_cast<QWidget*>(ui->cmd_TestIPAddress), static_cast<QWidget*>(ui->cmd_Email)})
        w->setEnabled(false);
    ui->lbl_Notes->setText(QStringLiteral("Dock configuration is disabled until instrument disconnects"));
    ui->lbl_Notes->show();
    // The instrument's groups stay hidden until its pages have been read and shown.
    for (QWidget* w : {ui->gbTestDetails, ui->gbQNMainInfo, ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbQNOptions,
                       ui->gbTOX1CalGas, ui->gbGasReadings})
        w->hide();
    F.FaultReported = 0;
    // Both are told after the memo was cleared above. The events side can then show a failed
    // connection that was reported while this step waited, without it being wiped.
    Frame.FTasks->ArrivalStepRan(dsDeviceInRange);
    Frame.FEvents->DeviceInRangeStepRan();
}

void TSessionSteps::InstrumentConnected()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TNorvaleDock* dock = Frame.NorvaleDock1();
    F.AudioPeakDB = -999;
    F.AudioLowDB = -999;
    F.PageErrors = 0;

    Frame.LampOn(TInstrLamp::Connected, true);
    Frame.LampOn(TInstrLamp::Detected, true);
    Frame.LampOn(TInstrLamp::Faulted, false);
    Frame.LampOn(TInstrLamp::CalComplete, false);
    Frame.LampOn(TInstrLamp::Processing, true, true);

    Frame.Memo(QStringLiteral("Infrared Connection Established"));
    Frame.FTasks->ArrivalStepRan(dsInstrumentConnected);
    ui->gbTestDetails->hide();
    ui->gbGasReadings->hide();
    ui->cmdViewSessionData->hide();

    // The clock is set before the configuration is read. The memo line therefore names the dock
    // serial from the previous read, or 0 for a dock never read.
    if (dock->SetClock(QDateTime::currentDateTime()))
        Frame.Memo(QStringLiteral("Dock %1 Time Updated at %2").arg(F.DockSerialNumber).arg(Frame.NowText()));
    // Each dock call waits on a reply while events are pumped. The session may have changed by the
    // time it returns, so it is checked after each call.
    if (Interrupted())
        return;
    // The serial is taken only from a successful read. It names the dock's tab as "Dock (serial)"
    // and the frame's captions.
    if (dock->ReadConfig()) {
        F.DockSerialNumber = int32_t(dock->Config()->DockSerial);
        const QString serial = FormatDockSerNum(F.DockSerialNumber);
        ui->pgeDockInfo->setTabText(ui->pgeDockInfo->indexOf(ui->tsNorvaleDock), QStringLiteral("Dock (%1)").arg(serial));
        Frame.ShowDockCaptions(serial);
    }
    if (Interrupted())
        return;
    // The step is stored before the request: a refusal reported at once is
    // routed by it.
    Store(dsCheckUnitEE);
    // Starts the retry count that CheckUnitEE uses for an unreadable serial.
    F.RetryCount = 0;
    Frame.Quilant1()->ReadEEPage(0);
}

// --- the unit page ----------------------------------------------------------------------------

bool TSessionSteps::FlashCheckFirst()
{
    // Runs before any serial or PIN check. Flash mode comes from three run modes or the
    // FlashQuilant option. Flashable means type 9, or type 10 with flash variant 'P' or 'D'.
    // Returning true means a step was armed, and CheckUnitEE stops there.
    TFrameState& F = Frame.F;
    TQuilant* q = Frame.Quilant1();
    const uint16_t mode = Frame.RunMode();
    const bool flashMode = mode == RunMode::FlashOnly || mode == RunMode::DownloadAndFlashOnly ||
                           mode == RunMode::FlashAndCalOnly || IsTextFlagSet(Frame.Options().FlashQuilant);
    const bool flashable = F.InstrumentType == 9 ||
                           (F.InstrumentType == 10 && (q->FlashVariant() == 'P' || q->FlashVariant() == 'D'));
    if (flashable && flashMode) {
        Arm(dsCheckInstrFlash);
        // The step that was armed takes over; the dispatcher is told to leave the network timer
        // off.
        KeepNetworkTimerOff = true;
        return true;
    }
    // Only a type 10 whose variant is neither 'P' nor 'D' reaches this branch in FlashOnly mode;
    // the others were taken above. It is marked configured and sent to removal untested.
    if (mode == RunMode::FlashOnly && F.InstrumentType == 10) {
        Frame.Memo(QStringLiteral("************************************"));
        Frame.Memo(QStringLiteral("** Ferrinds cannot be flash upgraded!!!!"));
        Frame.Memo(QStringLiteral("************************************"));
        F.InstrumentConfigured = 1;
        Arm(dsRemoveInstrument);
        KeepNetworkTimerOff = true;
        return true;
    }
    return false;
}

// Asks the operator for the serial; false when the answer is not valid.
bool TSessionSteps::AskForSerial()
{
    TFrameState& F = Frame.F;
    const bool always = Frame.Options().AlwaysEnterSerialNumber;
    const QString instr = FormatInstrSerNum(F.InstrumentSerial);
    const QString dockSerial = QString::number(F.DockSerialNumber);
    // Records this frame's dock index while OnBadInstrSerial is raised on the next line.
    BadSerialDockIndex = F.DockIndex;
    Raise(Frame.OnBadInstrSerial, &Frame);
    // The fault names the serial as read. The wording depends on whether every serial must be
    // entered or this one was out of range.
    if (always)
        Frame.Memo(QStringLiteral("FAULT: Instrument Serial is NEEDS TO BE CHANGED(%1)in Dock %2!").arg(instr, dockSerial));
    else
        Frame.Memo(QStringLiteral("FAULT: Instrument Serial is OUT OF RANGE(%1)in Dock %2!").arg(instr, dockSerial));
    // The keep-alive timer runs only for the span of the prompt.
    Frame.tmr_ENQ.start(platform::Ms(framedelays::EnqKeepAlive));
    Frame.DebugLine(QStringLiteral("ENQ Timer Active at ") + Frame.NowText());
    // A cancelled prompt gives no answer, which becomes 0 below and is refused. The prompt's
    // initial text is one space.
    const std::optional<QString> answer = Dialogs().AskText(
        always ? QStringLiteral("Serial Number Incorrect(%1)").arg(instr) : QStringLiteral("Serial Number Out of Range"),
        QStringLiteral("Please enter the Serial Number from the back of the instrument in Dock %1").arg(dockSerial),
        QStringLiteral(" "));
    Frame.tmr_ENQ.stop();
    if (Interrupted())
        return false;  // the instrument went away while the prompt was open
    bool isNumber = false;
    const qlonglong n = answer ? answer->trimmed().toLongLong(&isNumber) : 0;
    // Same range as SerialOutOfRange's complement. " 12345 " is trimmed and accepted as 12345;
    // "999999", "0" or "abc" is refused. An accepted serial is also written into the in-memory
    // unit page image.
    if (isNumber && n >= 1 && n <= 999999999 && n != 999999) {
        F.InstrumentSerial = uint32_t(n);
        Frame.Quilant1()->UnitPage.SetSerialNumber(uint32_t(n));
        Frame.Memo(QStringLiteral("CORRECTED: User Entered Valid Instrument Serial Number (%1) in Dock %2.")
                       .arg(FormatInstrSerNum(F.InstrumentSerial), dockSerial));
        F.SerialEnteredByUser = 1;
        return true;
    }
    // A refused answer leaves the serial at 0. CheckUnitEE then fails the test once the PIN has
    // been handled.
    F.InstrumentSerial = 0;
    return false;
}

// The access-PIN check; true when it failed (the instrument is released).
bool TSessionSteps::CheckAccessPIN(int Firmware)
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Applies only when the dock's configuration asks for a PIN check. Firmware 63 or above
    // compares the dock's PIN with the unit page's PIN. Anything lower (62, say) fails as unable
    // to hold a PIN.
    if (!dock->CheckPIN())
        return false;
    QString fault, solution, lcd0, lcd1;
    if (Firmware >= 63) {
        if (dock->Config()->AccessPIN == Frame.Quilant1()->UnitPage.AccessPIN()) {
            Frame.Memo(QStringLiteral("Access PIN Checked and PASSED"));
            return false;
        }
        fault = QStringLiteral("FAULT: The instrument Access PIN does not match the dock Access PIN!");
        solution = QStringLiteral("SOLUTION: Instrument Access PIN must be set to match the dock.");
        lcd0 = QStringLiteral(" * TEST FAILED * ");
        lcd1 = QStringLiteral(" * INVALID PIN * ");
    } else {
        fault = QStringLiteral("FAULT: The instrument does not support the Access PIN feature!");
        solution = QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater.");
        lcd0 = QStringLiteral(" * SW VERSION * ");
        lcd1 = QStringLiteral(" * PIN FAILURE* ");
    }
    Frame.Memo(fault);
    Frame.Memo(solution);
    Frame.LCD(lcd0, lcd1);
    // The test is ended with the released-on-fault step. FaultReported marks that the fault has
    // already been shown for this session.
    EndTest(dsReleasedOnFault, fault);
    F.FaultReported = 1;
    return true;
}

// The access-PIN write; true when it failed (the instrument is released).
bool TSessionSteps::WriteAccessPIN(int Firmware)
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    // Applies only when the dock is set to write its PIN. On firmware 63 or above, only the unit
    // page image is changed here.
    if (!dock->WritePIN())
        return false;
    if (Firmware >= 63) {
        Frame.Quilant1()->UnitPage.SetAccessPIN(dock->Config()->AccessPIN);
        Frame.SendMessageFromThread(QStringLiteral("Access PIN on Quilant/Fer set to match Dock"));
        return false;
    }
    Frame.Memo(QStringLiteral("FAULT: Access PIN could NOT be set on the Quilant/Fer!"));
    // With FlashQuilant set, an instrument whose type code is not 10 is left to its later upgrade,
    // and the session goes on. Otherwise the instrument is released.
    if (Frame.Quilant1()->InstrumentTypeCode() != 10 && IsTextFlagSet(Frame.Options().FlashQuilant))
        return false;  // the firmware is upgraded later in this session
    const QString solution = QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V6.3 or Greater.");
    Frame.Memo(solution);
    Frame.LCD(QStringLiteral("  * PIN WRITE *  "), QStringLiteral("  *  FAILED   *  "));
    EndTest(dsReleasedOnFault, solution);
    F.FaultReported = 1;
    return true;
}

void TSessionSteps::CheckUnitEE()
{
    TFrameState& F = Frame.F;
    TQuilant* q = Frame.Quilant1();
    const TUnitEEImage& unit = q->UnitPage;
    F.PageErrors = 0;
    // Identity comes from unit page 0. GXMode adds a " GX" suffix to the model texts shown later.
    F.InstrumentType = unit.InstrumentType();
    F.GenerationSuffix = q->GXMode() ? QStringLiteral(" GX") : QString();
    F.InstrumentSerial = unit.SerialNumber();
    const int firmware = unit.FirmwareVersion();

    // The flash check runs only while no flash is in progress (state 0). If it armed a step,
    // nothing else of this page is checked.
    if (F.InstrFlashState == 0 && FlashCheckFirst())
        return;
    F.InstrFlashStarted = 0;

    // A bad serial is first treated as a bad read. For example, serial 0 read three times: the
    // first read sets RetryCount to 1 and asks again, the second sets it to 2 and asks again, and
    // the third goes to the prompt.
    if (SerialOutOfRange(F.InstrumentSerial) && F.RetryCount < 2) {
        F.RetryCount += 1;
        Frame.Memo(QStringLiteral("** ERROR: Reading UNIT eeprom...Retry %1! **").arg(F.RetryCount));
        // Stored before the request, so that a refusal reported at once comes back to this step.
        Store(dsCheckUnitEE);
        q->ReadEEPage(0);
        KeepNetworkTimerOff = true;
        return;
    }

    bool serialInvalid = false;
    // The prompt also opens when every serial must be entered and none has been typed this
    // session; DeviceInRange set SerialEnteredByUser to 0.
    if (SerialOutOfRange(F.InstrumentSerial) ||
        (Frame.Options().AlwaysEnterSerialNumber && F.SerialEnteredByUser == 0)) {
        serialInvalid = !AskForSerial();
        if (Interrupted())
            return;  // the instrument went away while the prompt was open
    }

    // Another instrument than the one whose download was cut off: the test
    // record and sensor kept for that download's resumption are not its own,
    // whichever way this session ends.
    if (F.DownloadInProgress == 1 && int32_t(F.InstrumentSerial) != F.LastInstrumentSerial) {
        F.TestCompleted = 0;
        F.TestInDock = 0;
        F.SensorCode = 0;
        F.InstrumentModelText.clear();
    }

    // The short-circuit means a failed check skips the write. Either failure has already ended the
    // test; the flag only stops ShowIdentity before the sensor page.
    const bool pinFault = CheckAccessPIN(firmware) || WriteAccessPIN(firmware);
    if (Interrupted())
        return;

    // Handled after the PIN, so that the PIN faults are reported too. A refused serial ends the
    // test as completed with a fault.
    if (serialInvalid) {
        const QString fault = QStringLiteral("FAULT: User Entered Serial Number is Invalid.  Failed Testing!");
        Frame.Memo(fault);
        EndTest(dsCompleteTest, fault);
        return;
    }
    ShowIdentity(firmware, pinFault);
}

void TSessionSteps::ShowIdentity(int Firmware, bool PinFault)
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    // A blank flash variant becomes an empty string after trimming.
    const QString variant = QString(QLatin1Char(q->FlashVariant())).trimmed();
    ui->edtQNSerialNum->setText(FormatInstrSerNum(F.InstrumentSerial));
    ui->edtQNFwVer->setText(FormatFWVersionToStr(F.InstrumentSerial, Firmware, variant, q->GXMode()));
    ui->edtTemplate->setText(F.AppliedTemplateName);
    ui->edtTemplate->setToolTip(F.AppliedTemplateName);
    F.FullCalDate = q->FromQuilantTime(q->UnitPage.FullCalDate());
    ui->edtFullCalDate->setText(Frame.InstrumentDateText(F.FullCalDate));

    // Below firmware 43 the test ends before any download is resumed. The identity above is still
    // shown.
    if (Firmware < 43) {
        const QString fault = QStringLiteral("FAULT: Instrument Flash Below Min Requirement(%1)!")
                                  .arg(FormatFWVersionToStr(F.InstrumentSerial, Firmware, variant, q->GXMode()));
        Frame.Memo(fault);
        Frame.Memo(QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to V4.3 or Greater."));
        EndTest(dsCompleteTest, fault);
        return;
    }
    const uint16_t mode = Frame.RunMode();
    if (mode == RunMode::Debug || mode == RunMode::ShopDebug) {
        Frame.Memo(QStringLiteral("Last Serial #: ") + QString::number(F.LastInstrumentSerial));
        Frame.Memo(QStringLiteral("New Serial #: ") + QString::number(F.InstrumentSerial));
        Frame.Memo(F.DownloadInProgress == 1 ? QStringLiteral("Download Inprogress: True")
                                             : QStringLiteral("Download Inprogress: False"));
    }
    F.ResumeDownload = 0;
    F.ResumePending = 0;
    // The same instrument as the cut-off download: it resumes at once, and the sensor page and
    // template are skipped. LastInstrumentSerial was stored when that download's session passed
    // this point.
    if (int32_t(F.InstrumentSerial) == F.LastInstrumentSerial && F.DownloadInProgress == 1) {
        Frame.Memo(QStringLiteral("Memory Download Interrupted.  Restarting ..."));
        F.ResumeDownload = 1;
        F.ResumePending = 1;
        Arm(dsStartDownload);
        return;
    }
    // A different instrument while a download waits. The memo is cut back to the two arrival lines
    // and the other download is abandoned.
    if (F.DownloadInProgress == 1) {
        Frame.ClearMemo();
        Frame.Memo(QStringLiteral("Infrared Device in Range"));
        Frame.Memo(QStringLiteral("Infrared Connection Established"));
        // Another instrument: the unfinished download is not resumed.
        Frame.FSeams.Downloads->AbandonDownload();
    }
    // After a PIN fault the identity stays on screen. The sensor page is not read and
    // LastInstrumentSerial is left as it was.
    if (PinFault)
        return;
    F.LastInstrumentSerial = int32_t(F.InstrumentSerial);
    Store(dsCheckSensorEE);
    q->ReadEEPage(1);
}

// --- the sensor page ---------------------------------------------------------------------

void TSessionSteps::CheckSensorEE()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    const int firmware = q->UnitPage.FirmwareVersion();
    F.RetryCount = 0;
    F.PageErrors = 0;
    // The sensor code is read from the unit page, not the sensor page.
    F.SensorCode = q->UnitPage.SensorCode();
    ui->edtQNSensorType->setText(GetSensorName(F.SensorCode));
    for (QWidget* w : {ui->edtQNDangerAlm, ui->edtQNWarningAlm, ui->edtQNSTELAlm, ui->edtQNTWAAlm, ui->edtDLInterval,
                       ui->edtSecurBeep}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Text, Qt::black);
        w->setPalette(pal);
    }
    const QString serial = FormatInstrSerNum(F.InstrumentSerial);
    const int tab = ui->pgeDockInfo->indexOf(ui->tsQuilant);
    if (F.InstrumentType == 9) {
        ui->pgeDockInfo->setTabText(tab, QStringLiteral("Quilant%1 (%2)").arg(F.GenerationSuffix, serial));
        // On a later pass (configured already) the memo does not repeat the model and sensor
        // lines. Only the Ferrind's sensor line is written on every pass.
        if (F.InstrumentConfigured == 0) {
            Frame.Memo(QStringLiteral("Quilant %1 - Serial #:%2").arg(F.GenerationSuffix, serial));
            Frame.Memo(QStringLiteral("Sensor Type: %1").arg(GetSensorName(F.SensorCode)));
        }
        F.InstrumentModelText = QStringLiteral("Quilant") + F.GenerationSuffix;
        ui->gbQNMainInfo->setTitle(F.InstrumentModelText);
        ShowSingleGas(firmware);
        Frame.FSeams.InstrumentControls->ShowQNConfigControls(F.InstrumentType, F.SensorCode, q->GXMode());
    } else if (F.InstrumentType == 10) {
        ui->gbQNMainInfo->setTitle(QStringLiteral("Ferrind") + F.GenerationSuffix);
        ui->pgeDockInfo->setTabText(tab, QStringLiteral("Ferrind%1 (%2)").arg(F.GenerationSuffix, serial));
        if (F.InstrumentConfigured == 0)
            Frame.Memo(QStringLiteral("Ferrind %1 - Serial #:%2").arg(F.GenerationSuffix, serial));
        F.InstrumentModelText = QStringLiteral("Ferrind") + F.GenerationSuffix;
        Frame.Memo(QStringLiteral("Sensor Type: %1").arg(GetSensorName(F.SensorCode)));
        Frame.FSeams.InstrumentControls->ShowQNConfigControls(F.InstrumentType, F.SensorCode, q->GXMode());
    } else {
        // An unknown type shows a message and hides the instrument groups, but the step goes on
        // through the branch below.
        Dialogs().ShowMessage(QStringLiteral("Unknown Instrument"));
        ui->pgeDockInfo->setTabText(tab, QStringLiteral("Unknown Instrument"));
        ui->gbQNMainInfo->setTitle(QStringLiteral("Unknown Instrument"));
        F.InstrumentModelText = QStringLiteral("N/A");
        for (QWidget* w : {ui->gbTestDetails, ui->gbQNMainInfo, ui->gbQNAlarms, ui->gbQNCalDetails, ui->gbQNOptions,
                           ui->gbTOX1CalGas, ui->gbGasReadings})
            w->hide();
    }
    // The message box and the control setup can pump events, so the session is checked again.
    if (Interrupted())
        return;
    // Alarm levels and the zero and span dates come from the sensor page. Those dates are kept in
    // the frame state as well as shown.
    ShowAlarms();
    F.LastZeroDate = q->FromQuilantTime(q->SensorPage.LastZeroCal());
    ui->edtQNLastZero->setText(Frame.InstrumentDateText(F.LastZeroDate));
    F.LastSpanDate = q->FromQuilantTime(q->SensorPage.LastSpanCal());
    ui->edtQNLastSpan->setText(Frame.InstrumentDateText(F.LastSpanDate));
    for (QWidget* w : std::initializer_list<QWidget*>{ui->lblCapFullCalDate, ui->edtFullCalDate, ui->lblCapQNLastSpan,
                                                     ui->edtQNLastSpan})
        w->show();

    // Three ways on. FlashOnly upgrades, and only an instrument with a loaded flash image. An
    // instrument already configured this session (a later pass) goes to its download. A first pass
    // marks it configured, resets the template fields and starts the template task.
    if (Frame.RunMode() == RunMode::FlashOnly) {
        F.InstrumentConfigured = 1;
        // Only an instrument whose firmware file was loaded can be upgraded.
        if (q->FlashImage().isEmpty())
            FailAndRelease(QStringLiteral("FAULT: No Quilant Flash File Loaded.  Instrument NOT Upgraded!"));
        else
            Arm(dsUpgradeInstrFlash);
    } else if (F.InstrumentConfigured == 1) {
        Arm(dsStartDownload);
    } else {
        F.InstrumentConfigured = 1;
        F.AppliedTemplateName = QStringLiteral("N/A");
        F.AppliedTemplateID = -999;
        F.TemplateDownloadData = 0;
        F.TemplateClearEventlogger = 0;
        F.TemplateClearDatalogger = 0;
        Frame.LCD(QStringLiteral("   Applying     "), QStringLiteral(" Vendal Template"));
        if (Interrupted())
            return;
        Store(dsWriteUnitEE);  // the template task's completion arms it
        Frame.FTasks->StartTemplateTask();
    }
    // Lets pending events run before the dispatcher returns.
    platform::PumpOnce();
}

void TSessionSteps::ShowSingleGas(int Firmware)
{
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    const TUnitEEImage& unit = q->UnitPage;
    TInstrumentControlsSeam& controls = *Frame.FSeams.InstrumentControls;
    controls.FormatDLInterval(ui->edtDLInterval, unit.SamplingInterval(), q->DLStatus());
    controls.FormatSecurityBeepInterval(ui->edtSecurBeep, unit.SecurityBeepInterval());
    // Firmware 56 or above shows the cal-due reminder and its three option boxes; below that they
    // and the bump reminder are hidden.
    const bool remind = Firmware >= 56;
    for (QWidget* w : {static_cast<QWidget*>(ui->edtCalDueRemind), static_cast<QWidget*>(ui->lblCalDueRemind),
                       static_cast<QWidget*>(ui->chkCalLock), static_cast<QWidget*>(ui->chkNeverTurnOffMode),
                       static_cast<QWidget*>(ui->chkVibratorEnabled)})
        w->setVisible(remind);
    if (remind) {
        controls.FormatCalDueInterval(ui->edtCalDueRemind, unit.CalDueReminder());
        ui->chkCalLock->setChecked(q->CalDueLockOut());
        ui->chkNeverTurnOffMode->setChecked(q->NeverTurnOffMode());
        ui->chkVibratorEnabled->setChecked(q->VibratorInstalled());
    } else {
        ui->edtBumpRemind->hide();
    }
    // The bump reminder is shown from firmware 60 but hidden again below for non-GX units. For
    // example, firmware 60 without GX is shown at this point and hidden at the end, so only GX
    // units with 60 or above keep it.
    if (Firmware >= 60) {
        controls.FormatCalDueInterval(ui->edtBumpRemind, unit.BumpReminder());
        ui->edtBumpRemind->show();
        ui->lblBumpInt->show();
    }
    if (q->GXMode()) {
        ui->edtAlmTone->setText(FormatAlarmToneText(unit.AlarmTone()));
        ui->chkAlarmAckEnabled->setChecked(q->AlarmAckEnabled());
        ui->chkMaxSesRes->setChecked(q->MaxSensorResolution());
    } else {
        ui->edtBumpRemind->hide();
        ui->lblBumpInt->hide();
    }
}

void TSessionSteps::ShowAlarms()
{
    TFrameState& F = Frame.F;
    Ui::DockFrame* ui = Frame.ui();
    TQuilant* q = Frame.Quilant1();
    const TSensorEEImage& sensor = q->SensorPage;
    Frame.FormatAlarmLevel(ui->edtQNDangerAlm, sensor.DangerAlarm(), F.SensorCode, true);
    Frame.FormatAlarmLevel(ui->edtQNWarningAlm, sensor.WarningAlarm(), F.SensorCode, true);
    // Danger, warning and peak settings are always shown. STEL, TWA, calibration gas and latch
    // only appear for a nonzero sensor code.
    if (F.SensorCode != 0) {
        Frame.FormatAlarmLevel(ui->edtQNSTELAlm, sensor.StelAlarm(), F.SensorCode, true);
        Frame.FormatAlarmLevel(ui->edtQNTWAAlm, sensor.TwaAlarm(), F.SensorCode, true);
        ui->edtTOX1CalGas->setText(FormatGasValueLevel(sensor.CalGasValue(), F.SensorCode, true));
        ui->chkQNTWAAlm->setChecked(q->TwaAlarmEnabled());
        ui->chkQNSTELAlm->setChecked(q->StelAlarmEnabled());
        ui->chkQNLatchAlm->setChecked(q->AlarmLatchEnabled());
        // The STEL combo's index is the STEL time less 5, so a time of 15 selects index 10.
        ui->cboStelTime->setCurrentIndex(int(q->UnitPage.StelTime()) - 5);
    }
    ui->chkQNMaxReadings->setChecked(q->PeakAlarmEnabled());
}
