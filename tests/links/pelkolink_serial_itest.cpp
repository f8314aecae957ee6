// The instrument link on a serial port: a pseudo-terminal pair stands in for
// the cable or the IrCOMM port, the test plays the instrument on the master.

#include "links/PelkoLink.h"
#include "links/SerialPortSettings.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "support/Bytes.h"
#include "support/PtyPair.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::PtyPair;
using testing_support::Recorder;
using testing_support::Bytes;

namespace {

QByteArray Framed(const QByteArray& Body) { return Bytes({0xE6}) + Body + Bytes({0xE7}); }

// Each test plays the instrument on the pty master while the link opens the slave path; the scoped
// registry file keeps settings written by one test out of the next.
class SerialLink : public ::testing::Test {
protected:
    testing_support::ScopedRegistryFile registry;
    // A start-up delay of 0 lets MakeLink's wait for StartUpDone end without sitting out the
    // link's normal delay.
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    PtyPair pty;
    std::unique_ptr<TPelkoLink> link;
    std::vector<QByteArray> received;
    std::vector<QByteArray> debugReceived;
    std::vector<QString> linkEvents;
    int timeOuts = 0;

    // Every test needs the pty pair, so a failed open stops the test before any link is made.
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }

    void MakeLink(TPelkoType Kind)
    {
        link = std::make_unique<TPelkoLink>();
        link->SetInstrumentType(Kind);
        link->OnReceiveMsg = [this](QObject*, const QByteArray& Data) { received.push_back(Data); };
        link->OnDebugReceive = [this](QObject*, const QByteArray& Data) { debugReceived.push_back(Data); };
        link->OnLinkUp = [this](QObject*, bool Status) { linkEvents.push_back(Status ? "up" : "up(false)"); };
        link->OnLinkDown = [this](QObject*, bool Status) { linkEvents.push_back(Status ? "down(true)" : "down"); };
        // Every time-out in these tests is expected to carry error 0; the counter lets tests wait
        // for the first or second firing.
        link->OnTimeOut = [this](QObject*, uint16_t Error) {
            EXPECT_EQ(Error, 0);
            ++timeOuts;
        };
        // The callbacks are set before this wait, so an event raised during start-up is still
        // recorded.
        ASSERT_TRUE(platform::PumpUntil([&] { return link->StartUpDone(); }, 5000));
    }

    // IrCOMM: the setting names the pty as the infrared driver's serial port.
    void ConnectIrComm(TPelkoType Kind)
    {
        // The setting is written before the link is made; the link then reports the slave path as
        // its IrCOMM device.
        ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", pty.SlavePath()));
        MakeLink(Kind);
        EXPECT_FALSE(link->IrdaAvailable());
        EXPECT_EQ(link->IrCommDevice(), pty.SlavePath());
        // The up event can arrive after Connect returns, so the next lines pump until it is seen.
        ASSERT_TRUE(link->Connect(30));
        EXPECT_TRUE(link->Connected());
        ASSERT_TRUE(platform::PumpUntil([&] { return !linkEvents.empty(); }, 5000));
        EXPECT_EQ(linkEvents, std::vector<QString>{"up"});
    }

    // Returns false if fewer than N messages arrived within 5 s; it never fails for extra
    // deliveries.
    bool WaitReceived(size_t N) { return platform::PumpUntil([&] { return received.size() >= N; }, 5000); }
};

}  // namespace

TEST_F(SerialLink, FramedMessageGoesOutFramedAndTheReplyComesBack)
{
    ConnectIrComm(tpQuilant);
    ASSERT_TRUE(link->SendMsg(Bytes({'W', 'A', 'E', 0xE7}), 30));
    // Comparing the hex text makes a mismatch print readable bytes.
    EXPECT_EQ(pty.PumpReadMaster(7, 5000).toHex(' '), Bytes({0xE6, 'W', 'A', 'E', 0xE8, 0xC7, 0xE7}).toHex(' '));
    EXPECT_TRUE(link->ResponseTimerActive());
    EXPECT_EQ(link->ResponseTimerInterval(), 30000);

    // E8 C6 in the reply is the escaped start byte: OnReceiveMsg gets it as 0xE6, while
    // OnDebugReceive gets the raw bytes as read, framing included.
    ASSERT_TRUE(pty.WriteMaster(Framed(Bytes({'A', 'C', 'K', 0xE8, 0xC6}))));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(received[0], Bytes({'A', 'C', 'K', 0xE6}));
    EXPECT_EQ(debugReceived.back(), Framed(Bytes({'A', 'C', 'K', 0xE8, 0xC6})));
    EXPECT_FALSE(link->ResponseTimerActive());
}

