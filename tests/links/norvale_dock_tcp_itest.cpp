// TNorvaleDock over TCP against the simulated network dock on its own
// loopback address: every command with its wire bytes, the synchronous
// command rules, each named fault of the dock, the user-data channel and the
// socket events.

#include "SimDockFixture.h"
#include "links/DeviceTime.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

using dock_testing::SimDockTest;
using sim::DockFault;
using testing_support::Recorder;

namespace {

// Copies a fixed-size byte array into a QByteArray so that the dock's raw images and records can
// be compared with the simulator's byte strings.
QByteArray Raw(const auto& Array)
{
    return QByteArray(reinterpret_cast<const char*>(Array.data()), int(Array.size()));
}

// --- commands ---------------------------------------------------------------

TEST_F(SimDockTest, CommandsWithDataAreDecoded)
{
    // The four ADC channels come back in reverse order, so 0x0102, which is set first here,
    // appears last in ADCCounts.
    Sim().Adc = {0x0102, 768, 0x0506, 0x0708};
    ASSERT_TRUE(Dock->ReadADC());
    EXPECT_EQ(Dock->ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 768, 0x0102}));
    // BatteryVoltage sends an ADC command of its own, which is why the command list at the end
    // holds "ADC" twice; with these counts it must come out as 300.
    EXPECT_EQ(Dock->BatteryVoltage(), 300);

    // This is reversed as well: the 300 placed first here is read back at index 3.
    Sim().AudioPeak = {300, 2, 3, 4};
    ASSERT_TRUE(Dock->ReadAudioPeak());
    EXPECT_EQ(Dock->AudioPeakCounts()[3], 300);

    // With no offset the dock's clock follows the device wall clock, so the read time may differ
    // from it by at most 2 seconds.
    Sim().ClockOffsetSecs = 0;
    ASSERT_TRUE(Dock->ReadClock());
    EXPECT_LE(std::abs(Dock->DateTime().secsTo(DeviceWallClockNow())), 2);

    bool busy = false;
    // GST must report busy; Busy is then cleared before SetSlaveMode so that its reply is seen to
    // report not busy.
    Sim().Busy = true;
    ASSERT_TRUE(Dock->GetBusyStatus(busy));
    EXPECT_TRUE(busy);
    Sim().Busy = false;
    ASSERT_TRUE(Dock->SetSlaveMode(true, busy));
    EXPECT_FALSE(busy);

    QString date;
    ASSERT_TRUE(Dock->ReadFlashDate(date));
    EXPECT_EQ(date, "Mar 03 2009");

    ASSERT_TRUE(Dock->ReadTestResult());
    // The test record is read back byte-reversed against the simulator's default record, so the
    // expected bytes are the default reversed.
    EXPECT_EQ(Raw(Dock->TestRecordBytes()), [] {
        QByteArray r = sim::SimNorvaleDock::DefaultTestRecord();
        std::reverse(r.begin(), r.end());
        return r;
    }());
    // There is one name per command in the order sent.
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"ADC", "ADC", "PEK", "RTC", "GST", "SLV", "GFD", "GTR"}));
}

TEST_F(SimDockTest, ConfigRoundTripKeepsEveryByte)
{
    ASSERT_TRUE(Dock->ReadConfig());
    const QByteArray image = sim::SimNorvaleDock::DefaultConfigImage();  // holds "EVT", "NAK", "ACK"
    EXPECT_EQ(Raw(Dock->ConfigImage()), image);
    // Firmware 610 is read from the image itself and selects the full 248-byte image, which
    // WriteConfig sends back whole after "WEE".
    EXPECT_EQ(Dock->ConfigFirmwareVersion(), 610);
    ASSERT_TRUE(Dock->WriteConfig());
    EXPECT_EQ(Sim().Commands().last(), "WEE" + image);
}

TEST_F(SimDockTest, OldFirmwareGetsTheShortImage)
{
    // Bytes 12 and 13 hold the firmware version high byte first: 0x02 × 256 + 0x57 = 512 + 87.
    Sim().ConfigImage[12] = char(0x02);
    Sim().ConfigImage[13] = char(0x57);  // 599
    // The older dock answers with a 124-byte image, and the write then carries only those bytes: 3
    // + 124 = 127.
    Sim().ConfigReplyLength = 124;
    ASSERT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Dock->ConfigFirmwareVersion(), 599);
    ASSERT_TRUE(Dock->WriteConfig());
    EXPECT_EQ(Sim().Commands().last().size(), 127);
}

