#include "dockframe/QCMode.h"

#include "dockframe/DockFrame.h"
#include "dockframe/DockStep.h"
#include "dockframe/SensorFormat.h"
#include "links/NorvaleDock.h"
#include "links/Quilant.h"
#include "shell/GlobalOptions.h"
#include "shell/PanelStatusBar.h"
#include "ui_DockFrame.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

namespace {

const QColor FreshAirColour(0, 128, 0);  // green
const QColor GasColour(255, 0, 0);       // red

// Readings repeated at the end of the bump phase while out of range, and
// readings repeated after errors, before the bump check fails.
constexpr int OutOfRangeRetries = 10;
constexpr int ErrorRetries = 20;
// The purge after the checks, in QC seconds.
constexpr int PurgeSeconds = 15;
constexpr int O2PurgeSeconds = 25;
// The fresh-air goal of an O2 sensor: 20.7 %.
constexpr int O2FreshAirGoal = 207;
// An O2 reading at or below this (19.5 %) marks the time to 19.5 %.
constexpr int O2Mark195 = 195;

const QString FailedLine = QStringLiteral("   Failed!!!!   ");
const QString GasRetryText = QStringLiteral("ERROR: Getting Gas Reading - Retrying...");

bool ShopOrQC(uint16_t Mode)
{
    return Mode == RunMode::Shop || Mode == RunMode::ShopBeta || Mode == RunMode::ShopDebug || Mode == RunMode::QC;
}

}  // namespace

TQCMode::TQCMode(TfraDockInfo& Frame) : Frame(Frame) {}

TQCMode::~TQCMode()
{
    Detach(PumpingGasLink);
    Detach(FreshAirLink);
}

void TQCMode::Bind()
{
    TQuilant* q = Frame.Quilant1();
    q->OnGotGasReading = [this](QObject*, int Value) { Quilant1GotGasReading(Value); };
    q->OnErrorReadingGas = [this](QObject*) { Quilant1ErrorReadingGas(); };
    q->OnGotCounts = [this](QObject*, int Value) { Quilant1GotCounts(Value); };
    q->OnErrorReadingCounts = [this](QObject*) { Quilant1ErrorReadingCounts(); };
    q->OnGotAlmTime = [this](QObject*, uint32_t Seconds) { Quilant1GotAlmTime(Seconds); };
    q->OnErrorRcvAlmTime = [this](QObject*) { Quilant1ErrorRcvAlmTime(); };
    Attach(Frame.tmr_PumpingGas, PumpingGasLink, &TQCMode::tmr_PumpingGasTimer);
    Attach(Frame.tmr_PumpFreshAir, FreshAirLink, &TQCMode::tmr_PumpFreshAirTimer);
}

void TQCMode::Attach(QTimer& Timer, QMetaObject::Connection& Link, TTimerHandler Handler)
{
    Detach(Link);
    Link = QObject::connect(&Timer, &QTimer::timeout, &Frame, [this, Handler] { (this->*Handler)(); });
}

void TQCMode::Detach(QMetaObject::Connection& Link)
{
    if (Link)
        QObject::disconnect(Link);
    Link = QMetaObject::Connection();
}

// --- the rules ---------------------------------------------------------------------------

int TQCMode::FreshAirGoal(bool O2, int GasValue) { return O2 ? O2FreshAirGoal : GasValue / 20; }

bool TQCMode::FreshAirMet(bool O2, int Reading, int Goal) { return O2 ? Reading >= Goal : Reading <= Goal; }

TQCMode::TRange TQCMode::BumpRange(uint8_t TestSensorCode, int GasValue, int DockO2CalGas)
{
    if (TestSensorCode == 0)
        return {DockO2CalGas - 10, DockO2CalGas + 10};
    const int d = GasValue / 10;
    if (TestSensorCode == 5)
        return {GasValue - d, GasValue + 2 * d};
    return {GasValue - d, GasValue + d};
}

int TQCMode::SignedSecondsLeft(const QDateTime& Now, const QDateTime& Deadline, int SecondMs)
{
    const qint64 ms = Now.msecsTo(Deadline);
    return int(ms / std::max(SecondMs, 1));  // truncates toward zero
}

// --- helpers ------------------------------------------------------------------------------

bool TQCMode::O2() const { return Frame.F.SensorCode == 0; }

QDateTime TQCMode::Deadline(int Seconds) const
{
    return QDateTime::currentDateTime().addMSecs(qint64(Seconds) * platform::Ms(qcdelays::Second));
}

