// The dock's side of a docking session on a bare simulated dock: arrival,
// the test script after "TST" 0, the record "GTR" answers and the dock
// stores, the release after "TST" 1/2, removal, a busy start-up and the
// session faults, pinned as literal wire bytes.

#include "links/DeviceTime.h"
#include "links/DockTestRecord.h"
#include "platform/Delays.h"
#include "platform/Wait.h"
#include "sim/SimDock.h"
#include "sim/SimDockSession.h"
#include "sim/SimQuilant.h"

#include <gtest/gtest.h>

#include "SimSessionTesting.h"

using sim::SessionFault;
using sim::SimScriptStep;
using sim::SimSessionState;
namespace ds = sim::dockstate;

namespace {

QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray out;
    for (int v : Values)
        out += char(v);
    return out;
}

// "TST" is followed by the raw code byte, so Tst(0) ends in a zero byte, not the digit '0';
// ShortName shows it as "TST0".
QByteArray Tst(int Code) { return QByteArray("TST") + char(Code); }

// A record whose every field differs, and its 34 wire bytes.
sim::SimTestRecord LiteralRecord()
{
    // Every field differs, so a field written at the wrong offset or in the wrong order changes
    // the byte comparison with LiteralWire.
    sim::SimTestRecord r;
    r.T63 = 0x21;
    r.BumpTime = 45;
    r.BumpResponse = 980;
    r.PossibleSpan = -2;
    r.GasValue = 1000;
    r.OldSpan = 0x0456;
    r.Flags = 0x80;
    r.PassFail = 0xFC;
    r.BatteryOrLifetime = 39;
    r.SensorCode = 1;
    r.InstrumentType = 9;
    r.AlarmLevel1 = 350;
    r.AlarmLevel2 = 2000;
    r.TWA = 250;
    r.STEL = 1000;
    r.FirmwareVersion = 95;
    r.DateTime = 0x4D62B0F0;  // 2009-05-17 12:34:56
    r.SerialNumber = 123456;
    return r;
}

// Counts the emissions of a signal while it lives.
struct Count {
    // N counts emissions. Values holds every argument of every emission as an int, in order.
    int N = 0;
    QList<int> Values;
    // Guard is the connection's context object. The lambda is disconnected when the Count is
    // destroyed, so a later emission never reaches a dangling this.
    QObject Guard;
    template <class Signal>
    Count(sim::SimDockSession& S, Signal Sig)
    {
        // The fold expression appends each argument. For a signal with no arguments only N
        // changes.
        QObject::connect(&S, Sig, &Guard, [this](auto... V) {
            ++N;
            if constexpr (sizeof...(V) > 0)
                (Values << ... << int(V));
        });
    }
    int count() const { return N; }
};

// These are the 34 bytes LiteralRecord must produce. The host decoder is fed the same bytes, so
// encoder and decoder are checked against one table.
const QByteArray LiteralWire = Bytes({0x00, 0x01, 0xE2, 0x40, 0x4D, 0x62, 0xB0, 0xF0, 0x00, 0x5F, 0x03, 0xE8,
                                      0x00, 0xFA, 0x07, 0xD0, 0x01, 0x5E, 0x09, 0x01, 0x00, 0x27, 0xFC, 0x80,
                                      0x04, 0x56, 0x03, 0xE8, 0xFF, 0xFE, 0x03, 0xD4, 0x2D, 0x21});

class DockSessionTest : public ::testing::Test {
protected:
    // Control keeps every control frame as its own entry; UserData keeps every user-data delivery.
    void SetUp() override
    {
        Dock.SendControl = [this](const QByteArray& B) { Control << B; };
        Dock.SendUserData = [this](const QByteArray& B) { UserData << B; };
    }

    bool WaitForControl(int Count, int Ms = 3000)
    {
        // Pumps the event loop until at least Count control frames have arrived. It returns false
        // if Ms runs out first.
        return platform::PumpUntil([&] { return Control.size() >= Count; }, Ms);
    }