TEST_F(SerialLink, ReceiveRulesForFramedKinds)
{
    ConnectIrComm(tpQuilant);
    struct Case {
        const char* Name;
        std::vector<QByteArray> Chunks;
        std::vector<QByteArray> Expect;
    };
    // Each frame is 8 bytes: E6, six body bytes, E7. In "end and next start", the middle chunk is
    // "one" E7 E6 "AC", so one read both ends a frame and starts the next.
    const QByteArray a = Framed("ACKone"), b = Framed("ACKtwo");
    const Case cases[] = {
        {"one chunk", {a}, {"ACKone"}},
        {"three chunks", {a.left(2), a.mid(2, 3), a.mid(5)}, {"ACKone"}},
        {"two frames in one chunk", {a + b}, {"ACKone", "ACKtwo"}},
        {"end and next start in one chunk", {a.left(4), a.mid(4) + b.left(3), b.mid(3)}, {"ACKone", "ACKtwo"}},
        {"interrupted by a new start byte", {a.left(4), b}, {"ACKtwo"}},
        {"noise outside frames", {"\x01\x02" + a + "zz"}, {"ACKone"}},
    };
    for (const Case& c : cases) {
        received.clear();
        for (const QByteArray& chunk : c.Chunks) {
            ASSERT_TRUE(pty.WriteMaster(chunk));
            platform::PumpFor(30);  // let each chunk arrive on its own
        }
        // The result is ignored because the EXPECT below names the failing case; the extra pumping
        // lets any surplus delivery show up.
        WaitReceived(c.Expect.size());
        platform::PumpFor(30);
        EXPECT_EQ(received, c.Expect) << c.Name;
    }
}

TEST_F(SerialLink, AnOverlongFrameIsDroppedAndTheRequestStillTimesOut)
{
    platform::ScopedDelay none{pelkolink::StartUpDelay, 0};
    ConnectIrComm(tpQuilant);
    // -300 arms a 300 ms timer; the next line drains the 5-byte framed request E6 R T C E7.
    ASSERT_TRUE(link->SendMsg("RTC", -300));
    pty.PumpReadMaster(5, 2000);
    // 1100 bytes between start and end: more than the 1024 kept.
    ASSERT_TRUE(pty.WriteMaster(Framed(QByteArray(1100, 'x'))));
    // The dropped frame neither reaches OnReceiveMsg nor stops the timer, so the request still
    // times out once.
    platform::PumpFor(50);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(link->ResponseTimerActive());
    ASSERT_TRUE(platform::PumpUntil([&] { return timeOuts == 1; }, 5000));
    // The link still takes the next frame.
    ASSERT_TRUE(pty.WriteMaster(Framed("ACK")));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(received[0], QByteArray("ACK"));
    EXPECT_EQ(timeOuts, 1);
}

TEST_F(SerialLink, DravelinSumIsCheckedAndAShortFrameIsRejected)
{
    // For tpDravelin, the byte sum 0x41+0x42+0x43 = 0xC6 goes out as the two bytes 00 C6 before
    // the end byte.
    ConnectIrComm(tpDravelin);
    ASSERT_TRUE(link->SendMsg("ABC", 30));
    EXPECT_EQ(pty.PumpReadMaster(7, 5000), Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC6, 0xE7}));

    // A wrong sum drops the frame without a message; only the one-byte frame below records
    // "Message Response Too Short!".
    ASSERT_TRUE(pty.WriteMaster(Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC7, 0xE7})));  // wrong sum
    ASSERT_TRUE(pty.WriteMaster(Bytes({0xE6, 0x41, 0xE7})));                          // no room for a sum
    ASSERT_TRUE(pty.WriteMaster(Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC6, 0xE7})));  // good
    ASSERT_TRUE(WaitReceived(1));
    platform::PumpFor(30);
    EXPECT_EQ(received, std::vector<QByteArray>{"ABC"});
    EXPECT_EQ(Recorder().Messages(), QStringList{"Message Response Too Short!"});
    // All three frames reach OnDebugReceive, the two rejected ones included.
    EXPECT_EQ(debugReceived.size(), 3u);
}

