// The instrument command component end to end: TQuilant on a TPelkoLink whose
// IrCOMM port is a pseudo-terminal, with the simulated instrument on the
// master side (framed messages). Time-outs are shortened.

#include "QuilantPtyFixture.h"

#include "links/DeviceTime.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimFdChannel.h"
#include "sim/SimQuilant.h"
#include "support/Bytes.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using sim::QuilantFault;
using testing_support::Recorder;
using testing_support::Bytes;

namespace {

class QuilantOnPty : public quilant_testing::QuilantOnPtyBase {
protected:
    // Every bound handler appends one "Name value" line here in the order the events fire, and
    // tests compare whole lists, so both the order and the count of events matter.
    QStringList events;

    // Runs the event loop until at least N events have arrived, giving up after 5000 ms with false
    // so callers can ASSERT on it; N is a running total, so after earlier requests callers pass
    // events.size() + 1 unless they cleared the list first.
    bool WaitEvents(int N) { return platform::PumpUntil([&] { return events.size() >= N; }, 5000); }

    // Binds every result and error handler of q, so outcomes land in events instead of the
    // Recorder; the number after each name is the page length, EE type, error code or value the
    // event carried.
    void BindAll()
    {
        q->OnGotUnitEE = [this](QObject*, const QByteArray& D) { events << "GotUnitEE " + QString::number(D.size()); };
        q->OnGotSensorEE = [this](QObject*, const QByteArray& D) { events << "GotSensorEE " + QString::number(D.size()); };
        q->OnErrorReadingEE = [this](QObject*, TEEType T) { events << "ErrorReadingEE " + QString::number(T); };
        q->OnErrorWritingEE = [this](QObject*, TEEType T) { events << "ErrorWritingEE " + QString::number(T); };
        q->OnSentUnitEE = [this](QObject*, int E) { events << "SentUnitEE " + QString::number(E); };
        q->OnSentSensorEE = [this](QObject*, int E) { events << "SentSensorEE " + QString::number(E); };
        // The time is formatted without a zone or milliseconds, so clock bytes 5,4,3,2,1,6,9 are
        // logged as "GotRTC 2009-01-02T03:04:05".
        q->OnGotRTC = [this](QObject*, const QDateTime& D) { events << "GotRTC " + D.toString("yyyy-MM-dd'T'HH:mm:ss"); };
        q->OnErrorReadingRTC = [this](QObject*) { events << "ErrorReadingRTC"; };
        q->OnSentRTC = [this](QObject*, int E) { events << "SentRTC " + QString::number(E); };
        q->OnErrorWritingRTC = [this](QObject*) { events << "ErrorWritingRTC"; };
        q->OnGotGasReading = [this](QObject*, int V) { events << "GotGasReading " + QString::number(V); };
        q->OnErrorReadingGas = [this](QObject*) { events << "ErrorReadingGas"; };
        q->OnGotCounts = [this](QObject*, int V) { events << "GotCounts " + QString::number(V); };
        q->OnErrorReadingCounts = [this](QObject*) { events << "ErrorReadingCounts"; };
        q->OnGotAlmTime = [this](QObject*, uint32_t V) { events << "GotAlmTime " + QString::number(V); };
        q->OnErrorRcvAlmTime = [this](QObject*) { events << "ErrorRcvAlmTime"; };
        q->OnTimeOut = [this](QObject*) { events << "TimeOut"; };
    }
};

}  // namespace

// --- the handshake ----------------------------------------------------------------------

struct HandshakeCase {
    const char* Name;
    int Type;
    // Raw text, padding included: " 7.5 \r" must still give FirmwareText "7.5", and "9.5a" gives
    // "9.5".
    QByteArray Firmware;  // as the instrument sends it
    char Variant;
    // The command names the simulated instrument must have received, in order, for a handshake
    // that succeeds first time.
    QStringList Commands;
    QString FirmwareText;
    // The expected GX mode, which is also the expected whole-frames setting of the link after the
    // handshake.
    bool GX;
    // A blank is expected when the handshake asks no "FLV".
    char FlashVariant;
};

