// The control input of the single-gas dock as a table: events, replies of
// every kind with their byte order, and the cases where bytes that look like
// frames are data. A reply is only taken while a command waits for it, so the
// tests make one wait (ParserDock::Await) before they feed its reply.

#include "links/DeviceTime.h"
#include "links/DockFrames.h"
#include "links/NorvaleDock.h"
#include "support/Bytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using testing_support::Recorder;
using testing_support::Bytes;

namespace {

// A dock without a transport on which a command of a given reply kind can be
// made to wait, as if it had gone out.
class ParserDock : public TNorvaleDock {
public:
    // Makes the dock behave as if a command of reply kind Kind had just been sent, so that the
    // next ParseControlReply treats an "ACK" and the bytes after it as that command's reply.
    void Await(uint8_t Kind)
    {
        CommandGoesOut(Kind);
        // ParseControlReply takes "ACK" or "NAK" only while the state is rsPending. Without this
        // line the state stays rsIdle and the reply is dropped, as
        // NoReplyIsTakenWhileNoCommandWaits shows.
        SetReplyState(rsPending);
    }
};

// A dock whose every event writes one line into Log.
struct LoggingDock {
    ParserDock Dock;
    QStringList Log;

    // Every handler appends to the same Log, so the order of Log is the order in which the parser
    // raised the events.
    LoggingDock()
    {
        auto add = [this](const QString& s) { Log << s; };
        Dock.OnPumpLowFlow = [add](QObject*) { add("lowflow"); };
        Dock.OnInstrumentConnected = [add](QObject*) { add("instr+"); };
        Dock.OnInstrumentDisconnected = [add](QObject*) { add("instr-"); };
        // The result is logged as its integer, so a code outside TTestResult still shows its
        // number, for example "test 4".
        Dock.OnTestCompleted = [add](QObject*, TNorvaleDock::TTestResult r) { add(QString("test %1").arg(int(r))); };
        Dock.OnDeviceInRange = [add](QObject*) { add("inrange"); };
        Dock.OnDeviceRemoved = [add](QObject*) { add("removed"); };
        Dock.OnFailedToConnect = [add](QObject*) { add("failed"); };
        Dock.OnStateChange = [add](QObject*, TNorvaleDock::TDockState s) { add(QString("state %1").arg(int(s))); };
        Dock.OnDebugMessage = [add](QObject*, const QString& m) { add("debug " + m); };
        Dock.OnGotGasReading = [add](QObject*, int16_t g) { add(QString("gas %1").arg(g)); };
        Dock.OnSpanCalibration = [add](QObject*, TSpanCalDueTo c) { add(QString("span %1").arg(int(c))); };
        Dock.OnMultipleTCPConnections = [add](QObject*) { add("multiple"); };
        Dock.OnEmailDelivered = [add](QObject*, bool ok) { add(ok ? "email ok" : "email failed"); };
        Dock.OnAudioTest = [add](QObject*, int lo, int pk) { add(QString("audio %1 %2").arg(lo).arg(pk)); };
    }
};

// Name becomes the gtest test name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
// it may hold only letters, digits and underscores.
struct EventCase {
    const char* Name;
    QByteArray Message;
    QStringList Expected;
    uint8_t State;  // reply state afterwards (a command of kind 0 waited)
};

class EventTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTable, RaisesInOrder)
{
    const EventCase& c = GetParam();
    LoggingDock d;
    // rkNone expects no data after "ACK", so an "ACK" is taken as soon as it is read.
    d.Dock.Await(TNorvaleDock::rkNone);
    d.Dock.ParseControlReply(c.Message);
    EXPECT_EQ(d.Log, c.Expected);
    EXPECT_EQ(d.Dock.ReplyState(), c.State);
}

// Ten events before a removal, all in one message (they piled up unread).
const QByteArray Eleven = QByteArray("EVT0").repeated(10) + "EVT5";

