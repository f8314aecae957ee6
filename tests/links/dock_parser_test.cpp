// The control-message parser of the single-gas dock as a table: events,
// replies of every kind with their byte order, and the cases where bytes that
// look like frames are data.

#include "links/DeviceTime.h"
#include "links/DockFrames.h"
#include "links/NorvaleDock.h"
#include "support/Bytes.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using testing_support::Recorder;
using testing_support::Bytes;

namespace {

// A dock whose every event writes one line into Log.
struct LoggingDock {
    TNorvaleDock Dock;
    QStringList Log;

    LoggingDock()
    {
        auto add = [this](const QString& s) { Log << s; };
        Dock.OnPumpLowFlow = [add](QObject*) { add("lowflow"); };
        Dock.OnInstrumentConnected = [add](QObject*) { add("instr+"); };
        Dock.OnInstrumentDisconnected = [add](QObject*) { add("instr-"); };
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

struct EventCase {
    const char* Name;
    QByteArray Message;
    QStringList Expected;
    uint8_t State;  // reply state afterwards (from idle)
};

class EventTable : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTable, RaisesInOrder)
{
    const EventCase& c = GetParam();
    LoggingDock d;
    d.Dock.SetExpectedReplyKind(TNorvaleDock::rkNone);
    d.Dock.ParseControlReply(c.Message);
    EXPECT_EQ(d.Log, c.Expected);
    EXPECT_EQ(d.Dock.ReplyState(), c.State);
}

const QByteArray Eleven = QByteArray("EVT0").repeated(11);

INSTANTIATE_TEST_SUITE_P(
    ControlMessages, EventTable,
    ::testing::Values(
        EventCase{"StateThenInRangeThenReply", QByteArray("EVT7") + char(5) + "EVT4ACK",
                  {"state 5", "inrange"}, TDockProtocol::rsAcknowledged},
        EventCase{"EventsBeforeAndAfterTheReply", QByteArray("EVT1ACKEVT2"), {"instr+", "instr-"},
                  TDockProtocol::rsAcknowledged},
        EventCase{"TenOfElevenEventsRaised", Eleven,
                  QStringList{"lowflow", "lowflow", "lowflow", "lowflow", "lowflow", "lowflow", "lowflow",
                              "lowflow", "lowflow", "lowflow"},
                  TDockProtocol::rsIdle},
        EventCase{"EventWithoutCode", QByteArray("EVT"), {}, TDockProtocol::rsIdle},
        EventCase{"EventCutOffAtTheEnd", QByteArray("EVT4EVT9") + char(0xFF), {"inrange"}, TDockProtocol::rsIdle},
        EventCase{"DebugTextCutOff", QByteArray("EVT8") + char(9) + "abc", {}, TDockProtocol::rsIdle},
        EventCase{"DebugText", QByteArray("EVT8") + char(5) + "hello" + "EVT6", {"debug hello", "failed"},
                  TDockProtocol::rsIdle},
        EventCase{"NakInsideDebugTextIsText", QByteArray("EVT8") + char(3) + "NAK", {"debug NAK"},
                  TDockProtocol::rsIdle},
        EventCase{"GasReadingNegative", QByteArray("EVT9") + Bytes({0xFF, 0x38}), {"gas -200"},
                  TDockProtocol::rsIdle},
        EventCase{"GasReadingPositive", QByteArray("EVT9") + Bytes({0x01, 0x2C}), {"gas 300"},
                  TDockProtocol::rsIdle},
        EventCase{"EmailDelivered", QByteArray("EVTD1"), {"email ok"}, TDockProtocol::rsIdle},
        EventCase{"EmailNotDelivered", QByteArray("EVTD0"), {"email failed"}, TDockProtocol::rsIdle},
        EventCase{"TestCompleted", QByteArray("EVT3") + char(4), {"test 4"}, TDockProtocol::rsIdle},
        EventCase{"SpanCause", QByteArray("EVTB") + char(3), {"span 3"}, TDockProtocol::rsIdle},
        EventCase{"AudioTest", QByteArray("EVTE") + Bytes({40, 95}), {"audio 40 95"}, TDockProtocol::rsIdle},
        EventCase{"OtherCodes", QByteArray("EVT0EVT5EVTCEVTZ"), {"lowflow", "removed", "multiple"},
                  TDockProtocol::rsIdle},
        EventCase{"Refused", QByteArray("EVT4NAK"), {"inrange"}, TDockProtocol::rsFailed},
        EventCase{"AckWinsOverNak", QByteArray("NAKACK"), {}, TDockProtocol::rsAcknowledged},
        EventCase{"Nothing", QByteArray("xyz"), {}, TDockProtocol::rsIdle}),
    [](const ::testing::TestParamInfo<EventCase>& i) { return std::string(i.param.Name); });

TEST(ControlParser, StateByteOutsideTheEnumerationIsKept)
{
    LoggingDock d;
    d.Dock.ParseControlReply(QByteArray("EVT7") + char(200) + "EVT3" + char(99));
    EXPECT_EQ(int(d.Dock.DockState()), 200);
    EXPECT_EQ(int(d.Dock.TestResult()), 99);
}

TEST(ControlParser, EmptyMessageIsIgnored)
{
    LoggingDock d;
    int debug = 0;
    d.Dock.OnDebugRcvControlData = [&](QObject*, const QByteArray&) { ++debug; };
    d.Dock.ParseControlReply(QByteArray());
    EXPECT_EQ(debug, 0);
    d.Dock.ParseControlReply("ACK");
    EXPECT_EQ(debug, 1);
}

// --- replies of every kind ---------------------------------------------------

TEST(ControlParser, AdcCountsReversed)
{
    TNorvaleDock d;
    d.SetExpectedReplyKind(TNorvaleDock::rkADC);
    // audio 0x0102, battery 0x0300 (768), photo 0x0506, pump 0x0708
    d.ParseControlReply(QByteArray("ACK") + Bytes({0x01, 0x02, 0x03, 0x00, 0x05, 0x06, 0x07, 0x08}));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsAcknowledged);
    const std::array<uint16_t, 4> expected{0x0708, 0x0506, 0x0300, 0x0102};
    EXPECT_EQ(d.ADCCounts(), expected);
}

TEST(ControlParser, AudioPeakFirstValueLast)
{
    TNorvaleDock d;
    d.SetExpectedReplyKind(TNorvaleDock::rkAudioPeak);
    d.ParseControlReply(QByteArray("ACK") + Bytes({0x01, 0x2C, 0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(d.AudioPeakCounts()[3], 300);
    EXPECT_EQ(d.AudioPeakCounts()[0], 3);
}

TEST(ControlParser, ClockBytes)
{
    TNorvaleDock d;
    d.SetExpectedReplyKind(TNorvaleDock::rkClock);
    d.ParseControlReply(QByteArray("ACK") + Bytes({56, 34, 12, 17, 5, 0xAA, 9}));
    EXPECT_EQ(d.DateTime(), DeviceWallClock(QDate(2009, 5, 17), QTime(12, 34, 56)));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsAcknowledged);
}

TEST(ControlParser, ImpossibleClockKeepsTheOldValue)
{
    TNorvaleDock d;
    const QDateTime before(QDate(2020, 1, 2), QTime(3, 4, 5));
    d.SetDateTime(before);
    d.SetExpectedReplyKind(TNorvaleDock::rkClock);
    d.ParseControlReply(QByteArray("ACK") + Bytes({0, 0, 0, 31, 4, 0, 9}));  // 31 April
    EXPECT_EQ(d.DateTime(), before);
    EXPECT_TRUE(Recorder().Contains("Error encoding date time!"));
}

TEST(ControlParser, TestRecordReversed)
{
    TNorvaleDock d;
    QByteArray rec(34, '\0');
    rec[0] = 0x00; rec[1] = 0x01; rec[2] = char(0xE2); rec[3] = 0x40;  // serial 123456
    rec[22] = char(0x81);                                              // pass/fail
    d.SetExpectedReplyKind(TNorvaleDock::rkTestRecord);
    d.ParseControlReply("ACK" + rec);
    const auto& r = d.TestRecordBytes();
    EXPECT_EQ(uint32_t(r[30] | r[31] << 8 | r[32] << 16 | uint32_t(r[33]) << 24), 123456u);
    EXPECT_EQ(r[11], 0x81);
}

TEST(ControlParser, ShortReplyFailsAndReadsNothing)
{
    TNorvaleDock d;
    const auto before = d.TestRecordBytes();
    d.SetExpectedReplyKind(TNorvaleDock::rkTestRecord);
    d.ParseControlReply(QByteArray("ACK") + QByteArray(10, 'x'));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsFailed);
    EXPECT_EQ(d.TestRecordBytes(), before);

    d.SetExpectedReplyKind(TNorvaleDock::rkADC);
    d.ParseControlReply(QByteArray("ACK") + Bytes({1, 2, 3}));
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsFailed);
    EXPECT_EQ(d.ADCCounts(), (std::array<uint16_t, 4>{}));
}

TEST(ControlParser, BusyFlag)
{
    TNorvaleDock d;
    d.SetExpectedReplyKind(TNorvaleDock::rkBusy);
    d.ParseControlReply("ACKB");
    EXPECT_TRUE(d.DockBusy());
    d.ParseControlReply("ACKI");
    EXPECT_FALSE(d.DockBusy());
    d.ParseControlReply("ACKB");
    d.ParseControlReply("ACKx");
    EXPECT_FALSE(d.DockBusy());
}

TEST(ControlParser, FlashDateIsTheRestUpToAnEvent)
{
    LoggingDock d;
    d.Dock.SetExpectedReplyKind(TNorvaleDock::rkFlashDate);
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
    d.Dock.SetExpectedReplyKind(TNorvaleDock::rkConfig);
    d.Dock.ParseControlReply("EVT1ACK" + img + "EVT2");
    EXPECT_EQ(d.Log, (QStringList{"instr+", "instr-"}));
    EXPECT_EQ(d.Dock.ReplyState(), TDockProtocol::rsAcknowledged);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.Dock.ConfigImage().data()), 248), img);
}