class QuilantHandshake : public QuilantOnPty, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(QuilantHandshake, IdentifiesTheInstrument)
{
    const HandshakeCase& c = GetParam();
    instrument.SetKind(c.Type, c.Firmware, c.Variant);
    // Starts the link in the opposite state, so the check on WholeFrames after the handshake shows
    // that the handshake set it.
    link->SetWholeFrames(!c.GX);  // the handshake rewrites it
    // Taken before the handshake starts so the power-on offset can be bounded from the seconds
    // count the instrument reports.
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(Handshake());
    EXPECT_EQ(online, std::vector<bool>{true});
    EXPECT_TRUE(q->OnLine());
    EXPECT_EQ(instrument.CommandNames(), c.Commands);
    EXPECT_EQ(q->InstrumentTypeCode(), c.Type);
    EXPECT_EQ(q->FirmwareText(), c.FirmwareText);
    EXPECT_EQ(q->GXMode(), c.GX);
    EXPECT_EQ(link->WholeFrames(), c.GX);
    EXPECT_EQ(q->FlashVariant(), c.FlashVariant);
    // One attempt means no step failed and the handshake never restarted from "ENQ".
    EXPECT_EQ(q->HandshakeAttempts(), 1);
    // Only type 10 instruments are asked "RSC" in these cases, so only they have a power-on date.
    if (c.Type == 10) {
        // Power-on: now less the "RSC" seconds count (7200 by default).
        const qint64 offset = q->FerrindPowerOnDate().secsTo(before);
        // The power-on date is the handshake time less 7200 s; the window allows for time spent in
        // the handshake and for whole-second rounding.
        EXPECT_GE(offset, 7199);
        EXPECT_LE(offset, 7205);
        // Instrument times count seconds from power-on: 100 maps to the power-on date plus 100 s,
        // as device wall clock.
        EXPECT_EQ(q->FromQuilantTime(100), DeviceWallClock(q->FerrindPowerOnDate().addSecs(100)));
    }
    // The messages went out framed on the serial port.
    EXPECT_EQ(instrument.Endpoint().Deliveries().first(), Bytes({0xE6, 'E', 'N', 'Q', 0xE7}));
    // After a pause the command list must be unchanged, so the handshake sends nothing once it has
    // finished.
    Settle();
    EXPECT_EQ(instrument.CommandNames(), c.Commands);  // nothing more was asked
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

// The table shows "FLV" asked for 7.6, 8.0, 9.0 and 9.5a but not for 7.5 or 10.2, and GX mode on
// from 9.0 (10.2 included) and off for 7.5 to 8.0.
INSTANTIATE_TEST_SUITE_P(
    Firmware, QuilantHandshake,
    ::testing::Values(
        HandshakeCase{"v7_5", 9, "7.5", 'A', {"ENQ", "WHO", "VFL"}, "7.5", false, ' '},
        HandshakeCase{"v7_6", 9, "7.6", 'A', {"ENQ", "WHO", "VFL", "FLV"}, "7.6", false, 'A'},
        HandshakeCase{"v8_0", 9, "8.0", 'B', {"ENQ", "WHO", "VFL", "FLV"}, "8.0", false, 'B'},
        HandshakeCase{"v9_0", 9, "9.0", 'S', {"ENQ", "WHO", "VFL", "FLV"}, "9.0", true, 'S'},
        HandshakeCase{"v10_2_disposable", 10, "10.2", 'D', {"ENQ", "WHO", "RSC", "VFL"}, "10.2", true, ' '},
        HandshakeCase{"v9_5a", 9, "9.5a", 'D', {"ENQ", "WHO", "VFL", "FLV"}, "9.5", true, 'D'},
        HandshakeCase{"v7_5_disposable_padded", 10, " 7.5 \r", 'A', {"ENQ", "WHO", "RSC", "VFL"}, "7.5", false, ' '}),
    [](const ::testing::TestParamInfo<HandshakeCase>& Info) { return std::string(Info.param.Name); });

// A step that times out, or whose reply is refused or malformed, starts the
// handshake again from "ENQ"; the second round completes.
struct StepFault {
    const char* Name;
    QByteArray Command;
    QuilantFault Fault;
    // When non-empty, a one-time scripted reply is used instead of arming Fault, and the fault
    // counter is then expected to stay at zero.
    QByteArray Scripted = {};  // a scripted reply in place of the fault
};

class QuilantHandshakeStepFault : public QuilantOnPty, public ::testing::WithParamInterface<StepFault> {};

TEST_P(QuilantHandshakeStepFault, RestartsFromEnq)
{
    const StepFault& f = GetParam();
    // A disposable instrument whose firmware asks for the variant: all five steps.
    instrument.SetKind(10, "8.0", 'C');
    // The fault or scripted reply applies once only, so the second round goes through.
    if (f.Scripted.isEmpty())
        instrument.ArmFault(f.Fault, 1, f.Command);
    else
        instrument.Endpoint().AddReply(f.Command, f.Scripted, 1);
    ASSERT_TRUE(Handshake());
    const QStringList all{"ENQ", "WHO", "RSC", "VFL", "FLV"};
    // The commands up to and including the faulted one, then a full round: for "VFL", indexOf
    // gives 3, so ENQ WHO RSC VFL and then all five, nine names in all.
    QStringList expected = all.mid(0, all.indexOf(QString::fromLatin1(f.Command)) + 1);
    expected += all;
    EXPECT_EQ(instrument.CommandNames(), expected);
    EXPECT_EQ(instrument.FaultsApplied(f.Fault), f.Scripted.isEmpty() ? 1 : 0);
    EXPECT_EQ(online, std::vector<bool>{true});
    // Two attempts: the faulted round and the clean one.
    EXPECT_EQ(q->HandshakeAttempts(), 2);
    EXPECT_EQ(q->FlashVariant(), 'C');
    EXPECT_EQ(q->FirmwareText(), "8.0");
    Settle();
    EXPECT_EQ(instrument.CommandNames(), expected);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

// The last four cases script bad but answered replies: "ACK" alone or "ACK-9" for WHO, only blanks
// for VFL, and a truncated FLV answer; "RSC" has no refused case here because a bad "RSC" answer
// is repeated rather than restarting.
INSTANTIATE_TEST_SUITE_P(
    Steps, QuilantHandshakeStepFault,
    ::testing::Values(StepFault{"EnqTimesOut", "ENQ", QuilantFault::Silence},
                      StepFault{"WhoTimesOut", "WHO", QuilantFault::Silence},
                      StepFault{"RscTimesOut", "RSC", QuilantFault::Silence},
                      StepFault{"VflTimesOut", "VFL", QuilantFault::Silence},
                      StepFault{"FlvTimesOut", "FLV", QuilantFault::Silence},
                      StepFault{"EnqRefused", "ENQ", QuilantFault::Nak},
                      StepFault{"WhoRefused", "WHO", QuilantFault::Nak},
                      StepFault{"VflRefused", "VFL", QuilantFault::Nak},
                      StepFault{"FlvRefused", "FLV", QuilantFault::Nak},
                      StepFault{"WhoNotANumber", "WHO", QuilantFault::Garbled},
                      StepFault{"WhoOnlyAck", "WHO", QuilantFault::Truncated, "ACK"},
                      StepFault{"WhoNegative", "WHO", QuilantFault::Truncated, "ACK-9"},
                      StepFault{"VflOnlyBlanks", "VFL", QuilantFault::Truncated, "ACK \r\n"},
                      StepFault{"FlvOnlyAck", "FLV", QuilantFault::Truncated}),
    [](const ::testing::TestParamInfo<StepFault>& Info) { return std::string(Info.param.Name); });

// A refused or short "RSC" answer asks "RSC" again, within the same
// handshake, up to MaxRscRepeats times; one more bad answer starts the
// handshake again from "ENQ".
struct RscCase {
    const char* Name;
    QuilantFault Fault;
    // The fault is armed for this many "RSC" answers, one after another.
    int Count;  // bad answers in a row
    QStringList Commands;
    // The expected HandshakeAttempts: 1 while the repeats stay within the bound, 2 once they go
    // past it.
    int Attempts;
};

class QuilantRscAnswer : public QuilantOnPty, public ::testing::WithParamInterface<RscCase> {};

TEST_P(QuilantRscAnswer, AsksRscAgain)
{
    const RscCase& c = GetParam();
    instrument.SetKind(10, "8.0", 'C');
    // A count other than the default 7200, so the offset check shows that the good answer, not a
    // default, set the power-on date.
    instrument.SecondsSincePowerOn = 3600;
    instrument.ArmFault(c.Fault, c.Count, "RSC");
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(Handshake());
    EXPECT_EQ(instrument.CommandNames(), c.Commands);
    EXPECT_EQ(instrument.FaultsApplied(c.Fault), c.Count);
    EXPECT_EQ(q->HandshakeAttempts(), c.Attempts);
    EXPECT_EQ(online, std::vector<bool>{true});
    // The seconds count of the good answer was taken.
    const qint64 offset = q->FerrindPowerOnDate().secsTo(before);
    // Same reasoning as the 7200 s window: 3600 s less the time the handshake took, with rounding.
    EXPECT_GE(offset, 3599);
    EXPECT_LE(offset, 3605);
    Settle();
    EXPECT_EQ(instrument.CommandNames(), c.Commands);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

// With M = MaxRscRepeats, M bad answers give M + 1 "RSC" requests in one attempt, while M + 1 bad
// answers end the first round after M + 1 requests and a second round then succeeds with a single
// "RSC".
INSTANTIATE_TEST_SUITE_P(
    Answers, QuilantRscAnswer,
    ::testing::Values(
        RscCase{"RefusedOnce", QuilantFault::Nak, 1, {"ENQ", "WHO", "RSC", "RSC", "VFL", "FLV"}, 1},
        RscCase{"ShortOnce", QuilantFault::Truncated, 1, {"ENQ", "WHO", "RSC", "RSC", "VFL", "FLV"}, 1},
        RscCase{"ShortUpToTheBound", QuilantFault::Truncated, quilant::MaxRscRepeats,
                QStringList{"ENQ", "WHO"} + QStringList(quilant::MaxRscRepeats + 1, "RSC") + QStringList{"VFL", "FLV"},
                1},
        RscCase{"ShortBeyondTheBound", QuilantFault::Truncated, quilant::MaxRscRepeats + 1,
                QStringList{"ENQ", "WHO"} + QStringList(quilant::MaxRscRepeats + 1, "RSC") +
                    QStringList{"ENQ", "WHO", "RSC", "VFL", "FLV"},
                2}),
    [](const ::testing::TestParamInfo<RscCase>& Info) { return std::string(Info.param.Name); });

TEST_F(QuilantOnPty, HandshakeGivesUpAfterItsAttemptsWithTheFailureEvent)
{
    // Type defaults to 9, which asks no "RSC", so only the last case needs type 10.
    struct Case {
        const char* Name;
        QByteArray Command;
        QuilantFault Fault;
        // The commands one failed attempt sends; the whole run must be exactly
        // MaxHandshakeAttempts copies of it.
        QStringList Round;
        int Type = 9;
    };
    const Case cases[] = {
        {"silent instrument", "ENQ", QuilantFault::Silence, {"ENQ"}},
        {"WHO never a number", "WHO", QuilantFault::Garbled, {"ENQ", "WHO"}},
        {"VFL always refused", "VFL", QuilantFault::Nak, {"ENQ", "WHO", "VFL"}},
        {"RSC always short", "RSC", QuilantFault::Truncated,
         QStringList{"ENQ", "WHO"} + QStringList(quilant::MaxRscRepeats + 1, "RSC"), 10},
    };
    for (const Case& c : cases) {
        // A fresh simulated instrument per case, attached in place of the fixture's, so faults and
        // recorded commands do not carry over between cases.
        sim::SimQuilant inst;
        inst.SetKind(c.Type, "8.0");
        channel->Attach(&inst.Endpoint());
        online.clear();
        // 1000 faults is more than every attempt can use, so every round fails at the same
        // command.
        inst.ArmFault(c.Fault, 1000, c.Command);
        q->SetOnline(true);
        // The wait is longer here because every attempt has to fail, several of them by time-out,
        // before the false event fires.
        ASSERT_TRUE(platform::PumpUntil([&] { return !online.empty(); }, 10000)) << c.Name;
        // Giving up reports offline exactly once, and never reports online.
        EXPECT_EQ(online, std::vector<bool>{false}) << c.Name;
        EXPECT_FALSE(q->OnLine()) << c.Name;
        QStringList expected;
        for (int i = 0; i < quilant::MaxHandshakeAttempts; ++i)
            expected += c.Round;
        EXPECT_EQ(inst.CommandNames(), expected) << c.Name;
        // The attempt counter stops at the bound rather than going past it.
        EXPECT_EQ(q->HandshakeAttempts(), quilant::MaxHandshakeAttempts) << c.Name;
        // Given up: no further request, no further event.
        Settle();
        EXPECT_EQ(inst.CommandNames(), expected) << c.Name;
        EXPECT_EQ(online, std::vector<bool>{false}) << c.Name;
        // A later time-out of the link is the component's time-out now.
        q->OnTimeOut = [&](QObject*) { online.push_back(false); };
        // Restores the fixture's instrument so that the next case, or the final handshake, starts
        // from its usual wiring.
        channel->Attach(&instrument.Endpoint());
    }
    // The handshake can be started again and completes with a good instrument.
    online.clear();
    // Giving up does not block a later SetOnline: the attempt count starts again at 1.
    ASSERT_TRUE(Handshake());
    EXPECT_EQ(q->HandshakeAttempts(), 1);
}

TEST_F(QuilantOnPty, LinkDownAndStandBy)
{
    ASSERT_TRUE(Handshake());
    // Going offline with the link up sends "STB" as its last command, drops the link and fires the
    // offline event.
    q->SetOnline(false);
    ASSERT_TRUE(platform::PumpUntil([&] { return online.size() == 2; }, 5000));
    EXPECT_EQ(online, (std::vector<bool>{true, false}));
    EXPECT_EQ(instrument.CommandNames().last(), "STB");
    EXPECT_TRUE(instrument.StandBy());
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(q->OnLine());
    // With the link down, going offline sends nothing and fires nothing.
    const int requests = instrument.Requests().size();
    // With the link already down this is a no-op: no request and no second false.
    q->SetOnline(false);
    Settle();
    EXPECT_EQ(instrument.Requests().size(), requests);
    EXPECT_EQ(online.size(), 2u);
    // Going online again connects the link first.
    ASSERT_TRUE(Handshake());
    EXPECT_TRUE(link->Connected());
}

TEST_F(QuilantOnPty, NoLinkAssigned)
{
    // A component without a PelkoLink only reports the message and never fires OnIsOnline.
    TQuilant lone;
    bool fired = false;
    lone.OnIsOnline = [&](QObject*, bool) { fired = true; };
    lone.SetOnline(true);
    EXPECT_EQ(Recorder().Messages(), QStringList{"No PelkoLink Assigned!"});
    EXPECT_FALSE(fired);
}

// --- pages ---------------------------------------------------------------------------------

TEST_F(QuilantOnPty, PageReadsReplaceThePagesInPlace)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // Page 0 is the unit page and page 1 the sensor page; the request carries the page number plus
    // one, "RAE" 1 and 2, while page 9 sends "RAE" 7.
    q->ReadEEPage(0);
    ASSERT_TRUE(WaitEvents(1));
    q->ReadEEPage(1);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(events, (QStringList{"GotUnitEE 64", "GotSensorEE 64"}));
    // Each read overwrites the component's page with all 64 data bytes exactly as the instrument
    // holds them.
    EXPECT_EQ(q->UnitPage.ToByteArray(), instrument.UnitPage);
    EXPECT_EQ(q->SensorPage.ToByteArray(), instrument.SensorPage);
    // Values from the simulated instrument's default pages, decoded by the page accessors.
    EXPECT_EQ(q->UnitPage.SerialNumber(), 4012345u);
    EXPECT_EQ(q->SensorPage.DangerAlarm(), 2000);
    EXPECT_EQ(instrument.Requests().mid(instrument.Requests().size() - 2),
              (QList<QByteArray>{Bytes({'R', 'A', 'E', 1}), Bytes({'R', 'A', 'E', 2})}));
}

TEST_F(QuilantOnPty, The67ByteReplyRule)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // 64 bytes of 0x3C: a full page that differs from both the 0x77 filler and the instrument's
    // own pages.
    const QByteArray page = QByteArray(64, '\x3C');
    struct Case {
        const char* Name;
        QByteArray Reply;
        bool Accepted;
    };
    // A reply is accepted only if it starts with "ACK" and has at least 67 characters: the 66 case
    // is one short, and "xxACK" plus 62 bytes is 67 long but puts "ACK" at offset 2.
    const Case cases[] = {
        {"67 characters", "ACK" + page, true},
        {"66 characters", "ACK" + page.left(63), false},
        {"67 characters, data after a later ACK", "xxACK" + page.left(62), false},
        {"refused", "NAK", false},
        {"longer", "ACK" + page + "tail", true},
    };
    for (const Case& c : cases) {
        events.clear();
        // Filling the page first shows whether a refused reply left it untouched.
        QByteArray before(64, '\x77');
        ASSERT_TRUE(q->SensorPage.Assign(before));
        instrument.Endpoint().AddReply(Bytes({'R', 'A', 'E', 2}), c.Reply, 1);
        q->ReadEEPage(1);
        ASSERT_TRUE(WaitEvents(1)) << c.Name;
        if (c.Accepted) {
            // The event reports the reply length less three, so the "longer" case logs 71 - 3 =
            // 68, while the page keeps only the 64 bytes after "ACK".
            EXPECT_EQ(events, QStringList{"GotSensorEE " + QString::number(c.Reply.size() - 3)}) << c.Name;
            EXPECT_EQ(q->SensorPage.ToByteArray(), page) << c.Name;
        } else {
            EXPECT_EQ(events, QStringList{"ErrorReadingEE 1"}) << c.Name;
            EXPECT_EQ(q->SensorPage.ToByteArray(), before) << c.Name;  // unchanged
        }
    }
    // A failed unit page read leaves both pages unchanged.
    events.clear();
    const QByteArray unitBefore = q->UnitPage.ToByteArray(), sensorBefore = q->SensorPage.ToByteArray();
    // A truncated unit page reply is refused just like a short sensor reply, and neither page
    // changes.
    instrument.ArmFault(QuilantFault::Truncated, 1, "RAE");
    q->ReadEEPage(0);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events, QStringList{"ErrorReadingEE 0"});
    EXPECT_EQ(q->UnitPage.ToByteArray(), unitBefore);
    EXPECT_EQ(q->SensorPage.ToByteArray(), sensorBefore);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(QuilantOnPty, PageWritesSendTheCopyWithTheChangedBits)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    q->ReadEEPage(0);
    ASSERT_TRUE(WaitEvents(1));
    // The instrument's page as read, to which only the changes below may apply.
    const QByteArray original = instrument.UnitPage;
    q->SetIsRussian(true);
    q->SetDLStatus(false);
    q->UnitPage.SetSerialNumber(5000001);
    q->WriteEEPage(0);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(events.last(), "SentUnitEE 0");
    QByteArray expected = original;
    // SetIsRussian(true) sets bit 0x02 of byte 5.
    expected[5] = char(expected[5] | 0x02);      // option bit 9
    // SetDLStatus(false) clears bit 0x01 of byte 16.
    expected[16] = char(expected[16] & ~0x01);   // status bit 0
    // The serial number is stored little-endian in bytes 22 to 25: 5000001 is 0x004C4B41, giving
    // 0x41 0x4B 0x4C 0x00.
    expected[22] = char(0x41), expected[23] = char(0x4B), expected[24] = char(0x4C), expected[25] = char(0x00);
    EXPECT_EQ(instrument.UnitPage.toHex(' '), expected.toHex(' '));
    // The write is "WAE" with the page number plus one, then the whole 64-byte page.
    EXPECT_EQ(instrument.Requests().last(), Bytes({'W', 'A', 'E', 1}) + expected);

