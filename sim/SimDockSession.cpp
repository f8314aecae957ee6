/*
 * Drives a scripted docking session on top of the simulated dock. It hooks the dock's
 * before-command, after-command and host-arrival callbacks, and it turns instrument arrival, link,
 * test and release into timed event frames. It can also inject busy answers and armed faults.
 * Timed frames go through a single-shot timer that drains a queue of pending actions, each waiting
 * its own delay after the previous one ran, and CancelQueue drops them whenever a new phase
 * begins. A test plays the current SimTestScript's steps as state, reading and span-cause frames,
 * then stores the record built by SimTestRecord::Wire before it sends the result.
 */
#include "sim/SimDockSession.h"

#include "sim/SimDock.h"
#include "sim/SimQuilant.h"

#include <QDateTime>

#include <algorithm>

namespace sim {

namespace {

// Writes big-endian into a buffer that must already be long enough; unlike the config image's Put,
// it never grows the buffer.
void PutBig(QByteArray& Buf, int Offset, uint32_t V, int Width)
{
    for (int k = Width - 1; k >= 0; --k, V >>= 8)
        Buf[Offset + k] = char(V & 0xFF);
}

// Reads Width bytes least significant first, the order the instrument pages use: bytes 0x10 0x27
// give 10000. RecordOfThisTest checks the page lengths before it calls this.
uint32_t Little(const QByteArray& Page, int Offset, int Width)
{
    uint32_t v = 0;
    for (int k = Width - 1; k >= 0; --k)
        v = v << 8 | uint8_t(Page[Offset + k]);
    return v;
}

}  // namespace

// Seconds of the day take bits 0-16 (at most 86399, below 2^17), the day bits 17-21, the month
// bits 22-25, and years since 1990 bits 26 and up. For example, 12:30:45 gives 45045 in the low
// bits, and day 15 adds 15 << 17.
uint32_t PackDockTime(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    return uint32_t(Hour * 3600 + Minute * 60 + Second) | uint32_t(Day) << 17 | uint32_t(Month) << 22 |
           uint32_t(Year - 1990) << 26;
}

// Each field goes out big-endian at a fixed offset in the 34-byte buffer. The signed spans and the
// response are cast to 16 bits first, so -1 goes out as 0xFFFF.
QByteArray SimTestRecord::Wire() const
{
    // A field of n bytes at record offset o lies at wire bytes 34 - o - n to 33 - o.
    QByteArray w(34, '\0');
    PutBig(w, 0, SerialNumber, 4);
    PutBig(w, 4, DateTime, 4);
    PutBig(w, 8, FirmwareVersion, 2);
    PutBig(w, 10, STEL, 2);
    PutBig(w, 12, TWA, 2);
    PutBig(w, 14, AlarmLevel2, 2);
    PutBig(w, 16, AlarmLevel1, 2);
    w[18] = char(InstrumentType);
    w[19] = char(SensorCode);
    PutBig(w, 20, BatteryOrLifetime, 2);
    w[22] = char(PassFail);
    w[23] = char(Flags);
    PutBig(w, 24, uint16_t(OldSpan), 2);
    PutBig(w, 26, GasValue, 2);
    PutBig(w, 28, uint16_t(PossibleSpan), 2);
    PutBig(w, 30, uint16_t(BumpResponse), 2);
    w[32] = char(BumpTime);
    w[33] = char(T63);
    return w;
}

// --- ready-made scripts ------------------------------------------------------------

namespace {

using S = SimScriptStep;
using namespace dockstate;

// The dock reads the instrument and tests its alarms and zero.
std::vector<SimScriptStep> OpeningSteps()
{
    return {S::StateChange(Cmd_Enq),      S::StateChange(Cmd_Who),     S::StateChange(Cmd_Ver),
            S::StateChange(Cmd_BatVoltage), S::StateChange(Cmd_UnitEE), S::StateChange(Cmd_SensorEE),
            S::StateChange(Cmd_Alm),      S::StateChange(Cmd_AlmTest), S::StateChange(Cmd_Vib),
            S::StateChange(Cmd_CheckZero), S::Reading(0),              S::StateChange(Cmd_Zero),
            S::StateChange(Cmd_Zeroing)};
}

std::vector<SimScriptStep> BumpSteps(int16_t Response)
{
    // A reading of 120 is sent while the dock waits for gas, then the given response once it is
    // bumping. Each bump script stores that same response in its record.
    return {S::StateChange(Cmd_WaitForGas), S::Reading(120),      S::StateChange(Cmd_BumpStart),
            S::StateChange(Cmd_Bumping),    S::Reading(Response)};
}

std::vector<SimScriptStep> ClosingSteps()
{
    return {S::StateChange(Cmd_Purge), S::Reading(30), S::StateChange(Cmd_Stb)};
}

void Append(std::vector<SimScriptStep>& To, const std::vector<SimScriptStep>& More)
{
    To.insert(To.end(), More.begin(), More.end());
}

SimTestRecord CoRecord()
{
    SimTestRecord r;
    r.GasValue = 1000;      // 100.0 ppm
    r.OldSpan = 1000;
    r.PossibleSpan = 2500;
    return r;
}

}  // namespace

// The response of 980 against the record's gas value of 1000 passes, so the Bump and Global bits
// are set and the calibration date is updated.
SimTestScript BumpPassScript()
{
    SimTestScript s;
    s.Name = QStringLiteral("bump pass");
    s.Steps = OpeningSteps();
    Append(s.Steps, BumpSteps(980));
    s.Steps.push_back(S::StateChange(Cmd_UpdtFullCallDate));
    Append(s.Steps, ClosingSteps());
    s.Record = CoRecord();
    s.Record.BumpResponse = 980;
    s.Record.PassFail = passfail::Zero | passfail::Bump | passfail::Visual | passfail::Vibrator |
                        passfail::Audio | passfail::Global;
    return s;
}

SimTestScript CalibrationPassScript()
{
    SimTestScript s;
    s.Name = QStringLiteral("calibration pass");
    s.Steps = OpeningSteps();
    // The span-cause frame goes out before the span state. Readings 640 and then 995 follow, and
    // the sensor page is read and written back before the full calibration date is updated.
    Append(s.Steps, {S::Cause(spancause::Span_CalFlag), S::StateChange(Cmd_Span),
                     S::StateChange(Cmd_WaitForGas), S::Reading(640), S::StateChange(Cmd_Spanning),
                     S::Reading(995), S::StateChange(Cmd_SensorEE_2), S::StateChange(Cmd_WSensorEE),
                     S::StateChange(Cmd_UpdtFullCallDate)});
    Append(s.Steps, ClosingSteps());
    s.Record = CoRecord();
    s.Record.BumpResponse = 0;
    s.Record.OldSpan = 1180;
    s.Record.PassFail = passfail::SpannedAndPassed | passfail::Zero | passfail::Visual |
                        passfail::Vibrator | passfail::Audio | passfail::Global;
    return s;
}

SimTestScript FailedBumpScript()
{
    SimTestScript s;
    s.Name = QStringLiteral("failed bump");
    s.Steps = OpeningSteps();
    // Follows the same path as a pass, but with response 310 and no date update; the record lacks
    // the Bump and Global bits.
    Append(s.Steps, BumpSteps(310));
    Append(s.Steps, ClosingSteps());
    s.Record = CoRecord();
    s.Record.BumpResponse = 310;
    s.Record.PassFail = passfail::Zero | passfail::Visual | passfail::Vibrator | passfail::Audio;
    return s;
}

SimTestScript AbortedScript(uint8_t Result)
{
    SimTestScript s;
    s.Name = QStringLiteral("aborted (%1)").arg(Result);
    // Stops at waiting for gas and reports Result without storing a record, so the dock keeps
    // whatever test record it already held.
    s.Steps = {S::StateChange(Cmd_Enq), S::StateChange(Cmd_Who), S::StateChange(Cmd_WaitForGas)};
    s.Result = Result;
    s.StoresRecord = false;
    return s;
}

QString FaultName(SessionFault Fault)
{
    switch (Fault) {
    case SessionFault::RefuseTest: return QStringLiteral("refused TST");
    case SessionFault::DropTestRecord: return QStringLiteral("unanswered GTR");
    case SessionFault::RefuseTestRecord: return QStringLiteral("refused GTR");
    case SessionFault::FailToConnect: return QStringLiteral("failed to connect");
    case SessionFault::SilentTest: return QStringLiteral("test never runs");
    case SessionFault::NoRelease: return QStringLiteral("instrument not released");
    }
    // A value outside the enumerators falls through to an empty name.
    return QString();
}

// --- the session -------------------------------------------------------------------

SimDockSession::SimDockSession(SimNorvaleDock& TheDock, QObject* Parent)
    : QObject(Parent), Dock(&TheDock), FScript(BumpPassScript()), OutboxTimer(this)
{
    OutboxTimer.setSingleShot(true);
    connect(&OutboxTimer, &QTimer::timeout, this, &SimDockSession::RunQueue);
    // These callbacks capture this, which is why the destructor clears them again.
    TheDock.BeforeCommand = [this](const QByteArray& Command) { return Before(Command); };
    TheDock.AfterCommand = [this](const QByteArray& Command) { After(Command); };
    TheDock.HostArrived = [this] { HostArrived(); };
}

SimDockSession::~SimDockSession()
{
    if (Dock) {
        Dock->BeforeCommand = nullptr;
        Dock->AfterCommand = nullptr;
        Dock->HostArrived = nullptr;
    }
}

void SimDockSession::SetInstrument(SimQuilant* Instrument)
{
    // Kept even with no dock, because RecordOfThisTest reads this instrument's pages.
    Quilant = Instrument;
    if (!Dock)
        return;
    if (Instrument) {
        Instrument->Endpoint().SetFraming(SimInstrumentEndpoint::Framing::None);
        Dock->AttachInstrument(&Instrument->Endpoint());
    } else {
        Dock->AttachInstrument(nullptr);
    }
}

void SimDockSession::Send(char Code, const QByteArray& Data)
{
    if (!Dock)
        return;
    // Every frame is logged in Events before it is sent; ArriveInstrument clears that log for each
    // visit.
    Events << SimNorvaleDock::EventFrame(Code, Data);
    Dock->SendEvent(Code, Data);
}

void SimDockSession::Queue(int DelayMs, std::function<void()> Action)
{
    // Negative delays become 0. The timer starts here only for the first entry of an idle queue;
    // any later entry waits until RunQueue starts it after the one before.
    Outbox.push_back({std::max(0, DelayMs), std::move(Action)});
    if (!OutboxTimer.isActive() && Outbox.size() == 1)
        OutboxTimer.start(Outbox.front().DelayMs);
}

void SimDockSession::RunQueue()
{
    if (Outbox.empty())
        return;
    // The entry is removed before it runs, so an action that calls CancelQueue or Queue deals only
    // with the entries after it.
    Pending next = std::move(Outbox.front());
    Outbox.pop_front();
    if (next.Action)
        next.Action();
    // An action that queued into an emptied queue has already started the timer through Queue, so
    // that timer is left running as it is.
    if (!Outbox.empty() && !OutboxTimer.isActive())
        OutboxTimer.start(Outbox.front().DelayMs);
}

void SimDockSession::CancelQueue()
{
    OutboxTimer.stop();
    Outbox.clear();
}

bool SimDockSession::IsLinked() const
{
    return FState == SimSessionState::Linked || FState == SimSessionState::Testing ||
           FState == SimSessionState::Tested;
}

void SimDockSession::ArriveInstrument()
{
    if (!Dock)
        return;
    // Frames still pending from an earlier visit are dropped. The per-visit logs are reset, while
    // FArrivals keeps counting visits.
    CancelQueue();
    ++FArrivals;
    SessionLog.clear();
    Events.clear();
    FState = SimSessionState::InRange;
    // Reports sent while no host is connected would be lost: a dock holding
    // an instrument reports it to the host that connects.
    Unheard = Dock->HostListening && !Dock->HostListening();
    if (!Unheard)
        Announce();
}

void SimDockSession::HostArrived()
{
    // Only a report that went unheard is repeated. In Testing and the later states the flag is
    // simply cleared.
    if (!Unheard)
        return;
    Unheard = false;
    if (FState == SimSessionState::InRange) {
        Announce();
    } else if (FState == SimSessionState::Linked) {
        // Its link report went to no host: in range, then linked again.
        Send('4');
        Queue(platform::Ms(ConnectDelay), [this] {
            if (FState == SimSessionState::Linked)
                Send('1');
        });
    }
}

void SimDockSession::Announce()
{
    // Frame '4' reports the instrument in range. After ConnectDelay, '1' reports the link; '6' is
    // sent instead if the instrument was detached in the meantime or a FailToConnect fault is
    // armed.
    Send('4');
    Queue(platform::Ms(ConnectDelay), [this] {
        // A host that left since the arrival's report does not hear this
        // one: the host that connects next hears the instrument again.
        if (Dock && Dock->HostListening && !Dock->HostListening())
            Unheard = true;
        if (Dock && Dock->Instrument() && !TakeFault(SessionFault::FailToConnect)) {
            FState = SimSessionState::Linked;
            Send('1');
            emit InstrumentLinked();
        } else {
            Send('6');
        }
    });
}

void SimDockSession::BreakLink()
{
    // Only a linked, testing or tested instrument can lose its link, and any queued test frames
    // are dropped along with it.
    if (!IsLinked())
        return;
    CancelQueue();
    FState = SimSessionState::InRange;
    Send('2');
}

void SimDockSession::RemoveInstrument(bool LinkLossFirst)
{
    if (FState == SimSessionState::Empty)
        return;
    CancelQueue();
    // Cleared so that a host connecting later is not told about an instrument that has already
    // gone.
    Unheard = false;
    // The link-loss frame '2' comes before the removal frame '5', and only when a link existed.
    if (LinkLossFirst && IsLinked())
        Send('2');
    FState = SimSessionState::Empty;
    Send('5');
    emit InstrumentRemoved();
}

void SimDockSession::BusyAnswers(int N)
{
    // The counted and timed busy modes replace each other: setting one clears the other.
    FBusyLeft = std::max(0, N);
    FBusyUntil = 0;
}

void SimDockSession::BusyFor(int Ms)
{
    FBusyLeft = 0;
    FBusyUntil = QDateTime::currentMSecsSinceEpoch() + std::max(0, Ms);
}

// Counts add up across calls, and a total at or below zero never fires.
void SimDockSession::ArmFault(SessionFault Fault, int Count) { Armed[Fault] += Count; }

int SimDockSession::FaultsApplied(SessionFault Fault) const
{
    auto it = Applied.find(Fault);
    return it == Applied.end() ? 0 : it->second;
}

bool SimDockSession::TakeFault(SessionFault Fault)
{
    auto it = Armed.find(Fault);
    if (it == Armed.end() || it->second <= 0)
        return false;
    // Each take uses up one armed count, and the entry is erased at zero. Applied records how
    // often each fault actually fired.
    if (--it->second == 0)
        Armed.erase(it);
    ++Applied[Fault];
    return true;
}

void SimDockSession::WhenCommand(const QByteArray& Prefix, std::function<void()> Action, int Times)
{
    // Before decrements Times before it checks, so a Times of 0 or 1 both fire exactly once.
    Triggers.push_back({Prefix, std::move(Action), Times});
}

QString SimDockSession::ShortName(const QByteArray& Command)
{
    const QByteArray name = Command.left(3);
    QString text = QString::fromLatin1(name);
    // LCD and RLC keep their fourth byte as a character, while TST shows it as a number: TST with
    // byte 0 becomes "TST0".
    if (Command.size() >= 4 && (name == "LCD" || name == "RLC"))
        text += QLatin1Char(Command[3]);
    else if (Command.size() >= 4 && name == "TST")
        text += QString::number(uint8_t(Command[3]));
    return text;
}

QStringList SimDockSession::SessionCommands() const
{
    QStringList out;
    for (const QByteArray& c : SessionLog)
        out << ShortName(c);
    return out;
}

bool SimDockSession::Before(const QByteArray& Command)
{
    // Commands are logged only after an instrument has arrived at least once.
    if (FArrivals > 0)
        SessionLog << Command;
    // Actions a test tied to this command run first (they may remove the
    // instrument before the dock answers).
    std::vector<std::function<void()>> due;
    // Due actions are collected first and run after the loop, so an action that changes Triggers
    // does not disturb this iteration.
    for (auto it = Triggers.begin(); it != Triggers.end();) {
        if (Command.startsWith(it->Prefix)) {
            due.push_back(it->Action);
            if (--it->Times <= 0) {
                it = Triggers.erase(it);
                continue;
            }
        }
        ++it;
    }
    for (auto& action : due)
        if (action)
            action();
    if (!Dock)
        return true;

    const QByteArray name = Command.left(3);
    // Status polls always get the dock's own answer (false is returned), and the session only sets
    // Busy for them. Busy stays on while counted answers remain, then while the time window lasts.
    // It is cleared only if the session set it itself, so a Busy set elsewhere is left alone.
    if (name == "GST" || name == "SLV") {
        if (FBusyLeft > 0) {
            --FBusyLeft;
            ++FBusyGiven;
            Dock->Busy = FBusySet = true;
        } else if (QDateTime::currentMSecsSinceEpoch() < FBusyUntil) {
            ++FBusyGiven;
            Dock->Busy = FBusySet = true;
        } else if (FBusySet) {
            Dock->Busy = FBusySet = false;
        }
        return false;
    }
    // A true return suppresses the dock's own answer: refuse sends a NAK in its place, and a
    // dropped GTR gets no answer at all.
    auto refuse = [this] {
        if (Dock->SendControl)
            Dock->SendControl("NAK");
        return true;
    };
    if (name == "TST" && TakeFault(SessionFault::RefuseTest))
        return refuse();
    // A drop is taken before a refusal, so with one of each armed, the first GTR goes unanswered
    // and the next one is refused.
    if (name == "GTR") {
        if (TakeFault(SessionFault::DropTestRecord))
            return true;
        if (TakeFault(SessionFault::RefuseTestRecord))
            return refuse();
    }
    return false;
}

void SimDockSession::After(const QByteArray& Command)
{
    if (!Dock)
        return;
    const QByteArray name = Command.left(3);
    // This runs after the dock has answered. TST code 0 starts a test from Linked or Tested, so an
    // instrument can be tested again; codes 1 and 2 release it from any linked state, including
    // during a running test. SilentTest and NoRelease each swallow one such command.
    if (name == "TST" && Command.size() >= 4) {
        const uint8_t code = uint8_t(Command[3]);
        if (code == 0 && (FState == SimSessionState::Linked || FState == SimSessionState::Tested)) {
            if (!TakeFault(SessionFault::SilentTest))
                StartTest();
        } else if ((code == 1 || code == 2) && IsLinked()) {
            if (!TakeFault(SessionFault::NoRelease))
                Release();
        }
        return;
    }
}

void SimDockSession::StartTest()
{
    CancelQueue();
    FState = SimSessionState::Testing;
    ++FTestsRun;
    // The whole test timeline is queued at once. A pause is an empty entry whose delay holds back
    // everything after it, and every other step follows the one before it after EventGap.
    for (const SimScriptStep& step : FScript.Steps) {
        switch (step.What) {
        case SimScriptStep::Kind::Pause:
            Queue(step.Value, nullptr);
            break;
        case SimScriptStep::Kind::State:
            Queue(platform::Ms(EventGap), [this, v = step.Value] { Send('7', QByteArray(1, char(v))); });
            break;
        case SimScriptStep::Kind::GasReading:
            Queue(platform::Ms(EventGap), [this, v = step.Value] {
                QByteArray data(2, '\0');
                // Readings are signed 16-bit values: -5 goes out as 0xFF 0xFB.
                PutBig(data, 0, uint16_t(int16_t(v)), 2);
                Send('9', data);
            });
            break;
        case SimScriptStep::Kind::SpanCause:
            Queue(platform::Ms(EventGap), [this, v = step.Value] { Send('B', QByteArray(1, char(v))); });
            break;
        }
    }
    // FinishTest runs last, one EventGap after the final step.
    Queue(platform::Ms(EventGap), [this] { FinishTest(); });
}

void SimDockSession::FinishTest()
{
    // The record is in place before the result goes out, so that a "GTR"
    // sent on the result reads this test.
    if (FScript.StoresRecord)
        KeepRecord(RecordOfThisTest());
    FState = SimSessionState::Tested;
    Send('3', QByteArray(1, char(FScript.Result)));
    emit TestEnded(FScript.Result);
}

void SimDockSession::Release()
{
    // Cancelling here drops any unsent test frames and the pending FinishTest, so a release during
    // a test sends no result.
    CancelQueue();
    Queue(platform::Ms(ReleaseDelay), [this] { Send('7', QByteArray(1, char(dockstate::Cmd_Disc))); });
    Queue(platform::Ms(EventGap), [this] {
        FState = SimSessionState::Released;
        ++FReleases;
        Send('2');
        emit InstrumentReleased();
    });
}

QByteArray SimDockSession::RecordOfThisTest() const
{
    // The script's values are the base. The identity and alarm fields are replaced from the
    // instrument's unit and sensor pages when the script asks for it and both pages hold at least
    // 64 bytes.
    SimTestRecord r = FScript.Record;
    if (FScript.IdentityFromInstrument && Quilant && Quilant->UnitPage.size() >= 64 &&
        Quilant->SensorPage.size() >= 64) {
        const QByteArray& unit = Quilant->UnitPage;
        const QByteArray& sensor = Quilant->SensorPage;
        r.InstrumentType = uint8_t(unit[0]);
        r.FirmwareVersion = uint16_t(Little(unit, 2, 2));
        r.SerialNumber = Little(unit, 22, 4);
        r.SensorCode = uint8_t(unit[34]);
        r.AlarmLevel1 = uint16_t(Little(sensor, 2, 2));
        r.AlarmLevel2 = uint16_t(Little(sensor, 4, 2));
        r.TWA = uint16_t(Little(sensor, 6, 2));
        r.STEL = uint16_t(Little(sensor, 8, 2));
    }
    // A script record with DateTime 0 is stamped with the dock's clock at the moment the test
    // finishes.
    if (r.DateTime == 0 && Dock) {
        const QDateTime c = Dock->Clock();
        r.DateTime = PackDockTime(c.date().year(), c.date().month(), c.date().day(), c.time().hour(),
                                  c.time().minute(), c.time().second());
    }
    return r.Wire();
}

void SimDockSession::KeepRecord(const QByteArray& Wire)
{
    // The same wire bytes become the session's last record, the dock's current test record, and a
    // new stored record.
    FLastRecord = Wire;
    Dock->TestRecord = Wire;
    Dock->AddStoredRecord(Wire);
}

}  // namespace sim