TEST(ControlParser, ConfigImageLengths)
{
    struct Case {
        int DataBytes;
        QByteArray After;
        uint8_t State;
    };
    const Case cases[] = {
        {248, "", TDockProtocol::rsAcknowledged},
        {124, "", TDockProtocol::rsAcknowledged},
        {124, "EVT4", TDockProtocol::rsAcknowledged},
        {237, "", TDockProtocol::rsFailed},  // only a USB dock may send 237
        {200, "", TDockProtocol::rsFailed},
        {125, "", TDockProtocol::rsFailed},
    };
    for (const Case& c : cases) {
        TNorvaleDock d;
        d.SetExpectedReplyKind(TNorvaleDock::rkConfig);
        QByteArray data(c.DataBytes, char(0x5A));
        d.ParseControlReply("ACK" + data + c.After);
        EXPECT_EQ(d.ReplyState(), c.State) << c.DataBytes << " " << c.After.constData();
        EXPECT_EQ(d.ConfigImage()[0], c.State == TDockProtocol::rsAcknowledged ? 0x5A : 0) << c.DataBytes;
    }
    EXPECT_EQ(TNorvaleDock::NorvaleReplyDataLength(TNorvaleDock::rkConfig, QByteArray(237, 'x'), true), 237);
}

TEST(ControlParser, LcdLineSixteenCharactersAreData)
{
    LoggingDock d;
    d.Dock.SetExpectedReplyKind(TNorvaleDock::rkLCDLine);
    d.Dock.ParseControlReply("ACKEVT4 on line 0  EVT2");  // the line reads "EVT4 on line 0  "
    EXPECT_EQ(d.Dock.ReplyState(), TDockProtocol::rsAcknowledged);
    EXPECT_EQ(d.Log, QStringList{"instr-"});
}