// Traced cases: "EVT7" takes one byte (5) and logs "state 5". "EVT9" takes two big-endian bytes,
// so FF 38 is 65336 - 65536 = -200. In EventCutOffAtTheEnd "EVT9" has only one byte after it and
// raises nothing. In AckWinsOverNak the later "ACK" leaves the state rsAcknowledged. "EVTZ" and
// plain text raise nothing and leave the state rsPending.
INSTANTIATE_TEST_SUITE_P(
    ControlMessages, EventTable,
    ::testing::Values(
        EventCase{"StateThenInRangeThenReply", QByteArray("EVT7") + char(5) + "EVT4ACK",
                  {"state 5", "inrange"}, TDockProtocol::rsAcknowledged},
        EventCase{"EventsBeforeAndAfterTheReply", QByteArray("EVT1ACKEVT2"), {"instr+", "instr-"},
                  TDockProtocol::rsAcknowledged},
        EventCase{"AllElevenEventsRaised", Eleven,
                  QStringList{"lowflow", "lowflow", "lowflow", "lowflow", "lowflow", "lowflow", "lowflow",
                              "lowflow", "lowflow", "lowflow", "removed"},
                  TDockProtocol::rsPending},
        EventCase{"EventWithoutCode", QByteArray("EVT"), {}, TDockProtocol::rsPending},
        // Cut off at the end of a TCP piece: held for the next one, not raised.
        EventCase{"EventCutOffAtTheEnd", QByteArray("EVT4EVT9") + char(0xFF), {"inrange"}, TDockProtocol::rsPending},
        EventCase{"DebugTextCutOff", QByteArray("EVT8") + char(9) + "abc", {}, TDockProtocol::rsPending},
        EventCase{"DebugText", QByteArray("EVT8") + char(5) + "hello" + "EVT6", {"debug hello", "failed"},
                  TDockProtocol::rsPending},
        EventCase{"NakInsideDebugTextIsText", QByteArray("EVT8") + char(3) + "NAK", {"debug NAK"},
                  TDockProtocol::rsPending},
        EventCase{"GasReadingNegative", QByteArray("EVT9") + Bytes({0xFF, 0x38}), {"gas -200"},
                  TDockProtocol::rsPending},
        EventCase{"GasReadingPositive", QByteArray("EVT9") + Bytes({0x01, 0x2C}), {"gas 300"},
                  TDockProtocol::rsPending},
        EventCase{"EmailDelivered", QByteArray("EVTD1"), {"email ok"}, TDockProtocol::rsPending},
        EventCase{"EmailNotDelivered", QByteArray("EVTD0"), {"email failed"}, TDockProtocol::rsPending},
        EventCase{"TestCompleted", QByteArray("EVT3") + char(4), {"test 4"}, TDockProtocol::rsPending},
        EventCase{"SpanCause", QByteArray("EVTB") + char(3), {"span 3"}, TDockProtocol::rsPending},
        EventCase{"AudioTest", QByteArray("EVTE") + Bytes({40, 95}), {"audio 40 95"}, TDockProtocol::rsPending},
        EventCase{"OtherCodes", QByteArray("EVT0EVT5EVTCEVTZ"), {"lowflow", "removed", "multiple"},
                  TDockProtocol::rsPending},
        EventCase{"Refused", QByteArray("EVT4NAK"), {"inrange"}, TDockProtocol::rsFailed},
        EventCase{"AckWinsOverNak", QByteArray("NAKACK"), {}, TDockProtocol::rsAcknowledged},
        EventCase{"Nothing", QByteArray("xyz"), {}, TDockProtocol::rsPending}),
    [](const ::testing::TestParamInfo<EventCase>& i) { return std::string(i.param.Name); });

TEST(ControlParser, StateByteOutsideTheEnumerationIsKept)
{
    LoggingDock d;
    // Nothing waits here. Events are still parsed, and the state and test-result bytes are stored
    // even when they fall outside their enumerations.
    d.Dock.ParseControlReply(QByteArray("EVT7") + char(200) + "EVT3" + char(99));
    EXPECT_EQ(int(d.Dock.DockState()), 200);
    EXPECT_EQ(int(d.Dock.TestResult()), 99);
}

TEST(ControlParser, NoReplyIsTakenWhileNoCommandWaits)
{
    // A reply that arrives with no command waiting (one that came after its
    // command timed out) changes nothing.
    ParserDock d;
    // These bytes would be a full ADC reply, yet with no command waiting ADCCounts keeps its
    // zeroed start value.
    d.ParseControlReply(QByteArray("ACK") + Bytes({0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x08}));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsIdle);
    EXPECT_EQ(d.ADCCounts(), (std::array<uint16_t, 4>{}));
    d.ParseControlReply("NAK");
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsIdle);
}