TEST_F(SimDockTest, WireBytesOfSimpleCommands)
{
    QList<QByteArray> sent, received;
    // The debug hooks see each control message as it is sent and as it is received, so the bytes
    // can be checked at both ends of the link.
    Dock->OnDebugSndControlData = [&](QObject*, const QByteArray& d) { sent << d; };
    Dock->OnDebugRcvControlData = [&](QObject*, const QByteArray& d) { received << d; };
    ASSERT_TRUE(Dock->WriteLCDLine(5, "abc"));
    // Twenty characters are cut to the first 16.
    ASSERT_TRUE(Dock->WriteLCDLine(0, "abcdefghijklmnopqrst"));
    // Speed 150 goes out as 100, while the 40 below passes unchanged.
    ASSERT_TRUE(Dock->SetPump(150, 1));
    ASSERT_TRUE(Dock->SetPump(40, 0));
    ASSERT_TRUE(Dock->SendTestCommand(2));
    // The value goes out in two bytes, high byte first, so 0x1234 becomes 0x12 then 0x34.
    ASSERT_TRUE(Dock->ClearTestMemory(0x1234));
    // The time goes out seconds first down to the month (7, 6, 5, 4, 3), then a 0, then the year
    // as 12; a successful SetClock also stores the time in DateTime.
    ASSERT_TRUE(Dock->SetClock(QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7))));
    ASSERT_TRUE(Dock->DisconnectInstrument());
    ASSERT_TRUE(Dock->ResetAudioPeak());
    ASSERT_TRUE(Dock->SendTestEmail());
    ASSERT_TRUE(Dock->Enquire());
    const QList<QByteArray> expected{
        QByteArray("LCD3abc") + QByteArray(13, ' '),
        QByteArray("LCD0abcdefghijklmnop"),
        QByteArray("PSS") + char(100) + char(1),
        QByteArray("PSS") + char(40) + char(0),
        QByteArray("TST") + char(2),
        QByteArray("CLT") + char(0x12) + char(0x34),
        QByteArray("STC") + char(7) + char(6) + char(5) + char(4) + char(3) + char(0) + char(12),
        "DSC", "RAP", "TEM", "ENQ"};
    EXPECT_EQ(Sim().Commands(), expected);
    EXPECT_EQ(sent, expected);
    // Each of the eleven commands is answered by a bare "ACK".
    EXPECT_EQ(received, QList<QByteArray>(expected.size(), "ACK"));
    EXPECT_EQ(Dock->DateTime(), DeviceWallClock(QDate(2012, 3, 4), QTime(5, 6, 7)));

    QString text;
    ASSERT_TRUE(Dock->ReadLCDLine(0, text));
    EXPECT_EQ(text, "abcdefghijklmnop");
    EXPECT_EQ(Dock->LCDLine1Text(), QString(16, ' '));
}

// --- synchronous commands ----------------------------------------------------

TEST_F(SimDockTest, TimeOutRaisesOnCmdTimeOut)
{
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject* s) {
        EXPECT_EQ(s, Dock.get());
        ++timeouts;
    };
    // The fault is armed once, so only the next command goes unanswered.
    Sim().ArmFault(DockFault::NoReply);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->Enquire());
    // A timeout must not end earlier than the set time, allowing 5 ms of slack.
    EXPECT_GE(t.elapsed(), TimeOutMs - 5);
    EXPECT_EQ(timeouts, 1);
    // After a timeout the state returns to idle, while a NAK leaves rsFailed.
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsIdle);
    EXPECT_EQ(Sim().FaultsApplied(DockFault::NoReply), 1);
    // The fault is spent, so this command is answered and the timeout count stays at 1.
    EXPECT_TRUE(Dock->Enquire());
    EXPECT_EQ(timeouts, 1);
}

TEST_F(SimDockTest, NakFailsAtOnceAndTheNextCommandGetsItsFullTimeOut)
{
    // A 1500 ms timeout leaves room to tell a NAK's immediate failure apart from a wait.
    Dock->SetCommandTimeOut(1500);
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    Sim().ArmFault(DockFault::Nak);
    QElapsedTimer t;
    t.start();
    // The NAK ends the wait well under the 1500 ms timeout and raises no OnCmdTimeOut.
    EXPECT_FALSE(Dock->ReadADC());
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    EXPECT_EQ(timeouts, 0);

    // The next command's shorter 300 ms timeout must still run in full, showing the NAK left no
    // timer state behind.
    Dock->SetCommandTimeOut(300);
    Sim().ArmFault(DockFault::NoReply);
    t.restart();
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_GE(t.elapsed(), 295);
    EXPECT_EQ(timeouts, 1);
}