    // The sensor page with any type but 0; a refused write.
    q->SetSensorNeedsSpanCal(true);
    q->WriteEEPage(1);
    ASSERT_TRUE(WaitEvents(3));
    EXPECT_EQ(events.last(), "SentSensorEE 0");
    EXPECT_EQ(instrument.SensorPage, q->SensorPage.ToByteArray());
    // SetSensorNeedsSpanCal(true) sets bit 0x02 of sensor byte 32.
    EXPECT_EQ(uint8_t(instrument.SensorPage[32]) & 0x02, 0x02);
    instrument.ArmFault(QuilantFault::Nak, 1, "WAE");
    // Any page number other than 0 writes the sensor page, hence "WAE" 2; the refused write
    // reports error code 1 in SentSensorEE.
    q->WriteEEPage(5);
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(events.last(), "SentSensorEE 1");
    EXPECT_EQ(instrument.PageWrites(1), 1);
    // The refused write is not counted, so the sensor page counts one write.
    EXPECT_EQ(instrument.PageWrites(2), 1);
}

// --- clock, readings, alarm time --------------------------------------------------------------

TEST_F(QuilantOnPty, ClockReadAndWrite)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // The bytes run seconds, minutes, hours, day, month, then a byte the date ignores, then the
    // year since 2000: 5,4,3,2,1,6,9 is 2009-01-02 03:04:05.
    instrument.ClockBytes = Bytes({5, 4, 3, 2, 1, 6, 9});
    q->ReadClock();
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(events.last(), "GotRTC 2009-01-02T03:04:05");
    EXPECT_EQ(q->DateTime(), DeviceWallClock(QDate(2009, 1, 2), QTime(3, 4, 5)));

    // Impossible dates are a failed read: the error event, the message, and
    // DateTime as it was.
    for (const QByteArray& bad : {Bytes({0, 0, 12, 1, 13, 0, 9}), Bytes({0, 0, 12, 31, 4, 0, 9})}) {
        Recorder().Clear();
        instrument.ClockBytes = bad;
        const int n = events.size();
        q->ReadClock();
        ASSERT_TRUE(WaitEvents(n + 1));
        Settle();
        EXPECT_EQ(events.mid(n), QStringList{"ErrorReadingRTC"});
        EXPECT_EQ(Recorder().Messages(), QStringList{"Error encoding date time!"});
        EXPECT_EQ(q->DateTime(), DeviceWallClock(QDate(2009, 1, 2), QTime(3, 4, 5)));
    }

    // A short clock reply fails without reading past it.
    instrument.ClockBytes.clear();
    instrument.ArmFault(QuilantFault::Truncated, 1, "RTC");
    q->ReadClock();
    // Four events so far: one good read and two impossible dates, plus this one.
    ASSERT_TRUE(WaitEvents(4));
    EXPECT_EQ(events.last(), "ErrorReadingRTC");

    const QDateTime when = DeviceWallClock(QDate(2010, 6, 7), QTime(8, 9, 10));
    q->SetClock(when);
    ASSERT_TRUE(WaitEvents(5));
    EXPECT_EQ(events.last(), "SentRTC 0");
    EXPECT_EQ(q->DateTime(), when);
    // 2010-06-07 08:09:10 goes out as seconds 10, minutes 9, hours 8, day 7, month 6, a zero byte,
    // then year 10.
    EXPECT_EQ(instrument.Requests().last(), Bytes({'S', 'T', 'C', 10, 9, 8, 7, 6, 0, 10}));
    // The simulated clock keeps running after the set, so it is checked within 2 s.
    EXPECT_LE(std::abs(instrument.Clock().secsTo(when)), 2);
    q->ReadClock();
    ASSERT_TRUE(WaitEvents(6));
    // Only the seconds' tens digit is fixed, because time has passed since the clock was set.
    EXPECT_TRUE(events.last().startsWith("GotRTC 2010-06-07T08:09:1")) << events.last().toStdString();

    instrument.ArmFault(QuilantFault::Nak, 1, "STC");
    q->SetClock(when);
    ASSERT_TRUE(WaitEvents(7));
    EXPECT_EQ(events.last(), "ErrorWritingRTC");
}