TEST(ControlParser, EmptyMessageIsIgnored)
{
    LoggingDock d;
    int debug = 0;
    // This handler counts how often the raw control data is passed on.
    d.Dock.OnDebugRcvControlData = [&](QObject*, const QByteArray&) { ++debug; };
    // An empty message returns before anything is reported.
    d.Dock.ParseControlReply(QByteArray());
    EXPECT_EQ(debug, 0);
    // Any non-empty message is reported once, even one whose "ACK" is dropped because nothing
    // waits.
    d.Dock.ParseControlReply("ACK");
    EXPECT_EQ(debug, 1);
}

// --- replies of every kind ---------------------------------------------------

TEST(ControlParser, AdcCountsReversed)
{
    ParserDock d;
    // The eight data bytes are reversed as a whole and then read as little-endian words. 01 02 03
    // 00 05 06 07 08 becomes 08 07 06 05 00 03 02 01, giving 0x0708, 0x0506, 0x0300, 0x0102.
    d.Await(TNorvaleDock::rkADC);
    // audio 0x0102, battery 0x0300 (768), photo 0x0506, pump 0x0708
    d.ParseControlReply(QByteArray("ACK") + Bytes({0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x08}));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsAcknowledged);
    const std::array<uint16_t, 4> expected{0x0708, 0x0506, 0x0300, 0x0102};
    EXPECT_EQ(d.ADCCounts(), expected);
}

TEST(ControlParser, AudioPeakFirstValueLast)
{
    ParserDock d;
    d.Await(TNorvaleDock::rkAudioPeak);
    // The same whole-reply reversal applies here: the first value on the wire, 0x012C = 300, lands
    // at index 3, and the last, 0x0003, lands at index 0.
    d.ParseControlReply(QByteArray("ACK") + Bytes({0x01, 0x2C, 0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(d.AudioPeakCounts()[3], 300);
    EXPECT_EQ(d.AudioPeakCounts()[0], 3);
}

TEST(ControlParser, ClockBytes)
{
    ParserDock d;
    d.Await(TNorvaleDock::rkClock);
    // Wire order is seconds, minutes, hours, day, month, an unused byte, then the year. Year 9 is
    // read as 2009, and the 0xAA byte does not enter the expected value.
    d.ParseControlReply(QByteArray("ACK") + Bytes({56, 34, 12, 17, 5, 0xAA, 9}));
    EXPECT_EQ(d.DateTime(), DeviceWallClock(QDate(2009, 5, 17), QTime(12, 34, 56)));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsAcknowledged);
}

TEST(ControlParser, ImpossibleClockKeepsTheOldValue)
{
    ParserDock d;
    const QDateTime before(QDate(2020, 1, 2), QTime(3, 4, 5));
    d.SetDateTime(before);
    d.Await(TNorvaleDock::rkClock);
    // Day 31 of month 4 is not a valid date, so the error is recorded and DateTime keeps the value
    // set before.
    d.ParseControlReply(QByteArray("ACK") + Bytes({0, 0, 0, 31, 4, 0, 9}));  // 31 April
    EXPECT_EQ(d.DateTime(), before);
    EXPECT_TRUE(Recorder().Contains("Error encoding date time!"));
}

TEST(ControlParser, TestRecordReversed)
{
    ParserDock d;
    QByteArray rec(34, '\0');
    // The 34-byte record is reversed as a whole, so wire byte i lands at index 33 - i. The
    // big-endian serial 00 01 E2 40 (123456) ends up at indexes 30-33 in little-endian order, and
    // wire byte 22 ends up at index 11.
    rec[0] = 0x00; rec[1] = 0x01; rec[2] = char(0xE2); rec[3] = 0x40;  // serial 123456
    rec[22] = char(0x81);                                              // pass/fail
    d.Await(TNorvaleDock::rkTestRecord);
    d.ParseControlReply("ACK" + rec);
    const auto& r = d.TestRecordBytes();
    EXPECT_EQ(uint32_t(r[30] | r[31] << 8 | r[32] << 16 | uint32_t(r[33]) << 24), 123456u);
    EXPECT_EQ(r[11], 0x81);
}

TEST(ControlParser, ShortReplyWaitsAndReadsNothing)
{
    // Over TCP the rest of a short reply may still come: the command goes on
    // waiting and nothing is read past what arrived.
    ParserDock d;
    const auto before = d.TestRecordBytes();
    d.Await(TNorvaleDock::rkTestRecord);
    // Ten bytes are fewer than the 34 a test record needs, so the reply is neither taken nor
    // copied.
    d.ParseControlReply(QByteArray("ACK") + QByteArray(10, 'x'));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsPending);
    EXPECT_EQ(d.TestRecordBytes(), before);

    // A new wait replaces the old kind, and three bytes are fewer than the eight an ADC reply
    // needs.
    d.Await(TNorvaleDock::rkADC);
    d.ParseControlReply(QByteArray("ACK") + Bytes({1, 2, 3}));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsPending);
    EXPECT_EQ(d.ADCCounts(), (std::array<uint16_t, 4>{}));
    EXPECT_EQ(d.TestRecordBytes(), before);
}