// Returns the default test record in the byte order in which the dock reports it, which is
// reversed.
QByteArray ReversedTestRecord()
{
    QByteArray r = sim::SimNorvaleDock::DefaultTestRecord();
    std::reverse(r.begin(), r.end());
    return r;
}

TEST_F(SimDockTest, CommandWhilePendingSendsNothing)
{
    // The dock sends an event while the command waits; the handler's own
    // command is refused at once and never reaches the dock, and the pending
    // command's reply is still read as a test record.
    Sim().ReplyDelayMs = 150;
    // The reply is held back 150 ms so that the event sent after 30 ms arrives inside the wait.
    Sim().ArmFault(DockFault::DelayReply);
    bool nested = true;
    int events = 0;
    // Event '7' carrying Cmd_Purge reaches OnStateChange, and the Enquire made inside it must
    // return false.
    Dock->OnStateChange = [&](QObject*, TNorvaleDock::TDockState) {
        ++events;
        nested = Dock->Enquire();
    };
    QTimer::singleShot(30, [&] { Sim().SendEvent('7', QByteArray(1, char(TNorvaleDock::Cmd_Purge))); });
    // The snapshot is taken before the read so that the check below shows the GTR reply overwrote
    // the record.
    const auto before = Dock->TestRecordBytes();
    EXPECT_TRUE(Dock->ReadTestResult());
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(nested);
    EXPECT_EQ(Sim().CommandNames(), QStringList{"GTR"});
    EXPECT_NE(Dock->TestRecordBytes(), before);
    EXPECT_EQ(Raw(Dock->TestRecordBytes()), ReversedTestRecord());
    // The decoded record must give the serial number 123456 of the default record.
    EXPECT_EQ(Dock->TestRecord()->SerialNumber, 123456u);
}

// A command refused inside another's wait changes nothing of the pending one:
// each pending command's data are decoded by its own kind, whatever the kind
// of the refused one.
struct NestedCase {
    const char* Name;
    std::function<bool(TNorvaleDock&)> Pending;  // the command that waits
    std::function<bool(TNorvaleDock&)> Nested;   // refused inside its wait
    QString Sent;                                // the pending command's name
    // The pending command's decoded data as the simulated dock gave them.
    std::function<void(TNorvaleDock&, sim::SimNorvaleDock&)> Check;
};

// Names each case by its Name in the test output.
void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedNested : public SimDockTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(RefusedNested, PendingCommandKeepsItsKind)
{
    const NestedCase& c = GetParam();
    // Every channel gets a distinct value so that a decode of the wrong kind would show.
    Sim().Adc = {0x0102, 0x0304, 0x0506, 0x0708};
    Sim().AudioPeak = {0x1112, 0x1314, 0x1516, 0x1718};
    Sim().Busy = true;
    Sim().Lcd[0] = "LINE ZERO TEXT  ";
    Sim().ReplyDelayMs = 150;
    Sim().ArmFault(DockFault::DelayReply);
    int refused = 0;
    // Event '4' fires OnDeviceInRange during the 150 ms delay, and each refused nested command is
    // counted.
    Dock->OnDeviceInRange = [&](QObject*) {
        if (!c.Nested(*Dock))
            ++refused;
    };
    QTimer::singleShot(30, [&] { Sim().SendEvent('4'); });
    EXPECT_TRUE(c.Pending(*Dock));
    EXPECT_EQ(refused, 1);
    // Only the pending command reaches the dock.
    EXPECT_EQ(Sim().CommandNames(), QStringList{c.Sent});
    c.Check(*Dock, Sim());
}