TEST_F(QuilantOnPty, GasReadingCountsAndAlarmTime)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // 0xFFFE must come back as 65534, so the reading is unsigned 16-bit.
    instrument.GasReading = 0xFFFE;
    // 0x01020304 is 16909060; this checks the byte order of the alarm time.
    instrument.AlarmTime = 0x01020304;
    struct Step {
        std::function<void()> Request;
        QString Event;
    };
    const Step steps[] = {
        {[&] { q->ReadGas(); }, "GotGasReading 65534"},
        {[&] { q->ReadCounts(1); }, "GotCounts 812"},
        {[&] { q->ReadCounts(2); }, "GotCounts 3020"},
        {[&] { q->ReadCounts(4); }, "GotCounts 2450"},
        {[&] { q->ReadCounts(9); }, "ErrorReadingCounts"},  // answered "NAK"
        {[&] { q->ReadEEPage(9); }, "GotAlmTime 16909060"},
    };
    for (const Step& s : steps) {
        const int n = events.size();
        s.Request();
        ASSERT_TRUE(WaitEvents(n + 1)) << s.Event.toStdString();
        EXPECT_EQ(events.last(), s.Event);
    }
    // Each request's bytes: "GGR" alone, "RAC" with its channel, and "RAE" 7 for page 9.
    EXPECT_EQ(instrument.Requests().mid(instrument.Requests().size() - 6),
              (QList<QByteArray>{"GGR", Bytes({'R', 'A', 'C', 1}), Bytes({'R', 'A', 'C', 2}), Bytes({'R', 'A', 'C', 4}),
                                 Bytes({'R', 'A', 'C', 9}), Bytes({'R', 'A', 'E', 7})}));

    // Short or wrong replies fail.
    struct Bad {
        std::function<void()> Request;
        QByteArray Prefix, Reply;
        QString Event;
    };
    // Gas: a reply one byte short, and one with 'S' where 'R' goes; counts: a reply tagged 'R';
    // alarm time: three data bytes, and a reply not starting with "ACK".
    const Bad bad[] = {
        {[&] { q->ReadGas(); }, "GGR", Bytes({'A', 'C', 'K', 'R', 0x01}), "ErrorReadingGas"},
        {[&] { q->ReadGas(); }, "GGR", Bytes({'A', 'C', 'K', 'S', 0x01, 0x02}), "ErrorReadingGas"},
        {[&] { q->ReadCounts(1); }, "RAC", Bytes({'A', 'C', 'K', 'R', 0x01, 0x02}), "ErrorReadingCounts"},
        {[&] { q->ReadEEPage(9); }, "RAE", Bytes({'A', 'C', 'K', 0x01, 0x02, 0x03}), "ErrorRcvAlmTime"},
        {[&] { q->ReadEEPage(9); }, "RAE", Bytes({'x', 'A', 'C', 'K', 0x01, 0x02, 0x03}), "ErrorRcvAlmTime"},
    };
    for (const Bad& b : bad) {
        const int n = events.size();
        instrument.Endpoint().AddReply(b.Prefix, b.Reply, 1);
        b.Request();
        ASSERT_TRUE(WaitEvents(n + 1)) << b.Event.toStdString();
        EXPECT_EQ(events.last(), b.Event) << b.Reply.toHex().constData();
    }
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