TEST(ControlParser, BusyFlag)
{
    ParserDock d;
    d.Await(TNorvaleDock::rkBusy);
    // 'B' sets the flag and 'I' clears it. Any other byte also clears it, which is why the "ACKx"
    // below undoes the "ACKB" before it.
    d.ParseControlReply("ACKB");
    EXPECT_TRUE(d.DockBusy());
    d.Await(TNorvaleDock::rkBusy);
    d.ParseControlReply("ACKI");
    EXPECT_FALSE(d.DockBusy());
    d.Await(TNorvaleDock::rkBusy);
    d.ParseControlReply("ACKB");
    d.Await(TNorvaleDock::rkBusy);
    d.ParseControlReply("ACKx");
    EXPECT_FALSE(d.DockBusy());
}

TEST(ControlParser, FlashDateIsTheRestUpToAnEvent)
{
    LoggingDock d;
    d.Dock.Await(TNorvaleDock::rkFlashDate);
    // A flash-date reply has no fixed length: its text runs up to the next "EVT", and that event
    // is still raised.
    d.Dock.ParseControlReply("ACKMar 03 2009EVT4");
    EXPECT_EQ(d.Dock.FlashDateText(), "Mar 03 2009");
    EXPECT_EQ(d.Log, QStringList{"inrange"});
}

TEST(ControlParser, ConfigImageHoldingFrameBytesIsData)
{
    LoggingDock d;
    QByteArray img(248, 'x');
    img.replace(10, 4, "EVT4");
    img.replace(100, 3, "NAK");
    img.replace(200, 3, "ACK");
    d.Dock.Await(TNorvaleDock::rkConfig);
    // Because a config reply has a known length, the "EVT4", "NAK" and "ACK" inside the 248 image
    // bytes are copied as data. Only "EVT1" before the reply and "EVT2" after it are raised.
    d.Dock.ParseControlReply("EVT1ACK" + img + "EVT2");
    EXPECT_EQ(d.Log, (QStringList{"instr+", "instr-"}));
    EXPECT_EQ(d.Dock.ReplyState(), TDockProtocol::rsAcknowledged);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.Dock.ConfigImage().data()), 248), img);
}

TEST(ControlParser, ConfigImageLengths)
{
    // The firmware version (data bytes 12-13) tells whether the dock's
    // record is short (124 bytes, below 6.00) or long (248). Anything else
    // over TCP is the start of a longer reply: the command goes on waiting.
    struct Case {
        int DataBytes;
        int Firmware;
        QByteArray After;
        uint8_t State;
    };
    const Case cases[] = {
        {248, 610, "", TDockProtocol::rsAcknowledged},
        {248, 599, "", TDockProtocol::rsAcknowledged},
        {124, 599, "", TDockProtocol::rsAcknowledged},
        {124, 599, "EVT4", TDockProtocol::rsAcknowledged},
        {124, 600, "", TDockProtocol::rsPending},  // a long record is never taken short
        {124, 610, "EVT4", TDockProtocol::rsPending},
        {237, 610, "", TDockProtocol::rsPending},  // only a USB dock may send 237
        {200, 610, "", TDockProtocol::rsPending},
        {125, 599, "", TDockProtocol::rsPending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.DataBytes << " bytes, firmware " << c.Firmware << " " << c.After.constData());
        ParserDock d;
        d.Await(TNorvaleDock::rkConfig);
        QByteArray data(c.DataBytes, char(0x5A));
        // The firmware version is stored big-endian, so 610 is written as 0x02, 0x62.
        data[12] = char(c.Firmware >> 8);
        data[13] = char(c.Firmware & 0xFF);
        d.ParseControlReply("ACK" + data + c.After);
        EXPECT_EQ(d.ReplyState(), c.State);
        // A fresh dock's image starts zeroed, so byte 0 reads 0x5A only when the reply was taken.
        EXPECT_EQ(d.ConfigImage()[0], c.State == TDockProtocol::rsAcknowledged ? 0x5A : 0);
    }
    // With the last argument true, 237 bytes count as a full config reply. At 124 bytes, the 'x'
    // bytes read as a firmware version of at least 600, so no length is given.
    EXPECT_EQ(TNorvaleDock::NorvaleReplyDataLength(TNorvaleDock::rkConfig, QByteArray(237, 'x'), true), 237);
    EXPECT_EQ(TNorvaleDock::NorvaleReplyDataLength(TNorvaleDock::rkConfig, QByteArray(124, 'x'), true), std::nullopt);
}