// These adapters let plain functions fill the std::function members of the cases.
bool Enq(TNorvaleDock& D) { return D.Enquire(); }
bool Adc(TNorvaleDock& D) { return D.ReadADC(); }
bool Gtr(TNorvaleDock& D) { return D.ReadTestResult(); }
bool Ree(TNorvaleDock& D) { return D.ReadConfig(); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedNested,
    ::testing::Values(
        NestedCase{"RecordWhileEnqRefused", Gtr, Enq, "GTR",
                   [](TNorvaleDock& D, sim::SimNorvaleDock&) {
                       EXPECT_EQ(Raw(D.TestRecordBytes()), ReversedTestRecord());
                   }},
        NestedCase{"RecordWhileAdcRefused", Gtr, Adc, "GTR",
                   [](TNorvaleDock& D, sim::SimNorvaleDock&) {
                       EXPECT_EQ(Raw(D.TestRecordBytes()), ReversedTestRecord());
                       // The refused ADC command never ran, so the counts stay at their zero
                       // start.
                       EXPECT_EQ(D.ADCCounts(), (std::array<uint16_t, 4>{}));
                   }},
        NestedCase{"CountsWhileRecordRefused", Adc, Gtr, "ADC",
                   [](TNorvaleDock& D, sim::SimNorvaleDock&) {
                       // The counts are reversed, as in a plain ADC read.
                       EXPECT_EQ(D.ADCCounts(), (std::array<uint16_t, 4>{0x0708, 0x0506, 0x0304, 0x0102}));
                   }},
        NestedCase{"ConfigWhileEnqRefused", Ree, Enq, "REE",
                   [](TNorvaleDock& D, sim::SimNorvaleDock& S) {
                       EXPECT_EQ(Raw(D.ConfigImage()), S.ConfigImage);
                       // The image read while the Enquire was refused gives dock serial 123456.
                       EXPECT_EQ(D.Config()->DockSerial, 123456u);
                   }},
        NestedCase{"PeakWhileConfigRefused", [](TNorvaleDock& D) { return D.ReadAudioPeak(); }, Ree, "PEK",
                   [](TNorvaleDock& D, sim::SimNorvaleDock&) {
                       EXPECT_EQ(D.AudioPeakCounts(), (std::array<uint16_t, 4>{0x1718, 0x1516, 0x1314, 0x1112}));
                   }},
        NestedCase{"ClockWhileRecordRefused", [](TNorvaleDock& D) { return D.ReadClock(); }, Gtr, "RTC",
                   [](TNorvaleDock& D, sim::SimNorvaleDock& S) {
                       EXPECT_LE(std::abs(D.DateTime().secsTo(S.Clock())), 2);
                   }},
        NestedCase{"BusyWhileEnqRefused",
                   [](TNorvaleDock& D) {
                       bool busy = false;
                       return D.GetBusyStatus(busy) && busy;
                   },
                   Enq, "GST", [](TNorvaleDock& D, sim::SimNorvaleDock&) { EXPECT_TRUE(D.DockBusy()); }},
        NestedCase{"FlashDateWhileAdcRefused",
                   [](TNorvaleDock& D) {
                       QString date;
                       return D.ReadFlashDate(date) && date == "Mar 03 2009";
                   },
                   Adc, "GFD", [](TNorvaleDock& D, sim::SimNorvaleDock&) { EXPECT_EQ(D.FlashDateText(), "Mar 03 2009"); }},
        NestedCase{"LcdLineWhileRecordRefused",
                   [](TNorvaleDock& D) {
                       QString text;
                       return D.ReadLCDLine(0, text) && text == "LINE ZERO TEXT  ";
                   },
                   Gtr, "RLC",
                   [](TNorvaleDock& D, sim::SimNorvaleDock&) {
                       // After the refused GTR, the expected reply kind is still the pending LCD
                       // read's.
                       EXPECT_EQ(D.ExpectedReplyKind(), TNorvaleDock::rkLCDLine);  // not the refused one's
                   }}),
    [](const ::testing::TestParamInfo<NestedCase>& i) { return std::string(i.param.Name); });

TEST_F(SimDockTest, HandlerCommandOutsideAWaitGetsItsReply)
{
    // An event that arrives while no command waits: its handler may send a
    // command of its own and receives the reply on the same socket.
    bool nested = false;
    // The flag is set only after the handler's own command returns, so pumping until it is true
    // also waits for the nested reply.
    bool done = false;
    Dock->OnDeviceInRange = [&](QObject*) {
        nested = Dock->ReadADC();
        done = true;
    };
    // No command is pending when this event arrives.
    Sim().SendEvent('4');
    ASSERT_TRUE(platform::PumpUntil([&] { return done; }, 3000));
    EXPECT_TRUE(nested);
}