int TQCMode::SecondsLeft(const QDateTime& Deadline) const
{
    return std::abs(SignedSecondsLeft(QDateTime::currentDateTime(), Deadline, platform::Ms(qcdelays::Second)));
}

// The time that passed since the phase began, for a phase of Limit seconds:
// after the deadline the seconds past it count on, never back.
int TQCMode::SecondsPassed(int Limit, const QDateTime& Deadline) const
{
    return Limit - SignedSecondsLeft(QDateTime::currentDateTime(), Deadline, platform::Ms(qcdelays::Second));
}

QString TQCMode::Gas(int Value) const { return FormatGasValueLevel(Value, Frame.F.TestSensorCode, true); }

void TQCMode::Panel0(const QString& Text) { Frame.ui()->stbAction->SetPanelText(0, Text); }

void TQCMode::SetBarLook(bool Raised, const QColor& Colour, bool Bold)
{
    TPanelStatusBar* bar = Frame.ui()->stbAction;
    bar->SetPanelRaised(0, Raised);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Colour);
    bar->setPalette(pal);
    bar->setAutoFillBackground(true);
    QFont font = bar->font();
    font.setBold(Bold);
    bar->setFont(font);
}

void TQCMode::Blink(const QColor& Colour)
{
    BlinkOn = !BlinkOn;
    if (BlinkOn)
        SetBarLook(true, Colour, true);
    else
        SetBarLook(false, QApplication::palette().color(QPalette::Button), true);
}

void TQCMode::EndBlink()
{
    BlinkOn = false;
    SetBarLook(false, QApplication::palette().color(QPalette::Button), false);
}

void TQCMode::Fail(const QString& Line0, const QString& Line1)
{
    Frame.F.QCFailed = 1;
    Frame.F.QCFailLine0 = Line0;
    Frame.F.QCFailLine1 = Line1;
}

void TQCMode::RequestGas()
{
    if (InGasRequest) {
        GasRequestPending = true;
        PendingStep = Frame.F.DockStep;
        PendingEpoch = Frame.StepQueue().SessionEpoch();
        return;
    }
    QPointer<TfraDockInfo> frame(&Frame);
    InGasRequest = true;
    Frame.Quilant1()->ReadGas();
    if (!frame)
        return;  // the frame went away while the request was sent
    InGasRequest = false;
    if (GasRequestPending) {
        GasRequestPending = false;
        if (Frame.F.DockStep == PendingStep && Frame.StepQueue().SessionEpoch() == PendingEpoch)
            ReadGasLater();
    }
}

void TQCMode::ReadGasLater()
{
    const uint8_t step = Frame.F.DockStep;
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    QPointer<TfraDockInfo> frame(&Frame);
    QTimer::singleShot(0, &Frame, [this, frame, step, epoch] {
        if (frame && Frame.F.DockStep == step && Frame.StepQueue().SessionEpoch() == epoch)
            RequestGas();
    });
}

void TQCMode::BumpLcd(int Left)
{
    Frame.LCD(QStringLiteral("  Pumping Gas   "), QString(6, QLatin1Char(' ')) + QString::number(Left) +
                                                       QStringLiteral(" sec(s)"));
}

// --- the steps ----------------------------------------------------------------------------