TEST(ControlParser, LcdLineSixteenCharactersAreData)
{
    LoggingDock d;
    d.Dock.Await(TNorvaleDock::rkLCDLine);
    // After "ACK", an LCD-line reply is exactly 16 characters, so the "EVT4" inside them is text.
    // Only the "EVT2" after those 16 characters is raised.
    d.Dock.ParseControlReply("ACKEVT4 on line 0  EVT2");  // the line reads "EVT4 on line 0  "
    EXPECT_EQ(d.Dock.ReplyState(), TDockProtocol::rsAcknowledged);
    EXPECT_EQ(d.Log, QStringList{"instr-"});
}

// --- formats -------------------------------------------------------------------

TEST(DockFormats, LcdTextIsSixteenCharacters)
{
    // Text is padded with spaces to 16 characters, cut at 16 when longer, and an empty string
    // gives 16 spaces.
    EXPECT_EQ(dockframes::FormatLCDText("abc"), QByteArray("abc") + QByteArray(13, ' '));
    EXPECT_EQ(dockframes::FormatLCDText("abcdefghijklmnopqrst"), "abcdefghijklmnop");
    EXPECT_EQ(dockframes::FormatLCDText(""), QByteArray(16, ' '));
}

TEST(DockFormats, ClockEncodingTakesTheYearModulo256)
{
    // The year is written as year mod 256: 2300 - 256 = 44. The sixth byte is written as zero.
    const QByteArray b = dockframes::EncodeClock(QDateTime(QDate(2300, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(b, Bytes({58, 59, 23, 31, 12, 0, 300 - 256}));
}

TEST(DockFormats, WinsockNumbers)
{
    // QAbstractSocket errors map to Winsock numbers, and RemoteHostClosedError, unlike the others
    // listed, maps to 0.
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::SocketTimeoutError), 10060);
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::HostNotFoundError), 11001);
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::NetworkError), 10050);
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::OperationError), 10057);
    EXPECT_EQ(dockframes::WinsockError(QAbstractSocket::RemoteHostClosedError), 0);
}

TEST(DockFormats, ReverseBytes)
{
    uint8_t b[5] = {1, 2, 3, 4, 5};
    // The call reverses in place the three bytes starting at b + 1 and leaves the bytes on either
    // side unchanged.
    TDockProtocol::ReverseBytes(b + 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{1, 4, 3, 2, 5}));
}

TEST(DockSend, NotEnabledOverTcpFailsWithItsMessage)
{
    TNorvaleDock d;
    d.SetEthernetAddress("127.0.0.1");
    // With a TCP address set but TCP not enabled, the send fails at once: the reply state becomes
    // rsFailed and the message names the destination and the command text.
    EXPECT_FALSE(d.Enquire());
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsFailed);
    EXPECT_TRUE(Recorder().Contains("Send Error,TCP Dock not Enabled! Destination=127.0.0.1 Message=ENQ"));
}

TEST(DockSend, UserDataLimits)
{
    TNorvaleDock d;
    // 1048576 bytes is one more than the longest accepted message and is refused before any send
    // is tried.
    EXPECT_FALSE(d.SendUserData(QByteArray(1048576, 'x')));
    EXPECT_TRUE(Recorder().Contains("Error, Message too long!"));
    // The recorder is cleared so that the checks below only see messages from the next call.
    Recorder().Clear();
    // 1048575 bytes passes the length check but still fails, because no dock is enabled.
    EXPECT_FALSE(d.SendUserData(QByteArray(1048575, 'x')));  // accepted length, but no dock
    EXPECT_FALSE(Recorder().Contains("Error, Message too long!"));
    EXPECT_TRUE(Recorder().Contains("Send Error, Dock not Enabled!"));
}

}  // namespace