TEST_F(QuilantOnPty, ATimeOutWhileOnlineIsTheComponentsTimeOutOnly)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // Only the next "GGR" goes unanswered, so the link times out while the component is online.
    instrument.ArmFault(QuilantFault::Silence, 1, "GGR");
    q->ReadGas();
    ASSERT_TRUE(WaitEvents(1));
    Settle();
    // Neither ErrorReadingGas nor a reconnect follows: the time-out alone is reported.
    EXPECT_EQ(events, QStringList{"TimeOut"});
    EXPECT_EQ(instrument.CommandNames().count("GGR"), 1);  // not repeated
    EXPECT_EQ(instrument.CommandNames().count("ENQ"), 1);  // no new handshake
}

TEST_F(QuilantOnPty, MessagesWhenNoHandlerIsBound)
{
    // No BindAll here: each failure must then show exactly one message through the Recorder.
    ASSERT_TRUE(Handshake());
    struct Case {
        std::function<void()> Request;
        QByteArray Command;
        QString Message;
    };
    const Case cases[] = {
        {[&] { q->ReadEEPage(0); }, "RAE", "Error Reading EE, Data=NAK"},
        {[&] { q->ReadEEPage(9); }, "RAE", "Error Getting Time in Alarm"},
        {[&] { q->WriteEEPage(0); }, "WAE", "Send Unit EE NAKNAK"},
        {[&] { q->WriteEEPage(1); }, "WAE", "Send Sensor EE NAKNAK"},
        {[&] { q->ReadClock(); }, "RTC", "Error Reading RTC, Data=NAK"},
        {[&] { q->SetClock(QDateTime(QDate(2011, 1, 1), QTime(0, 0))); }, "STC", "Error Sending RTC, Data=NAK"},
        {[&] { q->ReadGas(); }, "GGR", "Error Getting Gas Reading, Data=NAK"},
        {[&] { q->ReadCounts(1); }, "RAC", "Error Getting Counts, Data=NAK"},
    };
    for (const Case& c : cases) {
        Recorder().Clear();
        instrument.ArmFault(QuilantFault::Nak, 1, c.Command);
        const int n = instrument.Requests().size();
        c.Request();
        ASSERT_TRUE(platform::PumpUntil([&] { return !Recorder().Messages().isEmpty(); }, 5000))
            << c.Message.toStdString();
        EXPECT_EQ(Recorder().Messages(), QStringList{c.Message});
        // Each failed request sends one request and is not retried.
        EXPECT_EQ(instrument.Requests().size(), n + 1);
    }
    // Successes without a handler show nothing.
    Recorder().Clear();
    const int n = instrument.Requests().size();
    q->ReadEEPage(0);
    Settle();
    q->ReadGas();
    Settle();
    // Two requests were answered normally; with no handler bound, nothing is shown.
    EXPECT_EQ(instrument.Requests().size(), n + 2);
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
}

