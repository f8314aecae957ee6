// The instrument link on the infrared port, against the fake IrDA stack: the
// start-up discovery and its error handler, connecting to the first device,
// 40-byte pieces or whole frames, and the receive rules with the lead byte of
// every infrared packet and the index digit.

#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/SerialPortSettings.h"
#include "platform/FakeIrda.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using platform::FakeIrda;
using testing_support::Recorder;

namespace {

QByteArray Hex(const char* H) { return QByteArray::fromHex(H); }

const std::array<uint8_t, 4> DeviceId{0x11, 0x22, 0x33, 0x44};

class IrdaLink : public ::testing::Test {
protected:
    testing_support::ScopedRegistryFile registry;
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay discoveryPause{pelkolink::IrdaDiscoveryPause, 5};
    FakeIrda fake;
    platform::ScopedIrda installed{&fake};
    std::unique_ptr<TPelkoLink> link;
    std::vector<QByteArray> received, debugReceived, debugSent;
    QStringList events;
    int timeOuts = 0;

    void SetUp() override
    {
        Recorder().Clear();
        FakeIrda::Device d;
        d.Id = DeviceId;
        d.Name = "Quilant";
        fake.Devices.push_back(d);
        // The device offers IrLPT.
        fake.SetIas(DeviceId, "IrLPT", "IrDA:IrLMP:LsapSel", {0, FakeIrda::IasInteger, 2, {}});
    }

    void MakeLink(TPelkoType Kind)
    {
        link = std::make_unique<TPelkoLink>();
        link->SetInstrumentType(Kind);
        link->OnReceiveMsg = [this](QObject*, const QByteArray& D) { received.push_back(D); };
        link->OnDebugReceive = [this](QObject*, const QByteArray& D) { debugReceived.push_back(D); };
        link->OnDebugSend = [this](QObject*, const QByteArray& D) { debugSent.push_back(D); };
        link->OnLinkUp = [this](QObject*, bool S) { events << (S ? "up" : "up(false)"); };
        link->OnLinkDown = [this](QObject*, bool S) { events << (S ? "down(true)" : "down"); };
        link->OnTimeOut = [this](QObject*, uint16_t) { ++timeOuts; };
        ASSERT_TRUE(platform::PumpUntil([&] { return link->StartUpDone(); }, 5000));
    }

    void ConnectLink(TPelkoType Kind)
    {
        MakeLink(Kind);
        ASSERT_TRUE(link->IrdaAvailable());
        ASSERT_TRUE(link->Connect(5));
        ASSERT_TRUE(platform::PumpUntil([&] { return events == QStringList{"up"}; }, 5000));
        ASSERT_TRUE(link->Connected());
        ASSERT_TRUE(link->PollThreadRunning());
        fake.Calls.clear();
        fake.Sent.clear();
    }

    // Bytes from the instrument as one infrared packet; waits until the link
    // has taken them.
    void Receive(const QByteArray& Packet)
    {
        fake.PushReceived(Packet);
        ASSERT_TRUE(platform::PumpUntil(
            [&] { return fake.Calls.contains(QStringLiteral("receive %1").arg(Packet.size())); }, 5000));
        platform::PumpFor(5);  // the polling step that delivers a frame
        fake.Calls.clear();
    }
};

}  // namespace

