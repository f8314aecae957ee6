// The simulated docks' discovery answers, checked with plain UDP sockets and
// literal bytes (no code of links/).

#include "platform/Wait.h"
#include "sim/SimDiscoveryResponder.h"
#include "support/DiscoveryPorts.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <algorithm>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Plays the PC: Listen takes answers on ReplyPort, and Send sends from a system-chosen port to
// DockPort. Both ports are taken free for each test.
struct Asker {
    QUdpSocket Listen;
    QUdpSocket Send;
    quint16 ReplyPort = FreeUdpPort();
    quint16 DockPort = FreeUdpPort();

    Asker()
    {
        // NoProxy keeps the sockets off any application proxy, so they talk directly over
        // loopback.
        Listen.setProxy(QNetworkProxy::NoProxy);
        Send.setProxy(QNetworkProxy::NoProxy);
        EXPECT_TRUE(Listen.bind(QHostAddress::LocalHost, ReplyPort));
        EXPECT_TRUE(Send.bind(QHostAddress::LocalHost, 0));
    }
    void Broadcast(const QByteArray& Bytes)
    {
        // writeDatagram returns the bytes sent, which must equal the whole request.
        ASSERT_EQ(Send.writeDatagram(Bytes, TestDiscoveryAddress(), DockPort), Bytes.size());
    }
    // Answers as (sender address, bytes).
    std::vector<std::pair<QString, QByteArray>> Answers;
    void Read()
    {
        // Drains every pending datagram, sized by pendingDatagramSize, and keeps the sender
        // address so the test can tell which dock answered.
        while (Listen.hasPendingDatagrams()) {
            QByteArray d(int(Listen.pendingDatagramSize()), '\0');
            QHostAddress from;
            Listen.readDatagram(d.data(), d.size(), &from);
            Answers.emplace_back(from.toString(), d);
        }
    }
};

}  // namespace

// Three docks share the ports; the third is silent and the second answers 40 ms late, so answers
// arrive in dock order.
TEST(SimDiscoveryResponder, EachDockAnswersEnqFromItsOwnAddress)
{
    Asker pc;
    sim::SimDiscoveryResponder docks(TestDiscoveryAddress());
    docks.AddDock({"Norvale", "00123", sim::SimDockAddress(0), {pc.DockPort, pc.ReplyPort}});
    docks.AddDock({"DV Norvale", "00222", sim::SimDockAddress(1), {pc.DockPort, pc.ReplyPort}});
    const int silent = docks.AddDock({"Vendal6", "00333", sim::SimDockAddress(2), {pc.DockPort, pc.ReplyPort}});
    docks.SetSilent(silent, true);
    docks.SetReplyDelay(1, 40);
    QString why;
    ASSERT_TRUE(docks.Start(&why)) << why.toStdString();

    pc.Broadcast("WHO");  // not a discovery request: heard, not answered
    pc.Broadcast("ENQ");
    // Waits up to 5 s for two answers, then pumps 50 ms more and reads again to show that no late
    // third answer comes.
    ASSERT_TRUE(platform::PumpUntil([&] { pc.Read(); return pc.Answers.size() == 2; }, 5000));
    platform::PumpFor(50);
    pc.Read();
    ASSERT_EQ(pc.Answers.size(), 2u);
    // An answer is the kind, " #" and the serial, sent from the dock's own address.
    EXPECT_EQ(pc.Answers[0], std::make_pair(QString("127.0.0.2"), QByteArray("Norvale #00123")));
    EXPECT_EQ(pc.Answers[1], std::make_pair(QString("127.0.0.3"), QByteArray("DV Norvale #00222")));
    // 3 docks × 2 datagrams = 6. "WHO" and the silent dock are counted as heard, though only two
    // answers are sent.
    EXPECT_EQ(docks.Received().size(), 6);  // three docks heard both datagrams
    EXPECT_EQ(docks.Sent().size(), 2);
}

TEST(SimDiscoveryResponder, KindPortsAndLoopbackOnly)
{
    // Unknown kinds give no ports (nullopt).
    EXPECT_EQ(sim::KindDiscoveryPorts("Norvale")->DockPort, 6458);
    EXPECT_EQ(sim::KindDiscoveryPorts("Norvale")->ReplyPort, 6457);
    EXPECT_EQ(sim::KindDiscoveryPorts("DV Norvale")->DockPort, 6460);
    EXPECT_EQ(sim::KindDiscoveryPorts("Vendal6")->ReplyPort, 6461);
    EXPECT_FALSE(sim::KindDiscoveryPorts("Other").has_value());
    EXPECT_EQ(sim::SimDockAddress(0), QHostAddress("127.0.0.2"));
    EXPECT_EQ(sim::SimDockAddress(254), QHostAddress("127.0.1.0"));

    QString why;
    sim::SimDiscoveryResponder offLoopback;
    offLoopback.AddDock({"Norvale", "1", QHostAddress("192.0.2.7"), {FreeUdpPort(), FreeUdpPort()}});
    // Start refuses a dock address off loopback and gives the reason in why.
    EXPECT_FALSE(offLoopback.Start(&why));
    EXPECT_TRUE(why.contains("not a loopback address"));

    sim::SimDiscoveryResponder wideListen(QHostAddress("255.255.255.255"));
    // Listening on the broadcast address itself is refused as well.
    EXPECT_FALSE(wideListen.Start(&why));
}

// A demo hears its own docks only by sending to an address of its own, a
// plain loopback address rather than the broadcast one: a datagram sent there
// reaches one socket, and every dock of the port still answers it.
TEST(SimDiscoveryResponder, EveryDockAnswersAnEnqSentToAPlainLoopbackAddress)
{
    Asker pc;
    const QHostAddress own(QStringLiteral("127.31.77.1"));
    sim::SimDiscoveryResponder docks(own);
    // The serials come out as "00101" to "00103", with k + 1 appended to "0010".
    for (int k = 0; k < 3; ++k)
        docks.AddDock({"Norvale", QStringLiteral("0010%1").arg(k + 1), sim::SimDockAddress(k),
                       {pc.DockPort, pc.ReplyPort}});
    QString why;
    ASSERT_TRUE(docks.Start(&why)) << why.toStdString();

    // The three bytes of "ENQ" go to the docks' own address rather than to the broadcast one.
    ASSERT_EQ(pc.Send.writeDatagram("ENQ", own, pc.DockPort), 3);
    ASSERT_TRUE(platform::PumpUntil([&] { pc.Read(); return pc.Answers.size() >= 3; }, 5000))
        << pc.Answers.size() << " answers";
    platform::PumpFor(50);
    pc.Read();
    std::sort(pc.Answers.begin(), pc.Answers.end());
    ASSERT_EQ(pc.Answers.size(), 3u);
    EXPECT_EQ(pc.Answers[0], std::make_pair(QString("127.0.0.2"), QByteArray("Norvale #00101")));
    EXPECT_EQ(pc.Answers[2], std::make_pair(QString("127.0.0.4"), QByteArray("Norvale #00103")));
    // The single datagram is heard once by each of the three docks.
    EXPECT_EQ(docks.Received().size(), 3);
    docks.Stop();
    platform::PumpFor(20);
    // Restarting after Stop shows that the shared socket was released.
    EXPECT_TRUE(docks.Start(&why)) << "the shared socket was closed and can be bound again: " << why.toStdString();
}