TEST_F(SimDockTest, DisablingDuringAWaitFailsTheCommand)
{
    // With a 3000 ms timeout and a 2000 ms bound, the command must end through disabling rather
    // than time out.
    Dock->SetCommandTimeOut(3000);
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    Sim().ArmFault(DockFault::NoReply);
    QTimer::singleShot(50, [&] { Dock->SetEnabled(false); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->Enquire());
    EXPECT_LT(t.elapsed(), 2000);
    // The rsFailed state and the absence of OnCmdTimeOut tell disabling apart from a timeout.
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    EXPECT_FALSE(Dock->Enabled());
    EXPECT_EQ(timeouts, 0);
}

// --- the dock's faults ---------------------------------------------------------

TEST_F(SimDockTest, DelayedReplyWithinTheTimeOut)
{
    Sim().ReplyDelayMs = 100;
    // The delay fault applies once and only to "REE", with 100 ms of delay.
    Sim().ArmFault(DockFault::DelayReply, 1, "REE");
    EXPECT_TRUE(Dock->ReadConfig());
    EXPECT_EQ(Sim().FaultsApplied(DockFault::DelayReply), 1);
}

TEST_F(SimDockTest, DelayedReplyPastTheTimeOut)
{
    // The reply comes 150 ms after the timeout, so it arrives after the command has already
    // failed.
    Sim().ReplyDelayMs = TimeOutMs + 150;
    Sim().ArmFault(DockFault::DelayReply);
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    EXPECT_FALSE(Dock->ReadADC());
    EXPECT_EQ(timeouts, 1);
    // The late reply arrives afterwards and changes nothing of the next command.
    platform::PumpFor(250);
    Sim().Adc = {1, 2, 3, 4};
    EXPECT_TRUE(Dock->ReadADC());
    // The late reply's old counts would not put 4 first; the new counts {1, 2, 3, 4} reversed do.
    EXPECT_EQ(Dock->ADCCounts()[0], 4);
}

TEST_F(SimDockTest, SplitRepliesAreJoined)
{
    // There are three splits, one for each of the next three commands.
    Sim().ArmFault(DockFault::SplitReply, 3);
    EXPECT_TRUE(Dock->ReadConfig());                                  // "ACK" + 122 | 126 bytes
    EXPECT_EQ(Raw(Dock->ConfigImage()), sim::SimNorvaleDock::DefaultConfigImage());
    EXPECT_TRUE(Dock->ReadTestResult());                              // 18 | 19 bytes
    EXPECT_TRUE(Dock->Enquire());                                     // "A" | "CK"
    EXPECT_EQ(Sim().FaultsApplied(DockFault::SplitReply), 3);
}

TEST_F(SimDockTest, ReplyThatNeverCompletesTimesOut)
{
    // 200 bytes match neither accepted length, so the reply never counts as complete.
    Sim().ConfigReplyLength = 200;  // neither 124 nor 248 data bytes
    int timeouts = 0;
    Dock->OnCmdTimeOut = [&](QObject*) { ++timeouts; };
    EXPECT_FALSE(Dock->ReadConfig());
    EXPECT_EQ(timeouts, 1);
    // The incomplete reply is not copied into the image, whose first byte stays 0.
    EXPECT_EQ(Dock->ConfigImage()[0], 0);
    Sim().ConfigReplyLength = 248;
    EXPECT_TRUE(Dock->ReadConfig());  // nothing of the broken reply is left over
}

TEST_F(SimDockTest, MergedReplyAndEvent)
{
    QStringList log;
    Dock->OnDeviceInRange = [&](QObject*) { log << "inrange"; };
    Sim().ArmFault(DockFault::MergeMessages, 1, "REE");
    EXPECT_TRUE(Dock->ReadConfig());  // the image holds "EVT" and "NAK" bytes, then "EVT4" follows
    // Only the real event after the reply counts, while the "EVT" bytes inside the image are read
    // as data.
    EXPECT_EQ(log, QStringList{"inrange"});
    EXPECT_EQ(Raw(Dock->ConfigImage()), sim::SimNorvaleDock::DefaultConfigImage());
}

TEST_F(SimDockTest, CommandsMergedIntoOneWriteAtTheDock)
{
    // Two commands sent back to back reach the dock as they come; the dock
    // frames them itself.
    Dock->SendControl("ENQ");
    Dock->SendControl("GST");
    ASSERT_TRUE(platform::PumpUntil([&] { return Sim().Commands().size() == 2; }, 3000));
    EXPECT_EQ(Sim().CommandNames(), (QStringList{"ENQ", "GST"}));
}

TEST_F(SimDockTest, DroppedConnectionFailsTheCommand)
{
    int closed = 0;
    Dock->OnTCPClosed = [&](QObject*) { ++closed; };
    // With a 3000 ms timeout and a 2000 ms bound, the drop rather than the timeout must end the
    // command.
    Dock->SetCommandTimeOut(3000);
    Sim().ArmFault(DockFault::DropConnection);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(Dock->ReadClock());
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_EQ(Dock->ReplyState(), TDockProtocol::rsFailed);
    // OnTCPClosed is raised from the event loop, so the test pumps until it has run once; by then
    // the dock is disabled.
    ASSERT_TRUE(platform::PumpUntil([&] { return closed == 1; }, 3000));
    EXPECT_FALSE(Dock->Enabled());
    EXPECT_EQ(Net->Drops(), 1);

    // Enabled again, the dock answers as before.
    Dock->SetEnabled(true);
    ASSERT_TRUE(Dock->Enabled());
    EXPECT_TRUE(Dock->ReadClock());
}

TEST_F(SimDockTest, NoReplyCountsEachTime)
{
    // Two GST commands go unanswered, and commands of other kinds are not affected.
    Sim().ArmFault(DockFault::NoReply, 2, "GST");
    bool busy = false;
    EXPECT_FALSE(Dock->GetBusyStatus(busy));
    EXPECT_TRUE(busy);  // a failed status query counts as busy
    // This Enquire does not use up a GST fault.
    EXPECT_TRUE(Dock->Enquire());
    EXPECT_FALSE(Dock->GetBusyStatus(busy));
    // The third GST is past the faults, so it is answered and reports the simulator's not-busy
    // state.
    EXPECT_TRUE(Dock->GetBusyStatus(busy));
    EXPECT_FALSE(busy);
    EXPECT_EQ(Sim().FaultsApplied(DockFault::NoReply), 2);
}

// --- events -----------------------------------------------------------------------

TEST_F(SimDockTest, EventsOnDemand)
{
    QStringList log;
    Dock->OnGotGasReading = [&](QObject*, int16_t v) { log << QString("gas %1").arg(v); };
    Dock->OnEmailDelivered = [&](QObject*, bool ok) { log << (ok ? "email ok" : "email failed"); };
    Dock->OnTestCompleted = [&](QObject*, TNorvaleDock::TTestResult r) { log << QString("test %1").arg(int(r)); };
    // The gas reading is a 16-bit signed value, high byte first: 0xFF38 = 65336 − 65536 = −200.
    Sim().SendEvent('9', QByteArray("\xFF\x38", 2));
    Sim().SendEvent('D', "1");
    // LOW_FLOW must reach OnTestCompleted as result 5.
    Sim().SendEvent('3', QByteArray(1, char(TNorvaleDock::LOW_FLOW)));
    // The events are delivered through the event loop, so the test waits until all three are
    // logged.
    ASSERT_TRUE(platform::PumpUntil([&] { return log.size() == 3; }, 3000));
    EXPECT_EQ(log, (QStringList{"gas -200", "email ok", "test 5"}));
}

// --- user data -------------------------------------------------------------------

struct PieceCase {
    // Number of user-data bytes to send.
    int Length;
    // Remaining-byte values expected from OnFlashProgress, in order.
    std::vector<int> Remain;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.Length << " bytes"; }

class UserDataPieces : public SimDockTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(UserDataPieces, ProgressPerPiece)
{
    const PieceCase& c = GetParam();
    QByteArray data(c.Length, '\0');
    // The k × 31 byte pattern makes shifted or reordered bytes show.
    for (int k = 0; k < c.Length; ++k)
        data[k] = char(k * 31);
    std::vector<int> remain;
    std::vector<qsizetype> receivedAtProgress;
    Dock->OnFlashProgress = [&](QObject*, int total, int rem) {
        EXPECT_EQ(total, c.Length);
        remain.push_back(rem);
    };
    EXPECT_TRUE(Dock->SendUserData(data));
    // Progress is reported for each 1024-byte piece only when more than one piece is needed; the
    // remainder starts at Length − 1025 and drops by 1024 per piece, so 2049 gives 1024, 0, −1024
    // and a single 1024-byte piece reports nothing.
    EXPECT_EQ(remain, c.Remain);
    // SendUserData may return before the dock holds every byte, so the test waits for the
    // simulator's copy.
    ASSERT_TRUE(platform::PumpUntil([&] { return Sim().UserDataReceived().size() >= c.Length; }, 5000));
    EXPECT_EQ(Sim().UserDataReceived(), data);
}

INSTANTIATE_TEST_SUITE_P(Tcp, UserDataPieces,
                         ::testing::Values(PieceCase{2049, {1024, 0, -1024}}, PieceCase{2048, {1023, -1}},
                                           PieceCase{1024, {}}, PieceCase{1025, {0, -1024}}));

TEST_F(SimDockTest, LargestUserDataGoesOut)
{
    // 1048575 bytes, one less than 1048576, is accepted, while 1048576 is refused below.
    const QByteArray data(1048575, 'q');
    // The pause between pieces is removed for this test only so that the 1024 pieces go out
    // quickly.
    platform::ScopedDelay noPause(dockdelays::UserDataPiecePause, 0);
    int progress = 0;
    Dock->OnFlashProgress = [&](QObject*, int, int) { ++progress; };
    EXPECT_TRUE(Dock->SendUserData(data));
    // 1048575 divided by 1024, rounded up, gives 1024 pieces, each with one progress report.
    EXPECT_EQ(progress, 1024);
    ASSERT_TRUE(platform::PumpUntil([&] { return Sim().UserDataReceived().size() >= data.size(); }, 10000));
    EXPECT_EQ(Sim().UserDataReceived().size(), data.size());
    EXPECT_FALSE(Dock->SendUserData(QByteArray(1048576, 'q')));
    EXPECT_TRUE(Recorder().Contains("Error, Message too long!"));
}

TEST_F(SimDockTest, UserDataFromTheDock)
{
    QList<QByteArray> got;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray& d) { got << d; };
    Net->Dock().SendUserData("ab");  // one- and two-byte strings are dropped
    // The 50 ms pump gives "ab" time to arrive before the longer string, if it were passed on.
    platform::PumpFor(50);
    Net->Dock().SendUserData("instrument reply");
    ASSERT_TRUE(platform::PumpUntil([&] { return !got.isEmpty(); }, 3000));
    EXPECT_EQ(got, QList<QByteArray>{"instrument reply"});
}