    // An instrument arrives and its link comes up; the record of what the dock
    // sent starts afresh.
    void Link()
    {
        // Clearing before the arrival makes the check below see only the arrival's frames: "EVT4"
        // comes at once and "EVT1" once the instrument answers.
        Control.clear();
        Session.SetInstrument(&Quilant);
        Session.ArriveInstrument();
        ASSERT_TRUE(platform::PumpUntil([&] { return Session.State() == SimSessionState::Linked; }, 3000));
        ASSERT_EQ(Control, (QList<QByteArray>{"EVT4", "EVT1"}));
        // Cleared again, so callers count only the frames that come after the link.
        Control.clear();
    }

    // Runs Script to its result after "TST" 0.
    void RunTest(const sim::SimTestScript& Script)
    {
        Session.SetScript(Script);
        Dock.HostControl(Tst(0));
        // The wait is on the Tested state rather than a frame count, because scripts send
        // different numbers of events.
        ASSERT_TRUE(platform::PumpUntil([&] { return Session.State() == SimSessionState::Tested; }, 3000));
    }

    // Writes count, first and next as big-endian 16-bit words at offsets 22, 24 and 26. The "REE"
    // reply puts the image after the 3-byte "ACK", which is why checks read from 3 + 22.
    void SetRecordWords(int Count, int First, int Next)
    {
        auto put = [&](int Offset, int V) {
            Dock.ConfigImage[Offset] = char(V >> 8);
            Dock.ConfigImage[Offset + 1] = char(V & 0xFF);
        };
        put(22, Count);
        put(24, First);
        put(26, Next);
    }

    // Members are built in declaration order, so Delays exists before the dock and session and is
    // destroyed after them.
    sim_testing::ShortSessionDelays Delays;
    sim::SimNorvaleDock Dock;
    // Session is built on Dock, so Dock must be declared above it.
    sim::SimDockSession Session{Dock};
    sim::SimQuilant Quilant;
    QList<QByteArray> Control, UserData;
};

TEST(SimTestRecord, WireBytesAreTheFieldsInReverseOrderBigEndian)
{
    EXPECT_EQ(LiteralRecord().Wire(), LiteralWire);
    // The host's decoder reads the same fields back.
    const auto decoded = docktest::DecodeTestRecord(
        std::span(reinterpret_cast<const uint8_t*>(LiteralWire.constData()), size_t(LiteralWire.size())));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->SerialNumber, 123456u);
    EXPECT_EQ(decoded->PossibleSpan, -2);
    EXPECT_EQ(decoded->BumpResponse, 980);
    EXPECT_EQ(decoded->T63, 0x21);
    EXPECT_EQ(decoded->PassFail, 0xFC);
    // The packed time goes both ways: the host's unpacking gives the date in LiteralRecord's
    // comment, and PackDockTime gives the same packed word back.
    EXPECT_EQ(FromNorvaleTime(decoded->DateTime), DeviceWallClock(QDate(2009, 5, 17), QTime(12, 34, 56)));
    EXPECT_EQ(sim::PackDockTime(2009, 5, 17, 12, 34, 56), 0x4D62B0F0u);
}

TEST_F(DockSessionTest, ArrivalReportsInRangeAtOnceAndTheLinkWhenTheInstrumentAnswers)
{
    // Connected before the arrival, so it catches the InstrumentLinked emission.
    Count linked(Session, &sim::SimDockSession::InstrumentLinked);
    Session.SetInstrument(&Quilant);
    Session.ArriveInstrument();
    // "EVT4" is sent inside ArriveInstrument itself; "EVT1" needs the event loop to run.
    EXPECT_EQ(Control, QList<QByteArray>{"EVT4"});
    EXPECT_EQ(Session.State(), SimSessionState::InRange);
    ASSERT_TRUE(WaitForControl(2));
    EXPECT_EQ(Control, (QList<QByteArray>{"EVT4", "EVT1"}));
    EXPECT_EQ(Session.State(), SimSessionState::Linked);
    EXPECT_EQ(linked.count(), 1);
    EXPECT_EQ(Session.Arrivals(), 1);
}