TEST_F(SerialLink, CableOfPelko5UsesTheNumberedPortAndDeliversChunksUnframed)
{
    // The setting maps the name COM3 to the pty, and SetRS232Port(3) picks that entry.
    ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "COM3", pty.SlavePath()));
    MakeLink(tpPelko5);
    link->SetRS232Port(3);
    link->SetRS232BaudRate(19200);
    ASSERT_TRUE(link->Connect(30));
    ASSERT_TRUE(platform::PumpUntil([&] { return !linkEvents.empty(); }, 5000));
    EXPECT_EQ(linkEvents, std::vector<QString>{"up"});

    // tpPelko5 sends the bytes as given: 0xE6 is not treated as a start byte and nothing is added
    // around the message.
    ASSERT_TRUE(link->SendMsg(Bytes({'R', 0xE6}), -200));
    EXPECT_EQ(pty.PumpReadMaster(2, 5000), Bytes({'R', 0xE6}));  // no framing
    // The chunk is delivered whole: 0xE7 is not an end byte here, and delivering the chunk still
    // stops the 200 ms timer.
    ASSERT_TRUE(pty.WriteMaster(Bytes({'A', 0xE7, 'Z'})));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(received[0], Bytes({'A', 0xE7, 'Z'}));
    EXPECT_EQ(debugReceived[0], Bytes({'A', 0xE7, 'Z'}));
    EXPECT_FALSE(link->ResponseTimerActive());

    link->Disconnect();
    EXPECT_FALSE(link->Connected());
    ASSERT_TRUE(platform::PumpUntil([&] { return linkEvents.size() == 2; }, 5000));
    // Disconnect raises OnLinkDown with status false, which the fixture records as "down".
    EXPECT_EQ(linkEvents.back(), "down");
}

TEST_F(SerialLink, IndexedKindStampsTheDigitOnEveryMessage)
{
    ConnectIrComm(tpPelko6);
    QByteArray wire;
    // tpPelko6 replaces the last byte of each message with the index digit, counting '0' to '9'
    // and then back to '0'; eleven sends show the wrap.
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(link->SendMsg("RDx-", 5));
        wire += pty.PumpReadMaster(4, 5000);
    }
    EXPECT_EQ(wire, QByteArray("RDx0RDx1RDx2RDx3RDx4RDx5RDx6RDx7RDx8RDx9RDx0"));
    // A message without room for the digit is refused and the digit does not move.
    EXPECT_FALSE(link->SendMsg("RD", 5));
    EXPECT_EQ(Recorder().Messages(), QStringList{"SendMsg Error - Message Too Short!"});
    EXPECT_EQ(link->MessageIndex(), '0');
}

TEST_F(SerialLink, SendingWhileNotConnectedIsRefusedAndSaysSo)
{
    ConnectIrComm(tpQuilant);
    link->Disconnect();
    EXPECT_FALSE(link->SendMsg("ENQ", 7));
    EXPECT_EQ(Recorder().Messages(), QStringList{"SendMsg Error - Not Connected!"});
    EXPECT_FALSE(link->ResponseTimerActive());
    // Reading the master for 100 ms gets nothing, so no bytes went out.
    EXPECT_TRUE(pty.PumpReadMaster(1, 100).isEmpty());
}

TEST_F(SerialLink, ResponseTimerUnitsAndRestart)
{
    ConnectIrComm(tpQuilant);
    // Time-out 0 arms no timer, and the -40 request then gets a 40 ms interval.
    ASSERT_TRUE(link->SendMsg("ENQ", 0));
    EXPECT_FALSE(link->ResponseTimerActive());
    ASSERT_TRUE(link->SendMsg("ENQ", -40));
    EXPECT_EQ(link->ResponseTimerInterval(), 40);
    ASSERT_TRUE(platform::PumpUntil([&] { return timeOuts == 1; }, 5000));
    EXPECT_FALSE(link->ResponseTimerActive());
    // After the timer has fired, a restart arms it again with the same 40 ms.
    link->RestartResponseTimer();  // another full interval
    EXPECT_TRUE(link->ResponseTimerActive());
    ASSERT_TRUE(platform::PumpUntil([&] { return timeOuts == 2; }, 5000));
}