void TQCMode::RunStep(uint8_t Step, const TQCStepContext& Context)
{
    TFrameState& F = Frame.F;
    TNorvaleDock* dock = Frame.NorvaleDock1();
    TQuilant* q = Frame.Quilant1();
    const TGlobalOptions& o = Frame.Options();
    auto counts = [&](const QString& Text, const QString& Lcd1, uint8_t Selector) {
        Frame.Status(Text);
        Frame.Memo(Text);
        Frame.LCD(QStringLiteral("    Getting     "), Lcd1);
        if (!Context.Interrupted())
            q->ReadCounts(Selector);
    };
    switch (Step) {
    case dsQCFreshAirCheck:
        F.QCPassedArrival = 0;
        Frame.LCD(QStringLiteral(" QC Fresh Air   "), QStringLiteral("     Purge      "));
        dock->SetPump(100, 0);
        F.QCCheckDeadline = Deadline(O2() ? o.QCO2PurgeTime : o.QCPurgeTime);
        Frame.ui()->stbAction->SetPanelRaised(0, true);
        F.QCPurgeSeconds = 0;
        if (!Context.Interrupted())
            RequestGas();
        break;
    case dsQCSensorCounts: counts(QStringLiteral("Getting Sensor Counts"), QStringLiteral(" Sensor Counts  "), 1); break;
    case dsQCBatteryCounts: counts(QStringLiteral("Getting Battery Counts"), QStringLiteral(" Battery Counts "), 2); break;
    case dsQCTempCounts: counts(QStringLiteral("Getting Temperature Counts"), QStringLiteral("  Temp Counts  "), 4); break;
    case dsQCAlarmTime:
        F.QCAlarmTime = 0;
        if (F.InstrumentType == 10 && q->GXMode()) {
            Frame.Memo(QStringLiteral("Getting Fer Time in Alarm"));
            Frame.LCD(QStringLiteral("    Getting     "), QStringLiteral("  Alarm Time   "));
            if (!Context.Interrupted())
                q->ReadEEPage(9);
        } else {
            Context.Arm(dsQCBumpGas);
        }
        break;
    case dsQCAlarmTimeRead: Context.Arm(dsQCBumpGas); break;
    case dsQCBumpGas:
        Frame.Memo(QStringLiteral("Pumping Gas"));
        dock->SetPump(100, 1);
        F.QCPumpDeadline = Deadline(O2() ? o.QCO2GasTime : o.QCGasTime);
        Frame.ui()->stbAction->SetPanelRaised(0, true);
        F.QCRetryCount = 0;
        if (!Context.Interrupted())
            Frame.tmr_PumpingGas.start(platform::Ms(qcdelays::Second));
        break;
    case dsQCStartPurge:
        Frame.Status(QStringLiteral("Pumping Fresh Air"));
        Frame.Memo(QStringLiteral("Pumping Fresh Air"));
        dock->SetPump(100, 0);
        F.QCPumpDeadline = Deadline(O2() ? O2PurgeSeconds : PurgeSeconds);
        Context.Store(dsQCPurging);
        if (!Context.Interrupted())
            Frame.tmr_PumpFreshAir.start(platform::Ms(qcdelays::Second));
        break;
    default: break;
    }
}

// --- gas readings ---------------------------------------------------------------------------

void TQCMode::Quilant1GotGasReading(int Reading)
{
    switch (Frame.F.DockStep) {
    case dsQCFreshAirCheck: FreshAirReading(Reading); break;
    case dsQCBumpGas: BumpReading(Reading); break;
    default: break;  // a reading outside the two gas phases is not QC's
    }
}

void TQCMode::FreshAirReading(int Reading)
{
    TFrameState& F = Frame.F;
    const TGlobalOptions& o = Frame.Options();
    const bool o2 = O2();
    const int goal = FreshAirGoal(o2, Frame.NorvaleDock1()->TestRecord()->GasValue);
    Blink(FreshAirColour);
    const int left = SecondsLeft(F.QCCheckDeadline);
    Panel0(QStringLiteral("Gas Reading: %1 (Goal: %2) %3 sec(s)").arg(Gas(Reading), Gas(goal)).arg(left));
    if (QDateTime::currentDateTime() > F.QCCheckDeadline) {
        Frame.Memo(QStringLiteral("ERROR:  Gas Reading (%1) Never met acceptable limit (%2)").arg(Gas(Reading), Gas(goal)));
        EndBlink();
        Fail(QStringLiteral("   QC Purge     "), FailedLine);
        Frame.ArmStep(dsRemoveInstrument);
        return;
    }
    if (FreshAirMet(o2, Reading, goal)) {
        F.QCPurgeSeconds = SecondsPassed(o2 ? o.QCO2PurgeTime : o.QCPurgeTime, F.QCCheckDeadline);
        Frame.Memo(QStringLiteral("QC Gas Reading: %1 (Goal: %2)").arg(Gas(Reading), Gas(goal)));
        Frame.Memo(QStringLiteral("QC Purge Time: %1 sec(s)").arg(F.QCPurgeSeconds));
        EndBlink();
        Frame.ArmStep(dsQCSensorCounts);
        return;
    }
    RequestGas();
}