TEST_F(DockSessionTest, ArrivalWithoutAnInstrumentOrWithTheFaultFailsToConnect)
{
    // With no instrument set, "EVT6" follows "EVT4" and the state stays InRange.
    Session.ArriveInstrument();  // nothing behind the dock
    ASSERT_TRUE(WaitForControl(2));
    EXPECT_EQ(Control, (QList<QByteArray>{"EVT4", "EVT6"}));
    EXPECT_EQ(Session.State(), SimSessionState::InRange);

    Control.clear();
    Session.SetInstrument(&Quilant);
    // The fault is armed for one arrival; the third arrival shows it used up.
    Session.ArmFault(SessionFault::FailToConnect, 1);
    Session.ArriveInstrument();
    ASSERT_TRUE(WaitForControl(2));
    EXPECT_EQ(Control, (QList<QByteArray>{"EVT4", "EVT6"}));
    EXPECT_EQ(Session.FaultsApplied(SessionFault::FailToConnect), 1);

    Control.clear();
    Session.ArriveInstrument();  // the fault is used up
    ASSERT_TRUE(WaitForControl(2));
    EXPECT_EQ(Control, (QList<QByteArray>{"EVT4", "EVT1"}));
}

TEST_F(DockSessionTest, TestScriptSendsItsEventsThenTheResultAndKeepsTheRecord)
{
    Link();
    // Record words 2/5/7. Keeping the record after "GTR" makes them 3/5/8: count and next each go
    // up by one.
    SetRecordWords(2, 5, 7);
    sim::SimTestScript script;
    // Each StateChange becomes "EVT7" and a state byte, and the reading becomes "EVT9" and -200 as
    // big-endian 0xFF38. The cause becomes "EVTB" and a cause byte. Wait sends nothing, and the
    // result becomes "EVT3" and a result byte.
    script.Steps = {SimScriptStep::StateChange(ds::Cmd_Bumping), SimScriptStep::Reading(-200),
                    SimScriptStep::Cause(sim::spancause::Span_FailedBump), SimScriptStep::Wait(5),
                    SimScriptStep::StateChange(ds::Cmd_Purge)};
    // With this false, the record is kept as given, so "GTR" answers LiteralWire exactly. The
    // identity test at the end shows what happens when the instrument's identity is used instead.
    script.IdentityFromInstrument = false;
    script.Record = LiteralRecord();
    Count ended(Session, &sim::SimDockSession::TestEnded);
    RunTest(script);

    const QList<QByteArray> expected{"ACK",
                                     Bytes({'E', 'V', 'T', '7', 0x0E}),
                                     Bytes({'E', 'V', 'T', '9', 0xFF, 0x38}),
                                     Bytes({'E', 'V', 'T', 'B', 0x01}),
                                     Bytes({'E', 'V', 'T', '7', 0x16}),
                                     Bytes({'E', 'V', 'T', '3', 0x00})};
    EXPECT_EQ(Control, expected);
    ASSERT_EQ(ended.count(), 1);
    // TestEnded carries the result, 0 here, matching the final "EVT3" 0x00.
    EXPECT_EQ(ended.Values.at(0), 0);
    EXPECT_EQ(Session.TestsRun(), 1);

    // "GTR" answers the record of this test; it is stored, and the record
    // words of the configuration count it.
    Control.clear();
    // The reply is "ACK" followed by the 34 record bytes, and this read is also what stores the
    // record.
    Dock.HostControl("GTR");
    EXPECT_EQ(Control, QList<QByteArray>{QByteArray("ACK") + LiteralWire});
    ASSERT_EQ(Dock.StoredRecords.size(), 1u);
    EXPECT_EQ(Dock.StoredRecords[0], LiteralWire);
    Control.clear();
    Dock.HostControl("REE");
    ASSERT_EQ(Control.size(), 1);
    EXPECT_EQ(Control[0].mid(3 + 22, 6), Bytes({0x00, 0x03, 0x00, 0x05, 0x00, 0x08}));

    // "STD" sends the stored record; "CLT" empties the memory.
    Dock.HostControl("STD");
    // Two frames: the "REE" reply and the acknowledgement of "STD". The record itself comes on the
    // user-data channel.
    ASSERT_TRUE(platform::PumpUntil([&] { return Control.size() >= 2; }, 3000));
    EXPECT_EQ(UserData, QList<QByteArray>{LiteralWire});
    Control.clear();
    // In the default clear mode the whole memory empties, whatever the value. Count drops to 0 and
    // first takes next, 8, so the next record goes where it would have gone.
    Dock.HostControl(Bytes({'C', 'L', 'T', 0x00, 0x01}));
    Dock.HostControl("REE");
    ASSERT_EQ(Control.size(), 2);
    EXPECT_EQ(Control[1].mid(3 + 22, 6), Bytes({0x00, 0x00, 0x00, 0x08, 0x00, 0x08}));
    EXPECT_TRUE(Dock.StoredRecords.empty());
}