// A request sent with time-out 0 arms no timer; a restart afterwards (the
// instrument component restarts it when a reply is not the one it waits for)
// must not bring back the interval of an earlier request.
TEST_F(SerialLink, TimeOutZeroIsNeverRestartedWithAnEarlierInterval)
{
    ConnectIrComm(tpQuilant);
    struct Case {
        const char* Name;
        bool EarlierAnswered;   // the earlier request got its reply
        bool EarlierTimedOut;   // the earlier request's timer ran out
    };
    const Case cases[] = {
        {"earlier request answered", true, false},
        {"earlier request timed out", false, true},
        {"earlier request still waiting", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        timeOuts = 0;
        received.clear();
        // -60 gives a 60 ms interval, short enough that a wrongly restored timer would fire within
        // the pumping below.
        ASSERT_TRUE(link->SendMsg("ENQ", -60));
        EXPECT_EQ(link->ResponseTimerInterval(), 60);
        if (c.EarlierAnswered) {
            ASSERT_TRUE(pty.WriteMaster(Framed("ACK")));
            ASSERT_TRUE(WaitReceived(1));
        }
        if (c.EarlierTimedOut) {
            ASSERT_TRUE(platform::PumpUntil([&] { return timeOuts == 1; }, 5000));
        }
        const int before = timeOuts;

        // In the "still waiting" case, this send also stops the 60 ms timer that is still running,
        // so no time-out follows.
        ASSERT_TRUE(link->SendMsg("WEP", 0));
        EXPECT_FALSE(link->ResponseTimerActive());
        EXPECT_EQ(link->ResponseTimerInterval(), 0);
        link->RestartResponseTimer();
        EXPECT_FALSE(link->ResponseTimerActive());
        // 200 ms is more than three 60 ms intervals, enough for a wrongly restored timer to fire.
        platform::PumpFor(200);  // more than three earlier intervals
        EXPECT_EQ(timeOuts, before);

        // A reply that stops the timer and a restart after it: still nothing.
        ASSERT_TRUE(pty.WriteMaster(Framed("NAK")));
        ASSERT_TRUE(platform::PumpUntil([&] { return !received.empty() && received.back() == "NAK"; }, 5000));
        link->RestartResponseTimer();
        platform::PumpFor(150);
        EXPECT_EQ(timeOuts, before);
        // Drains the requests still on the master, so the next case starts with nothing waiting to
        // be read.
        pty.PumpReadMaster(1000, 20);  // drop what the instrument was sent
    }
    // The next request with a time-out arms and restarts its own interval.
    ASSERT_TRUE(link->SendMsg("ENQ", -40));
    EXPECT_EQ(link->ResponseTimerInterval(), 40);
    ASSERT_TRUE(platform::PumpUntil([&] { return timeOuts == 1; }, 5000));
}

TEST_F(SerialLink, NoIrCommPortSetMeansConnectFailsWithAMessage)
{
    // The scoped registry holds no IrComm setting, so the device name is empty and Connect can
    // only fail.
    MakeLink(tpQuilant);
    EXPECT_TRUE(link->IrCommDevice().isEmpty());
    EXPECT_FALSE(link->Connect(5));
    EXPECT_FALSE(link->Connected());
    ASSERT_EQ(Recorder().Messages().size(), 1);
    EXPECT_TRUE(Recorder().Messages()[0].startsWith("Cannot open the serial port"));
}

TEST_F(SerialLink, TrafficLogIsDumpedToItsFile)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ConnectIrComm(tpQuilant);
    link->SetLogging(tlOn);
    ASSERT_TRUE(link->SendMsg("ENQ", 5));
    pty.PumpReadMaster(5, 2000);
    ASSERT_TRUE(pty.WriteMaster(Framed("ACK")));
    ASSERT_TRUE(WaitReceived(1));
    // tlDump writes the traffic recorded since tlOn to PelkoLink.Log in the current directory and
    // turns logging off; the temporary directory keeps that file out of the working directory.
    link->SetLogging(tlDump);
    EXPECT_EQ(link->Logging(), tlOff);
    QFile f(dir.path() + "/PelkoLink.Log");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QDir::setCurrent(previous);
    ASSERT_EQ(lines.size(), 2);
    // The Out line holds the framed bytes as sent, and the In line holds the reply bytes as read.
    EXPECT_TRUE(lines[0].endsWith(" Out e6 45 4e 51 e7"));
    EXPECT_TRUE(lines[1].endsWith(" In  e6 41 43 4b e7"));
}

TEST_F(SerialLink, PortGoingAwayTakesTheLinkDown)
{
    // The pair is held separately from the fixture's pty so the test can destroy it while the link
    // is connected.
    auto far = std::make_unique<PtyPair>();
    ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", far->SlavePath()));
    MakeLink(tpQuilant);
    ASSERT_TRUE(link->Connect(5));
    ASSERT_TRUE(platform::PumpUntil([&] { return linkEvents.size() == 1; }, 5000));
    // The slave reads a hang-up, and the link reports "down" and is no longer connected.
    far.reset();  // the master side closes: the port reads a hang-up
    ASSERT_TRUE(platform::PumpUntil([&] { return linkEvents.size() == 2; }, 5000));
    EXPECT_EQ(linkEvents.back(), "down");
    EXPECT_FALSE(link->Connected());
}