void TQCMode::BumpReading(int Reading)
{
    TFrameState& F = Frame.F;
    const TGlobalOptions& o = Frame.Options();
    const uint64_t epoch = Frame.StepQueue().SessionEpoch();
    F.QCGasReading = Reading;
    const int left = SecondsLeft(F.QCPumpDeadline);
    BumpLcd(left);
    if (Frame.StepQueue().SessionEpoch() != epoch || F.DockStep != dsQCBumpGas)
        return;  // the session ended while the dock took the LCD lines
    Blink(GasColour);
    const TDockTestRecord& record = *Frame.NorvaleDock1()->TestRecord();
    const TRange range = BumpRange(F.TestSensorCode, record.GasValue, GetDockCalGasCont(*Frame.NorvaleDock1()->Config(), 0));
    Panel0(QStringLiteral("%1 (Goal: %2 / %3) %4 sec(s)").arg(Gas(Reading), Gas(range.Upper), Gas(range.Lower)).arg(left));

    const int passed = SecondsPassed(O2() ? o.QCO2GasTime : o.QCGasTime, F.QCPumpDeadline);
    if (F.SensorCode == 0) {
        if (F.QCT90Seconds == 0 && Reading <= range.Upper)
            F.QCT90Seconds = passed;
        if (F.QCTimeTo195 == 0 && Reading <= O2Mark195)
            F.QCTimeTo195 = passed;
    } else if (F.QCT90Seconds == 0 && Reading >= range.Lower) {
        F.QCT90Seconds = passed;
    }

    if (QDateTime::currentDateTime() < F.QCPumpDeadline) {
        RequestGas();
        return;
    }
    const QString rangeLine = QStringLiteral("QC Bump Range - Max: %1 Min:%2").arg(Gas(range.Upper), Gas(range.Lower));
    if (range.Contains(Reading)) {
        Frame.Memo(rangeLine);
        Frame.Memo(QStringLiteral("QC Bump Test Reading: %1 (PASSED)").arg(Gas(Reading)));
        Frame.Memo(QStringLiteral("QC T90: %1 sec(s)").arg(F.QCT90Seconds));
        if (ShopOrQC(Frame.RunMode()) && F.SensorCode == 0)
            Frame.Memo(QStringLiteral("QC Time to 19.5%: %1 sec(s)").arg(F.QCTimeTo195));
        EndBlink();
        Frame.ArmStep(dsQCStartPurge);
        return;
    }
    if (F.QCRetryCount < OutOfRangeRetries) {
        F.QCRetryCount += 1;
        Panel0(QStringLiteral("Getting Gas Reading (Retry: %1)").arg(F.QCRetryCount));
        RequestGas();
        return;
    }
    Frame.Memo(QStringLiteral("QC Bump Test Reading: %1 (FAILED)!!!").arg(Gas(Reading)));
    Frame.Memo(rangeLine);
    Fail(QStringLiteral("  QC Bump Test   "), QStringLiteral("   Failed!!!!    "));
    EndBlink();
    Frame.ArmStep(dsQCStartPurge);
}

void TQCMode::Quilant1ErrorReadingGas()
{
    TFrameState& F = Frame.F;
    Panel0(GasRetryText);
    if (F.DockStep == dsQCFreshAirCheck) {
        if (QDateTime::currentDateTime() <= F.QCCheckDeadline) {
            ReadGasLater();
            return;
        }
        Frame.Memo(QStringLiteral("ERROR: Timeout Reached before Gas Reading Returned!!!!!!!!!"));
        EndBlink();
        Fail(QStringLiteral("   QC Purge     "), FailedLine);
        Frame.ArmStep(dsRemoveInstrument);
    } else if (F.DockStep == dsQCBumpGas) {
        if (F.QCRetryCount < ErrorRetries) {
            F.QCRetryCount += 1;
            ReadGasLater();
            return;
        }
        Frame.Memo(QStringLiteral("ERROR: QC Bump Test Reading Timeout Reached - Test FAILED!!!"));
        Fail(QStringLiteral("  QC Bump Test   "), QStringLiteral("   Failed!!!!    "));
        EndBlink();
        Frame.ArmStep(dsQCStartPurge);
    }
}

// --- counts and the alarm time -------------------------------------------------------------

void TQCMode::Quilant1GotCounts(int Value)
{
    TFrameState& F = Frame.F;
    switch (F.DockStep) {
    case dsQCSensorCounts:
        F.QCSensorCounts = Value;
        Frame.Memo(QStringLiteral("Sensor Counts = %1").arg(Value));
        Frame.ArmStep(dsQCBatteryCounts);
        break;
    case dsQCBatteryCounts:
        F.QCBatteryCounts = Value;
        Frame.Memo(QStringLiteral("Battery Counts = %1").arg(Value));
        Frame.ArmStep(dsQCTempCounts);
        break;
    case dsQCTempCounts:
        F.QCTempCounts = Value;
        Frame.Memo(QStringLiteral("Temperature Counts = %1").arg(Value));
        Frame.ArmStep(dsQCAlarmTime);
        break;
    default: break;
    }
}