TEST_F(DockSessionTest, ReleaseAfterTheTestDisconnectsTheInstrument)
{
    // Release codes 1 and 2 are checked alike. Link() arrives again each time because the previous
    // pass removed the instrument.
    for (int code : {1, 2}) {
        SCOPED_TRACE(code);
        Control.clear();
        Link();
        RunTest(sim::BumpPassScript());
        Control.clear();
        Count released(Session, &sim::SimDockSession::InstrumentReleased);
        Dock.HostControl(Tst(code));
        ASSERT_TRUE(WaitForControl(3));
        // The acknowledgement, a state event, then "EVT2" for the lost link.
        EXPECT_EQ(Control, (QList<QByteArray>{"ACK", Bytes({'E', 'V', 'T', '7', 23}), "EVT2"}));
        EXPECT_EQ(Session.State(), SimSessionState::Released);
        EXPECT_EQ(released.count(), 1);

        // Taking the released instrument out only reports the removal.
        Control.clear();
        // The link was already reported lost, so only "EVT5" follows.
        Session.RemoveInstrument();
        EXPECT_EQ(Control, QList<QByteArray>{"EVT5"});
        EXPECT_EQ(Session.State(), SimSessionState::Empty);
    }
    EXPECT_EQ(Session.Releases(), 2);
}

TEST_F(DockSessionTest, ReleaseDuringTheScriptStopsIt)
{
    Link();
    sim::SimTestScript script = sim::BumpPassScript();
    // The Wait(300) inserted after the first step holds the script, so "TST" 1 lands mid-script.
    script.Steps.insert(script.Steps.begin() + 1, SimScriptStep::Wait(300));
    Session.SetScript(script);
    Dock.HostControl(Tst(0));
    ASSERT_TRUE(WaitForControl(2));  // "ACK" and the first state
    Dock.HostControl(Tst(1));
    ASSERT_TRUE(platform::PumpUntil([&] { return Session.State() == SimSessionState::Released; }, 3000));
    // Pumping past the 300 ms wait shows the stopped script sends nothing more and stores no
    // record.
    platform::PumpFor(400);
    EXPECT_EQ(Control, (QList<QByteArray>{"ACK", Bytes({'E', 'V', 'T', '7', ds::Cmd_Enq}), "ACK",
                                          Bytes({'E', 'V', 'T', '7', 23}), "EVT2"}));
    EXPECT_TRUE(Dock.StoredRecords.empty());
}

TEST_F(DockSessionTest, RemovalReportsTheLostLinkFirstUnlessAskedNotTo)
{
    // An empty dock has nothing to report, so nothing is sent.
    Session.RemoveInstrument();  // nothing in range: nothing to report
    EXPECT_TRUE(Control.isEmpty());

    Link();
    Count removed(Session, &sim::SimDockSession::InstrumentRemoved);
    Session.RemoveInstrument();
    EXPECT_EQ(Control, (QList<QByteArray>{"EVT2", "EVT5"}));
    EXPECT_EQ(removed.count(), 1);

    Control.clear();
    Link();
    // Passing false leaves out "EVT2".
    Session.RemoveInstrument(false);
    EXPECT_EQ(Control, QList<QByteArray>{"EVT5"});

    Control.clear();
    Link();
    // BreakLink sends only "EVT2", and the instrument stays in range.
    Session.BreakLink();
    EXPECT_EQ(Control, QList<QByteArray>{"EVT2"});
    EXPECT_EQ(Session.State(), SimSessionState::InRange);
}