// The start-up discovery's socket errors, by code.
TEST_F(IrdaLink, StartUpErrorHandler)
{
    struct Case {
        int Code;
        bool Available;
        QStringList Messages;
    };
    const Case cases[] = {
        {10022, false, {}},
        {10045, false, {}},
        {10047, false, {}},
        {10050, true, {"Error 10050 \"Network is down\" IrDA Transceiver disabled or not connected!"}},
        {10013, true, {"IrSock Error 10013 \"Permission denied\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        Recorder().Clear();
        fake.CreateError = c.Code;
        MakeLink(tpQuilant);
        EXPECT_EQ(link->IrdaAvailable(), c.Available);
        EXPECT_EQ(Recorder().Messages(), c.Messages);
        EXPECT_EQ(link->IrdaDevices(), nullptr);
    }
}

// Without infrared sockets the link falls back to the IrCOMM serial port that
// the setting names; the Linux stack fails exactly so.
TEST_F(IrdaLink, NoInfraredSocketsFallBackToIrComm)
{
    ASSERT_TRUE(platform::Registry::Machine().Write(serialports::SettingsKey, "IrComm", "/dev/ircomm-test"));
    {
        platform::ScopedIrda linux(nullptr);  // the Linux backend
        MakeLink(tpQuilant);
        EXPECT_FALSE(link->IrdaAvailable());
        EXPECT_EQ(link->IrCommDevice(), QStringLiteral("/dev/ircomm-test"));
    }
    fake.CreateError = 10047;
    MakeLink(tpQuilant);
    EXPECT_FALSE(link->IrdaAvailable());
    EXPECT_EQ(link->IrCommDevice(), QStringLiteral("/dev/ircomm-test"));
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// With a dock set there is no discovery at start-up.
TEST_F(IrdaLink, NoDiscoveryWhenADockIsSet)
{
    TNorvaleDock dock;  // never enabled: the start-up step only looks at the reference
    link = std::make_unique<TPelkoLink>();
    link->SetNorvaleDock(&dock);
    ASSERT_TRUE(platform::PumpUntil([&] { return link->StartUpDone(); }, 5000));
    EXPECT_EQ(fake.SocketsCreated, 0);
    EXPECT_TRUE(link->IrdaAvailable());
    link->SetNorvaleDock(nullptr);
}

// Connecting discovers with every device accepted, and connects to the first.
TEST_F(IrdaLink, ConnectsToTheFirstDeviceFound)
{
    ConnectLink(tpQuilant);
    ASSERT_NE(link->IrdaDevices(), nullptr);
    EXPECT_EQ(link->IrdaDevices()->Count(), 1);
    ASSERT_FALSE(fake.Addresses.empty());
    // Address record: family 26, the device id, the service "IrLPT".
    EXPECT_EQ(fake.Addresses.back().left(11), Hex("1a0011223344") + "IrLPT");
    EXPECT_FALSE(link->Closing());

    link->Disconnect();
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->Closing());
    ASSERT_TRUE(platform::PumpUntil([&] { return events.size() == 2; }, 5000));
    EXPECT_EQ(events, (QStringList{"up", "down"}));
}

// No device in range and no time-out asked for: one discovery, then nothing.
TEST_F(IrdaLink, NoDeviceFound)
{
    fake.Devices.clear();
    MakeLink(tpQuilant);
    const int before = int(fake.Calls.count(QStringLiteral("get 255 16")));
    EXPECT_FALSE(link->Connect(0));
    EXPECT_EQ(int(fake.Calls.count(QStringLiteral("get 255 16"))), before + 1);
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(timeOuts, 0);
}

// What the socket is given for one message: 40-byte pieces led by 0x00, or
// whole frames (led by 0x00 for tpQuilant only), or the message unchanged.
TEST_F(IrdaLink, PiecesAndWholeFrames)
{
    const QByteArray msg93(93, 'a');  // its frame is 95 bytes
    const QByteArray frame95 = Hex("e6") + msg93 + Hex("e7");
    // tpDravelin: the sum 93 x 0x61 = 0x233D goes before the end byte.
    const QByteArray frame97 = Hex("e6") + msg93 + Hex("233de7");
    const QByteArray zero(1, '\0');
    struct Case {
        const char* Name;
        TPelkoType Kind;
        bool Whole;
        QStringList Sends;
        QByteArray Sent;
        QByteArray DebugSent;
    };
    const Case cases[] = {
        {"pieces", tpQuilant, false, {"send 41", "send 41", "send 16"},
         zero + frame95.mid(0, 40) + zero + frame95.mid(40, 40) + zero + frame95.mid(80), frame95},
        {"quilant whole", tpQuilant, true, {"send 96"}, zero + frame95, frame95},
        {"brevascope whole", tpBrevascope, true, {"send 95"}, frame95, frame95},
        {"dravelin pieces", tpDravelin, false, {"send 41", "send 41", "send 18"},
         zero + frame97.mid(0, 40) + zero + frame97.mid(40, 40) + zero + frame97.mid(80), frame97},
        {"dravelin whole", tpDravelin, true, {"send 97"}, frame97, frame97},
        {"unframed kind", tpTarn3, false, {"send 93"}, msg93, msg93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        events.clear();
        debugSent.clear();
        ConnectLink(c.Kind);
        link->SetWholeFrames(c.Whole);
        ASSERT_TRUE(link->SendMsg(msg93, 5));
        QStringList sends = fake.Calls.filter(QStringLiteral("send"));
        EXPECT_EQ(sends, c.Sends);
        EXPECT_EQ(fake.Sent, c.Sent);
        EXPECT_EQ(debugSent, std::vector<QByteArray>{c.DebugSent});
        EXPECT_TRUE(link->ResponseTimerActive());
        EXPECT_EQ(link->ResponseTimerInterval(), 5000);
    }
}

// Framed replies: the lead byte of every packet is dropped, a frame split
// over packets is joined, a new start byte replaces a partial frame.
TEST_F(IrdaLink, FramedRepliesDropTheLeadByte)
{
    ConnectLink(tpQuilant);
    ASSERT_TRUE(link->SendMsg("ENQ", 5));
    Receive(Hex("00e6") + "ACK" + Hex("e7"));
    EXPECT_EQ(received, std::vector<QByteArray>{"ACK"});
    EXPECT_FALSE(link->ResponseTimerActive());

    ASSERT_TRUE(link->SendMsg("RAE", 5));
    Receive(Hex("00e6") + "AC");
    EXPECT_EQ(received.size(), 1u);
    Receive(Hex("00") + "K" + Hex("e8c7e7"));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], QByteArray("ACK") + Hex("e7"));

    Receive(Hex("00e6") + "junk");
    Receive(Hex("00e6") + "WHO" + Hex("e7"));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2], QByteArray("WHO"));
}