TEST_F(SimDockTest, FlashAcknowledgementsWhileFlashing)
{
    int other = 0;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray&) { ++other; };
    // While flashing, short user data count as flash acknowledgements instead of reaching
    // OnRcvUserData.
    Dock->SetFlashing(true);
    Net->Dock().SendUserData("OKB");
    // Each byte of "OKB" counts as one acknowledgement, three in all.
    ASSERT_TRUE(platform::PumpUntil([&] { return Dock->FlashAckCount() == 3; }, 3000));
    Net->Dock().SendUserData("xxF");
    // The six acknowledgements from the two strings log one erase error and one write error in
    // all, as checked below.
    ASSERT_TRUE(platform::PumpUntil([&] { return Dock->FlashAckCount() == 6; }, 3000));
    Net->Dock().SendUserData(QByteArray(150, 'B'));  // not an acknowledgement: dropped
    platform::PumpFor(50);
    EXPECT_EQ(Dock->FlashAckCount(), 6);
    EXPECT_EQ(Recorder().Count("Error erasing Flash!"), 1);
    EXPECT_EQ(Recorder().Count("Error writing Flash!"), 1);
    EXPECT_EQ(other, 0);
}

TEST_F(SimDockTest, DownloadOfStoredRecords)
{
    for (int k = 0; k < 10; ++k)
        Sim().StoredRecords.push_back(QByteArray(34, char('a' + k)));
    int other = 0;
    Dock->OnRcvUserData = [&](QObject*, const QByteArray&) { ++other; };
    // The records arrive as user data and are collected by the download, so none reach
    // OnRcvUserData.
    ASSERT_TRUE(Dock->DownloadTestRecords());
    // The ten records make 10 × 34 = 340 bytes.
    EXPECT_EQ(Dock->DataloggerSize(), 340u);
    // Offset 9 × 34 = 306 is the first byte of the tenth record, which is filled with 'j'.
    EXPECT_EQ(Dock->StoredRecords()[9 * 34], 'j');
    EXPECT_FALSE(Dock->Downloading());
    EXPECT_EQ(other, 0);
}