TEST_F(DockSessionTest, TestCommandsWithoutALinkedInstrumentOnlyGetTheirAcknowledgement)
{
    for (int code : {0, 1, 2}) {
        Dock.HostControl(Tst(code));
    }
    // Gives any queued script time to show itself; only the acknowledgements appear.
    platform::PumpFor(50);
    EXPECT_EQ(Control, (QList<QByteArray>{"ACK", "ACK", "ACK"}));
    EXPECT_EQ(Session.TestsRun(), 0);
    EXPECT_TRUE(Dock.StoredRecords.empty());
}

TEST_F(DockSessionTest, BusyStartUpByCountAndByTime)
{
    // The next two commands, whatever they are, get "ACKB"; the third gets the normal "ACKI".
    Session.BusyAnswers(2);
    Dock.HostControl("GST");
    Dock.HostControl("SLV");
    Dock.HostControl("GST");
    EXPECT_EQ(Control, (QList<QByteArray>{"ACKB", "ACKB", "ACKI"}));
    EXPECT_EQ(Session.BusyAnswersGiven(), 2);

    Control.clear();
    // Busy by time: commands within 150 ms get "ACKB", and one after the 200 ms pump does not.
    // BusyAnswersGiven adds up over both phases: 2 + 2 = 4.
    Session.BusyFor(150);
    Dock.HostControl("GST");
    Dock.HostControl("SLV");
    platform::PumpFor(200);
    Dock.HostControl("GST");
    EXPECT_EQ(Control, (QList<QByteArray>{"ACKB", "ACKB", "ACKI"}));
    EXPECT_EQ(Session.BusyAnswersGiven(), 4);

    // A dock a test made busy by hand stays so.
    Control.clear();
    // The session does not clear a Busy flag set directly on the dock.
    Dock.Busy = true;
    Dock.HostControl("GST");
    EXPECT_EQ(Control, QList<QByteArray>{"ACKB"});
}

TEST_F(DockSessionTest, RefusedTestCommandsAreCountedAndRunNothing)
{
    Link();
    // Both "TST" 0 commands are refused with "NAK" and nothing runs. The third runs normally, and
    // the fault count stays at 2.
    Session.ArmFault(SessionFault::RefuseTest, 2);
    Dock.HostControl(Tst(0));
    Dock.HostControl(Tst(0));
    platform::PumpFor(30);
    EXPECT_EQ(Control, (QList<QByteArray>{"NAK", "NAK"}));
    EXPECT_EQ(Session.FaultsApplied(SessionFault::RefuseTest), 2);
    EXPECT_EQ(Session.State(), SimSessionState::Linked);
    RunTest(sim::BumpPassScript());
    EXPECT_EQ(Session.TestsRun(), 1);
    EXPECT_EQ(Session.FaultsApplied(SessionFault::RefuseTest), 2);
}

TEST_F(DockSessionTest, UnansweredAndRefusedRecordReads)
{
    Link();
    RunTest(sim::BumpPassScript());
    Control.clear();
    Session.ArmFault(SessionFault::DropTestRecord, 2);
    Session.ArmFault(SessionFault::RefuseTestRecord, 1);
    // Four reads give two replies: the two dropped reads get no reply, one is refused with "NAK",
    // and one returns the record.
    for (int k = 0; k < 4; ++k)
        Dock.HostControl("GTR");
    ASSERT_EQ(Control.size(), 2);
    EXPECT_EQ(Control[0], "NAK");
    EXPECT_EQ(Control[1], QByteArray("ACK") + Session.LastRecord());
    EXPECT_EQ(Session.FaultsApplied(SessionFault::DropTestRecord), 2);
    EXPECT_EQ(Session.FaultsApplied(SessionFault::RefuseTestRecord), 1);
    // CommandNames lists every command the dock received, dropped ones included.
    EXPECT_EQ(Dock.CommandNames(), (QStringList{"TST", "GTR", "GTR", "GTR", "GTR"}));
}