void TQCMode::Quilant1ErrorReadingCounts()
{
    QString which;
    switch (Frame.F.DockStep) {
    case dsQCSensorCounts: which = QStringLiteral("Sensor"); break;
    case dsQCBatteryCounts: which = QStringLiteral("Battery"); break;
    case dsQCTempCounts: which = QStringLiteral("Temperature"); break;
    default: return;
    }
    Panel0(QStringLiteral("ERROR: Getting QC Counts"));
    Frame.Memo(QStringLiteral("ERROR: Timeout Reached before QC %1 Counts Returned!!!!!!!!!").arg(which));
    Fail(QStringLiteral("  Get Counts "), FailedLine);
    Frame.ArmStep(dsQCStartPurge);
}

void TQCMode::Quilant1GotAlmTime(uint32_t Seconds)
{
    if (Frame.F.DockStep != dsQCAlarmTime)
        return;
    Frame.F.QCAlarmTime = Seconds;
    Frame.Memo(QStringLiteral("Time in Alarm (secs) = %1").arg(Seconds));
    Frame.ArmStep(dsQCAlarmTimeRead);
}

void TQCMode::Quilant1ErrorRcvAlmTime()
{
    if (Frame.F.DockStep != dsQCAlarmTime)
        return;
    Frame.Memo(QStringLiteral("ERROR: Getting Fer Time in Alarm!!!!!!!!!"));
    Frame.F.QCFailed = 1;  // the LCD lines keep their last texts
    Frame.ArmStep(dsQCStartPurge);
}

void TQCMode::Quilant1TimeOut()
{
    switch (Frame.F.DockStep) {
    case dsQCFreshAirCheck:
    case dsQCBumpGas: Quilant1ErrorReadingGas(); break;
    case dsQCSensorCounts:
    case dsQCBatteryCounts:
    case dsQCTempCounts: Quilant1ErrorReadingCounts(); break;
    case dsQCAlarmTime: Quilant1ErrorRcvAlmTime(); break;
    default: break;
    }
}

// --- timers ------------------------------------------------------------------------------------

void TQCMode::tmr_PumpingGasTimer()
{
    TFrameState& F = Frame.F;
    QTimer& timer = Frame.tmr_PumpingGas;
    Detach(PumpingGasLink);
    if (timer.isActive() && F.DockStep != dsQCBumpGas)
        timer.stop();  // the session left the bump phase before its first tick
    if (timer.isActive()) {
        const uint64_t epoch = Frame.StepQueue().SessionEpoch();
        Blink(FreshAirColour);
        const int left = SecondsLeft(F.QCPumpDeadline);
        Panel0(QStringLiteral("Pumping Gas:  %1 sec(s) remaining...").arg(left));
        BumpLcd(left);
        timer.stop();
        if (Frame.StepQueue().SessionEpoch() == epoch && F.DockStep == dsQCBumpGas) {
            Frame.StoreStep(dsQCBumpGas);
            F.QCT90Seconds = 0;
            F.QCTimeTo195 = 0;
            RequestGas();
        }
    }
    Attach(timer, PumpingGasLink, &TQCMode::tmr_PumpingGasTimer);
}

void TQCMode::tmr_PumpFreshAirTimer()
{
    TFrameState& F = Frame.F;
    QTimer& timer = Frame.tmr_PumpFreshAir;
    Detach(FreshAirLink);
    if (timer.isActive() && F.DockStep != dsQCPurging)
        timer.stop();  // the session ended during the purge
    if (timer.isActive()) {
        const uint64_t epoch = Frame.StepQueue().SessionEpoch();
        const int left = SecondsLeft(F.QCPumpDeadline);
        Panel0(QStringLiteral("Pumping Fresh Air:  %1 sec(s) remaining...").arg(left));
        Frame.LCD(QStringLiteral("  Fresh Air  "), QString(7, QLatin1Char(' ')) + QString::number(left) +
                                                     QStringLiteral(" sec(s)"));
        const bool sameSession = Frame.StepQueue().SessionEpoch() == epoch && F.DockStep == dsQCPurging;
        if (!sameSession) {
            timer.stop();
        } else if (QDateTime::currentDateTime() > F.QCPumpDeadline) {
            timer.stop();
            if (F.QCFailed == 0)
                F.QCPassedArrival = Frame.StepQueue().Arrivals();
            Frame.ArmStep(dsRemoveInstrument);
        }
    }
    Attach(timer, FreshAirLink, &TQCMode::tmr_PumpFreshAirTimer);
}