TEST_F(SimDockTest, DownloadOverflowKeepsTheFirstBytes)
{
    QByteArray all;
    // 70000 / 34 + 1 = 2060 records of 34 bytes give 70040 bytes, more than the 65535-byte store.
    for (int k = 0; k < 70000 / 34 + 1; ++k) {
        Sim().StoredRecords.push_back(QByteArray(34, char(k & 0x7F)));
        all += Sim().StoredRecords.back();
    }
    Dock->SetCommandTimeOut(3000);
    ASSERT_TRUE(Dock->DownloadTestRecords());
    EXPECT_EQ(Dock->DataloggerSize(), 65535u);
    // The store keeps the first 65535 bytes and drops the rest.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Dock->StoredRecords().data()), 65535), all.left(65535));
    EXPECT_GE(Recorder().Count("Buffer overflow!"), 1);
}

// --- socket events -------------------------------------------------------------------

TEST(NorvaleDockTcp, RefusedConnectionReportsWinsockError)
{
    // A listener on the control port only: the data socket is refused.
    QTcpServer control;
    QHostAddress addr;
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    // Up to 200 loopback addresses 127.(128 + pid mod 64).(pid / 64 mod 250).(2 + k) are tried on
    // port 5000, so that processes running at once pick different addresses; the first one that
    // listens is used.
    for (quint32 k = 0; k < 200 && addr.isNull(); ++k) {
        const QHostAddress a((127u << 24) | ((128u + pid % 64u) << 16) | ((pid / 64u % 250u) << 8) | (2u + k));
        if (control.listen(a, 5000))
            addr = a;
    }
    ASSERT_FALSE(addr.isNull());
    platform::ScopedDelay pause(dockdelays::EnablePause, 10);
    TNorvaleDock dock;
    std::vector<std::pair<int, int>> errors;
    int connected = 0;
    dock.OnTCPError = [&](QObject*, int ch, int err, const QString& text) {
        errors.push_back({ch, err});
        EXPECT_FALSE(text.isEmpty());
    };
    dock.OnTCPConnected = [&](QObject*) { ++connected; };
    dock.SetEthernetAddress(addr.toString());
    // The control port accepts but the data socket is refused, so enabling fails without
    // OnTCPConnected.
    dock.SetEnabled(true);
    EXPECT_FALSE(dock.Enabled());
    EXPECT_EQ(connected, 0);
    ASSERT_EQ(errors.size(), 1u);
    // Exactly one error is reported, on channel 1, with code 10061.
    EXPECT_EQ(errors[0], std::make_pair(1, 10061));
}