TEST_F(DockSessionTest, SilentTestAndKeptInstrument)
{
    Link();
    // A silent test is acknowledged but runs no script, so TestsRun stays 0.
    Session.ArmFault(SessionFault::SilentTest, 1);
    Dock.HostControl(Tst(0));
    platform::PumpFor(50);
    EXPECT_EQ(Control, QList<QByteArray>{"ACK"});
    EXPECT_EQ(Session.TestsRun(), 0);

    Control.clear();
    // With NoRelease, "TST" 1 is acknowledged but sends no release events, and the state stays
    // Linked.
    Session.ArmFault(SessionFault::NoRelease, 1);
    Dock.HostControl(Tst(1));
    platform::PumpFor(50);
    EXPECT_EQ(Control, QList<QByteArray>{"ACK"});
    EXPECT_EQ(Session.State(), SimSessionState::Linked);
    EXPECT_EQ(Session.FaultsApplied(SessionFault::SilentTest), 1);
    EXPECT_EQ(Session.FaultsApplied(SessionFault::NoRelease), 1);
}

TEST_F(DockSessionTest, ActionTiedToACommandRunsBeforeTheDockAnswers)
{
    Link();
    // The action runs once, before the dock answers, so the removal's "EVT2" and "EVT5" come ahead
    // of "REE"'s "ACK" and image.
    Session.WhenCommand("REE", [this] { Session.RemoveInstrument(); });
    Dock.HostControl("REE");
    ASSERT_EQ(Control.size(), 3);
    EXPECT_EQ(Control[0], "EVT2");
    EXPECT_EQ(Control[1], "EVT5");
    EXPECT_EQ(Control[2], QByteArray("ACK") + Dock.ConfigImage);
    Control.clear();
    Dock.HostControl("REE");  // used up
    ASSERT_EQ(Control.size(), 1);
    EXPECT_TRUE(Control[0].startsWith("ACK"));
}

TEST_F(DockSessionTest, CommandsOfTheSessionReadAsShortNames)
{
    // This command comes before any arrival, so it stays out of the session's list.
    Dock.HostControl("SLV");  // before the arrival: not part of the session
    Link();
    Dock.HostControl(Bytes({'S', 'T', 'C', 7, 6, 5, 4, 3, 0, 12}));
    Dock.HostControl("REE");
    Dock.HostControl(QByteArray("LCD0") + QByteArray("   Applying     "));
    Dock.HostControl(QByteArray("LCD1") + QByteArray(" Vendal Template"));
    RunTest(sim::BumpPassScript());
    Dock.HostControl("GTR");
    Dock.HostControl(Tst(1));
    // Short names keep the three letters. Arguments such as STC's date bytes and the LCD text are
    // left out, while TST's code byte appears as a digit and LCD0/LCD1 keep their fourth
    // character.
    EXPECT_EQ(Session.SessionCommandText(), "STC REE LCD0 LCD1 TST0 GTR TST1");
    EXPECT_EQ(Session.SessionCommands(), (QStringList{"STC", "REE", "LCD0", "LCD1", "TST0", "GTR", "TST1"}));
    EXPECT_EQ(sim::SimDockSession::ShortName(QByteArray("RLC1")), "RLC1");
    EXPECT_EQ(sim::SimDockSession::ShortName(Tst(2)), "TST2");
    // The dock's own record may be cleared; the session's list stays, and the
    // next arrival starts a new one.
    Dock.ClearRecord();
    EXPECT_EQ(Session.SessionCommands().size(), 7);
    Link();
    Dock.HostControl("ENQ");
    EXPECT_EQ(Session.SessionCommandText(), "ENQ");
}

// Result is the byte expected in the final "EVT3". KeepsRecord says whether one record is stored,
// PassFail is its byte at offset 22, and SpanCause says whether any "EVTB" event is sent.
struct ReadyMadeCase {
    const char* Name;
    sim::SimTestScript (*Make)();
    int Result;
    bool KeepsRecord;
    int PassFail;
    bool SpanCause;
};

class ReadyMadeScripts : public DockSessionTest, public ::testing::WithParamInterface<ReadyMadeCase> {};

// Make needs a function with no arguments, and AbortedScript takes the result code, hence this
// wrapper.
sim::SimTestScript NoGas() { return sim::AbortedScript(sim::testresult::NO_GAS); }