TEST_F(QuilantOnPty, RequestsWithTheLinkDownFireTheirErrorEventsAndSendNothing)
{
    BindAll();
    // No handshake has run, so the link is still down.
    ASSERT_FALSE(link->Connected());
    q->ReadEEPage(0);
    q->ReadEEPage(1);
    q->ReadEEPage(9);
    q->WriteEEPage(0);
    q->WriteEEPage(1);
    q->ReadClock();
    q->SetClock(QDateTime(QDate(2011, 1, 1), QTime(0, 0)));
    q->ReadGas();
    q->ReadCounts(1);
    // Every error event has already fired before any event loop runs, so each request fails at
    // once, with its page or type in the event.
    EXPECT_EQ(events, (QStringList{"ErrorReadingEE 0", "ErrorReadingEE 1", "ErrorReadingEE 9", "ErrorWritingEE 0",
                                   "ErrorWritingEE 1", "ErrorReadingRTC", "ErrorWritingRTC", "ErrorReadingGas",
                                   "ErrorReadingCounts"}));
    Settle();
    // Nothing reached the instrument, even after the event loop ran.
    EXPECT_TRUE(instrument.Requests().isEmpty());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// One request at a time: a second request takes over the reply of the first.
TEST_F(QuilantOnPty, ASecondRequestTakesOverTheReply)
{
    BindAll();
    ASSERT_TRUE(Handshake());
    // A long time-out: only the order of the replies matters here, and a
    // loaded machine must not turn the delayed reply into a time-out.
    q->SetTimeOut(-3000);
    // With every reply held back 100 ms, both requests go out before the first reply arrives.
    instrument.Endpoint().SetReplyDelay(100);
    q->ReadGas();
    q->ReadCounts(2);
    // Two events come back for two requests, but the gas request never gets one of its own.
    ASSERT_TRUE(WaitEvents(2));
    Settle();
    // The gas reading's reply reached the counts handler ('R' is no count).
    EXPECT_EQ(events, (QStringList{"ErrorReadingCounts", "GotCounts 3020"}));
}