// --- the scanner itself --------------------------------------------------------

TEST(ScanControlMessage, PositionsAndShortReply)
{
    using dockframes::TControlItem;
    auto ev = [](char Code, const QByteArray& After) -> std::optional<int> {
        return TNorvaleDock::NorvaleEventDataLength(Code, After);
    };
    auto eight = [](const QByteArray& After) -> std::optional<int> {
        if (After.size() < 8)
            return std::nullopt;
        return 8;
    };
    auto items = dockframes::ScanControlMessage("EVT4ACK1234", ev, eight);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].What, TControlItem::Event);
    EXPECT_EQ(items[0].Pos, 0);
    EXPECT_EQ(items[1].What, TControlItem::Ack);
    EXPECT_EQ(items[1].Pos, 4);
    EXPECT_TRUE(items[1].Short);
    EXPECT_EQ(items[1].Data, "1234");
}

// --- formats -------------------------------------------------------------------

TEST(DockFormats, LcdTextIsSixteenCharacters)
{
    EXPECT_EQ(dockframes::FormatLCDText("abc"), QByteArray("abc") + QByteArray(13, ' '));
    EXPECT_EQ(dockframes::FormatLCDText("abcdefghijklmnopqrst"), "abcdefghijklmnop");
    EXPECT_EQ(dockframes::FormatLCDText(""), QByteArray(16, ' '));
}

TEST(DockFormats, ClockEncodingTakesTheYearModulo256)
{
    const QByteArray b = dockframes::EncodeClock(QDateTime(QDate(2300, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(b, Bytes({58, 59, 23, 31, 12, 0, 300 - 256}));
}

TEST(DockFormats, WinsockNumbers)
{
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
    TDockProtocol::ReverseBytes(b + 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{1, 4, 3, 2, 5}));
}

TEST(DockSend, NotEnabledOverTcpFailsWithItsMessage)
{
    TNorvaleDock d;
    d.SetEthernetAddress("127.0.0.1");
    EXPECT_FALSE(d.Enquire());
    EXPECT_EQ(d.ReplyState(), TDockProtocol::rsFailed);
    EXPECT_TRUE(Recorder().Contains("Send Error,TCP Dock not Enabled! Destination=127.0.0.1 Message=ENQ"));
}

TEST(DockSend, UserDataLimits)
{
    TNorvaleDock d;
    EXPECT_FALSE(d.SendUserData(QByteArray(1048576, 'x')));
    EXPECT_TRUE(Recorder().Contains("Error, Message too long!"));
    Recorder().Clear();
    EXPECT_FALSE(d.SendUserData(QByteArray(1048575, 'x')));  // accepted length, but no dock
    EXPECT_FALSE(Recorder().Contains("Error, Message too long!"));
    EXPECT_TRUE(Recorder().Contains("Send Error, Dock not Enabled!"));
}

}  // namespace