TEST_P(ReadyMadeScripts, EndWithTheirResultAndRecord)
{
    const ReadyMadeCase& c = GetParam();
    Link();
    // An aborted script must leave the dock's TestRecord unchanged.
    const QByteArray before = Dock.TestRecord;
    RunTest(c.Make());
    ASSERT_FALSE(Control.isEmpty());
    EXPECT_EQ(Control.last(), Bytes({'E', 'V', 'T', '3', c.Result}));
    bool cause = false;
    for (const QByteArray& e : Control)
        cause = cause || e.startsWith("EVTB");
    EXPECT_EQ(cause, c.SpanCause);
    EXPECT_EQ(Dock.StoredRecords.size(), c.KeepsRecord ? 1u : 0u);
    if (c.KeepsRecord) {
        // Offset 22 holds the pass/fail byte; in LiteralWire that byte is 0xFC, matching
        // LiteralRecord's PassFail.
        EXPECT_EQ(uint8_t(Dock.TestRecord[22]), c.PassFail);
        EXPECT_EQ(Dock.TestRecord, Session.LastRecord());
    } else {
        EXPECT_EQ(Dock.TestRecord, before);
    }
    // Every event the script sent is a whole event frame the host can parse:
    // states in range, readings two bytes.
    for (const QByteArray& e : Control.mid(1)) {
        ASSERT_TRUE(e.startsWith("EVT")) << e.toHex().constData();
        if (e[3] == '7') {
            EXPECT_LT(uint8_t(e[4]), 26);
        }
        if (e[3] == '9') {
            EXPECT_EQ(e.size(), 6);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ReadyMadeScripts,
    ::testing::Values(ReadyMadeCase{"BumpPass", &sim::BumpPassScript, 0, true, 0xFC, false},
                      ReadyMadeCase{"CalibrationPass", &sim::CalibrationPassScript, 0, true, 0xF5, true},
                      ReadyMadeCase{"FailedBump", &sim::FailedBumpScript, 0, true, 0x74, false},
                      ReadyMadeCase{"NoGas", &NoGas, sim::testresult::NO_GAS, false, 0, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DockSessionTest, RecordTakesTheInstrumentsIdentityAndTheDockClock)
{
    // Type 10 appears at record byte 18, and the version "6.3" appears as 63 in bytes 8 and 9.
    Quilant.SetKind(10, "6.3");
    Quilant.UnitPage[22] = char(0x31);  // serial 777777 = 0x000BDE31, little-endian on the page
    Quilant.UnitPage[23] = char(0xDE);
    Quilant.UnitPage[24] = char(0x0B);
    Quilant.UnitPage[25] = char(0x00);
    Quilant.UnitPage[34] = char(2);     // H2S
    // 300 is 0x012C, stored little-endian on the sensor page; the record carries it big-endian as
    // 01 2C at offsets 14 and 15.
    Quilant.SensorPage[4] = char(0x2C); // danger 300
    Quilant.SensorPage[5] = char(0x01);
    Link();
    Dock.HostControl(Bytes({'S', 'T', 'C', 7, 6, 5, 4, 3, 0, 12}));  // 2012-03-04 05:06:07
    RunTest(sim::BumpPassScript());
    const QByteArray rec = Session.LastRecord();
    ASSERT_EQ(rec.size(), 34);
    // The serial is stored little-endian on the page but big-endian in the record.
    EXPECT_EQ(rec.left(4), Bytes({0x00, 0x0B, 0xDE, 0x31}));
    EXPECT_EQ(rec.mid(8, 2), Bytes({0x00, 63}));
    EXPECT_EQ(rec.mid(14, 2), Bytes({0x01, 0x2C}));
    EXPECT_EQ(uint8_t(rec[18]), 10);
    EXPECT_EQ(uint8_t(rec[19]), 2);
    // Bytes 4 to 7 are read back as one big-endian packed time.
    const uint32_t packed = uint32_t(uint8_t(rec[4])) << 24 | uint32_t(uint8_t(rec[5])) << 16 |
                            uint32_t(uint8_t(rec[6])) << 8 | uint8_t(rec[7]);
    const QDateTime when = FromNorvaleTime(packed);
    EXPECT_EQ(when.date(), QDate(2012, 3, 4));
    // The dock clock keeps running from the time STC set while the script runs, so the time is
    // checked against a window rather than an exact value.
    EXPECT_GE(when.time(), QTime(5, 6, 7));
    EXPECT_LT(when.time(), QTime(5, 6, 30));
}

}  // namespace