TEST_F(SimDockTest, ConnectedAndClosedOncePerLink)
{
    // The link starts closed so that the callbacks set below see a fresh link.
    Dock->SetEnabled(false);
    EXPECT_FALSE(Dock->Enabled());
    int connected = 0, closed = 0;
    Dock->OnTCPConnected = [&](QObject*) { ++connected; };
    Dock->OnTCPClosed = [&](QObject*) { ++closed; };
    Dock->SetEnabled(true);
    EXPECT_TRUE(Dock->Enabled());
    // OnTCPConnected fires once, during SetEnabled.
    EXPECT_EQ(connected, 1);
    Net->Drop();
    ASSERT_TRUE(platform::PumpUntil([&] { return closed == 1; }, 3000));
    // An extra 50 ms of pumping would catch a second OnTCPClosed.
    platform::PumpFor(50);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(Dock->Enabled());
}

TEST_F(SimDockTest, LinkLostDuringUserDataIsAFailure)
{
    int progress = 0;
    Dock->OnFlashProgress = [&](QObject*, int, int) {
        // The link is dropped while the first piece's progress is being reported.
        if (++progress == 1)
            Net->Drop();
    };
    // 8 × 1024 bytes make eight pieces, and the drop ends the send before all eight report.
    EXPECT_FALSE(Dock->SendUserData(QByteArray(8 * 1024, 'x')));
    EXPECT_LT(progress, 8);
    EXPECT_FALSE(Dock->Enabled());

    // The recorder is cleared so that the message checked next can only come from this send.
    Recorder().Clear();
    EXPECT_FALSE(Dock->SendUserData("hello dock"));
    EXPECT_TRUE(Recorder().Contains("Send Error, Dock not Enabled!"));
}

}  // namespace