// Indexed kinds: a reply is delivered only with the index digit of the last
// request; otherwise the message box says why and the chunk is not delivered.
TEST_F(IrdaLink, IndexedRepliesAreChecked)
{
    ConnectLink(tpPelko6);
    ASSERT_TRUE(link->SendMsg("RSN?", 5));
    EXPECT_EQ(link->MessageIndex(), '0');
    ASSERT_EQ(fake.Sent, QByteArray("RSN0"));  // unframed, no lead byte

    struct Case {
        QByteArray Chunk;
        bool Delivered;
        QString Message;
    };
    const Case cases[] = {
        {"ACK0data", true, QString()},
        {"ACK5data", false, "Incorrect Response Message Index!"},
        {"NAK", false, "NAK - Instrument did not understand command!"},
        {"NAK7", false, "NAK - Instrument did not understand command!"},
        {"AC", false, "Message Response Too Short!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chunk.toStdString());
        Recorder().Clear();
        received.clear();
        debugReceived.clear();
        link->RestartResponseTimer();
        Receive(c.Chunk);
        EXPECT_EQ(received.size(), c.Delivered ? 1u : 0u);
        EXPECT_EQ(debugReceived, std::vector<QByteArray>{c.Chunk});
        EXPECT_EQ(Recorder().Messages(), c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
        EXPECT_FALSE(link->ResponseTimerActive());
    }
}

// A request that the link starts to close under ends in an error the caller
// sees: the remaining pieces are not written and no time-out is armed.
TEST_F(IrdaLink, RequestCutShortByClosingEndsInAnError)
{
    ConnectLink(tpQuilant);
    fake.SendLimit = 0;  // the stack takes nothing: the first piece waits
    QTimer::singleShot(20, link.get(), [&] { link->Disconnect(); });
    EXPECT_FALSE(link->SendMsg(QByteArray(93, 'a'), 5));
    EXPECT_EQ(Recorder().Messages(), QStringList{pelkolink::NotConnectedText});
    EXPECT_TRUE(fake.Sent.isEmpty());
    EXPECT_FALSE(link->ResponseTimerActive());
    EXPECT_FALSE(link->Connected());
    EXPECT_FALSE(link->SendMsg("ENQ", 5));  // and afterwards as ever
}

// A socket error after start-up goes to OnIrError.
TEST_F(IrdaLink, SocketErrorsAfterStartUpGoToOnIrError)
{
    ConnectLink(tpQuilant);
    int irErrors = 0;
    link->OnIrError = [&](QObject*) { ++irErrors; };
    fake.SendError = 10054;
    EXPECT_FALSE(link->SendMsg("ENQ", 5));
    EXPECT_EQ(irErrors, 1);
    EXPECT_FALSE(link->ResponseTimerActive());
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}
