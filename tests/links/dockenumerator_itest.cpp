// Discovery over real UDP sockets on loopback: the enumerator against the
// simulated docks, each answering from its own loopback address. Nothing may
// leave this machine: every datagram the enumerator sends is recorded and
// must go to 127.0.0.0/8. The "ENQ" goes to this test program's own address,
// where the simulated docks hear it: no other program on the machine hears
// it, and no other program's docks answer.

#include "links/DockEnumerator.h"
#include "platform/Delays.h"
#include "platform/Registry.h"
#include "platform/Wait.h"
#include "sim/SimDiscoveryResponder.h"
#include "support/DiscoveryPorts.h"
#include "support/TestEnv.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <optional>

using namespace testing_support;

namespace {

const QString DiscoveryAddress = TestDiscoveryAddress().toString();

struct SentDatagram {
    QHostAddress To;
    quint16 Port;
    QByteArray Data;
    qsizetype RepliesAtSend;
};

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ListenPort = FreeUdpPort();
        BroadcastPort = FreeUdpPort();
        ASSERT_NE(ListenPort, 0);
        ASSERT_NE(BroadcastPort, 0);
        ASSERT_NE(ListenPort, BroadcastPort);
        Enumerator.SetBroadcastAddress(DiscoveryAddress);
        Enumerator.SetListenPort(ListenPort);
        Enumerator.SetBroadcastPort(BroadcastPort);
        RecordSends(Enumerator);
        Enumerator.OnListChanged = [this](QObject* Sender) {
            EXPECT_EQ(Sender, &Enumerator);
            EXPECT_EQ(Enumerator.ReplyList().size(), Enumerator.AddressList().size());
            ++ListChanged;
        };
    }

    void TearDown() override
    {
        for (const SentDatagram& d : Sent) {
            bool ok = false;
            const quint32 ip = d.To.toIPv4Address(&ok);
            EXPECT_TRUE(ok && (ip >> 24) == 127) << "datagram sent to " << d.To.toString().toStdString();
        }
        for (const auto& d : Docks.Sent())
            EXPECT_TRUE(d.To.isLoopback()) << "answer sent to " << d.To.toString().toStdString();
    }

    // Every datagram goes through the real socket after being recorded.
    void RecordSends(TDockEnumerator& E, qint64 Result = 0)
    {
        E.SetDatagramSender([this, &E, Result](QUdpSocket& S, const QByteArray& Data, const QHostAddress& To,
                                               quint16 Port) -> qint64 {
            Sent.push_back({To, Port, Data, E.ReplyList().size()});
            return Result < 0 ? Result : S.writeDatagram(Data, To, Port);
        });
    }

    int AddDock(const QString& Kind, const QString& Serial, int AddressIndex)
    {
        sim::SimDiscoveryDock d;
        d.KindText = Kind;
        d.Serial = Serial;
        d.Address = sim::SimDockAddress(AddressIndex);
        d.Ports = {BroadcastPort, ListenPort};
        return Docks.AddDock(d);
    }

    void StartDocks()
    {
        QString why;
        ASSERT_TRUE(Docks.Start(&why)) << why.toStdString();
    }

    quint16 ListenPort = 0;
    quint16 BroadcastPort = 0;
    TDockEnumerator Enumerator;
    sim::SimDiscoveryResponder Docks{TestDiscoveryAddress()};
    std::vector<SentDatagram> Sent;
    int ListChanged = 0;
};

TEST_F(DiscoveryTest, AcceptsMatchingAnswersInOrderWithTheirAddresses)
{
    // Answer order is forced by the docks' delays: 127.0.0.3, 127.0.0.4, 127.0.0.2.
    const int first = AddDock("Norvale", "00123", 0);
    AddDock("Norvale", "00200", 1);
    const int third = AddDock("Norvale", "00345", 2);
    const int other = AddDock("Vendal6", "00999", 3);  // same ports, other kind's text
    const int silent = AddDock("Norvale", "00777", 4);
    Docks.SetReplyDelay(first, 120);
    Docks.SetReplyDelay(third, 60);
    Docks.SetReplyDelay(other, 10);
    Docks.SetSilent(silent, true);
    StartDocks();

    Enumerator.StartEnumeration();
    EXPECT_TRUE(Enumerator.Listening());
    ASSERT_TRUE(platform::PumpUntil([&] { return Docks.Sent().size() == 4 && ListChanged == 3; }, 5000));
    platform::PumpFor(50);  // a late answer of another kind would be read by now

    EXPECT_EQ(Enumerator.ReplyList(), QStringList({"Norvale #00200", "Norvale #00345", "Norvale #00123"}));
    EXPECT_EQ(Enumerator.AddressList(), QStringList({"127.0.0.3", "127.0.0.4", "127.0.0.2"}));
    EXPECT_EQ(ListChanged, 3);
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    // One "ENQ" to the discovery address on the broadcast port, heard by every dock.
    ASSERT_EQ(Sent.size(), 1u);
    EXPECT_EQ(Sent[0].To, QHostAddress(DiscoveryAddress));
    EXPECT_EQ(Sent[0].Port, BroadcastPort);
    EXPECT_EQ(Sent[0].Data, QByteArray("ENQ"));
    ASSERT_EQ(Docks.Received().size(), 5);
    for (const auto& r : Docks.Received()) {
        EXPECT_EQ(r.Data, QByteArray("ENQ"));
        EXPECT_TRUE(r.From.isLoopback());
    }
    // The answers went to the listen port on the asking address: the pass
    // sends from its own discovery address and listens there.
    for (const auto& s : Docks.Sent()) {
        EXPECT_EQ(s.To, QHostAddress(DiscoveryAddress));
        EXPECT_EQ(s.ToPort, ListenPort);
    }
}

TEST_F(DiscoveryTest, SecondStartClearsTheListsBeforeItsBroadcast)
{
    AddDock("Norvale", "00123", 0);
    AddDock("Norvale", "00200", 1);
    StartDocks();

    Enumerator.StartEnumeration();
    ASSERT_TRUE(platform::PumpUntil([&] { return ListChanged == 2; }, 5000));
    ASSERT_EQ(Enumerator.ReplyList().size(), 2);

    Docks.SetSilent(1, true);
    Enumerator.StartEnumeration();
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1].RepliesAtSend, 0);  // cleared before the new "ENQ"
    EXPECT_TRUE(Enumerator.Listening());
    ASSERT_TRUE(platform::PumpUntil([&] { return ListChanged == 3; }, 5000));
    platform::PumpFor(50);
    EXPECT_EQ(Enumerator.ReplyList(), QStringList({"Norvale #00123"}));
    EXPECT_EQ(Enumerator.AddressList(), QStringList({"127.0.0.2"}));
}

TEST_F(DiscoveryTest, WindowEndClosesListeningAndLaterAnswersAreNotListed)
{
    platform::ScopedDelay window(DockEnumerationWindow, 150);
    const int late = AddDock("Norvale", "00123", 0);
    Docks.SetReplyDelay(late, 600);
    StartDocks();

    Enumerator.StartEnumeration();
    EXPECT_TRUE(Enumerator.Listening());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Enumerator.Listening(); }, 5000));
    ASSERT_TRUE(platform::PumpUntil([&] { return Docks.Sent().size() == 1; }, 5000));  // the late answer
    platform::PumpFor(50);
    EXPECT_TRUE(Enumerator.ReplyList().isEmpty());
    EXPECT_EQ(ListChanged, 0);

    // The listen port was given back.
    QUdpSocket again;
    again.setProxy(QNetworkProxy::NoProxy);
    EXPECT_TRUE(again.bind(QHostAddress::AnyIPv4, ListenPort, QAbstractSocket::DontShareAddress));
}

TEST_F(DiscoveryTest, ListenPortInUseIsReportedThroughStartFailure)
{
    // Another program holds the listen port on every address.
    QUdpSocket holder;
    holder.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, ListenPort, QAbstractSocket::DontShareAddress));

    int failed = 0;
    Enumerator.OnEnumerationStartFailed = [&](QObject* Sender) {
        EXPECT_EQ(Sender, &Enumerator);
        ++failed;
    };
    Enumerator.StartEnumeration();
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(Enumerator.Listening());
    EXPECT_TRUE(Sent.empty());  // no "ENQ" whose answers would go to another program
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    // Without a handler the user is told.
    Enumerator.OnEnumerationStartFailed = nullptr;
    Enumerator.StartEnumeration();
    EXPECT_EQ(Recorder().Messages(), QStringList({"Could not start dock auto detection, check your network!"}));
}

TEST_F(DiscoveryTest, BroadcastThatCannotBeSentIsReportedAndTheWindowStillRuns)
{
    platform::ScopedDelay window(DockEnumerationWindow, 100);
    struct Case {
        const char* Name;
        QString Address;
        qint64 SendResult;
        bool Handler;
    };
    const Case cases[] = {
        {"send fails, handler", DiscoveryAddress, -1, true},
        {"send fails, message", DiscoveryAddress, -1, false},
        {"address is no IPv4 address", QStringLiteral("no.such address"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder().Clear();
        int failed = 0;
        Enumerator.SetBroadcastAddress(c.Address);
        RecordSends(Enumerator, c.SendResult);
        Enumerator.OnEnumerationStartFailed = nullptr;
        if (c.Handler)
            Enumerator.OnEnumerationStartFailed = [&](QObject*) { ++failed; };
        Enumerator.StartEnumeration();
        EXPECT_EQ(failed, c.Handler ? 1 : 0);
        EXPECT_EQ(Recorder().Messages().size(), c.Handler ? 0 : 1);
        EXPECT_TRUE(Enumerator.Listening());
        EXPECT_TRUE(platform::PumpUntil([&] { return !Enumerator.Listening(); }, 5000));
    }
}

// The address setting is read as a dock address is: four decimal parts, a
// part with leading zeros still decimal. The general address readers take
// "010" for octal 8 and accept short, hexadecimal and single-number forms;
// here each of those sends nothing and the pass reports that it could not
// start. Every address used lies in this test program's own loopback block.
TEST_F(DiscoveryTest, TheBroadcastAddressIsReadAsFourDecimalParts)
{
    const quint32 own = TestDiscoveryAddress().toIPv4Address();
    const quint32 a = (own >> 16) & 0xFF;
    const quint32 b = (own >> 8) & 0xFF;
    const auto text = [&](const char* Format) { return QString::asprintf(Format, a, b); };
    const auto address = [&](quint32 Last) { return QHostAddress((127u << 24) | (a << 16) | (b << 8) | Last); };
    struct Case {
        QString Setting;
        std::optional<QHostAddress> SentTo;  // also the address the pass sends from and listens at
    };
    const Case cases[] = {
        {text("127.%03u.%03u.010"), address(10)},
        {text("127.%u.%u.09"), address(9)},
        {text(" 127.%u.%u.012 "), address(12)},  // blanks around a stored value are dropped
        {text("127.%u.%u.0001"), std::nullopt},
        {text("127.%u.%u.256"), std::nullopt},
        {text("127.%u.%u.1."), std::nullopt},
        {text("127.%u.%u"), std::nullopt},
        {text("127.%u.%u.+1"), std::nullopt},
        {text("127.%u.%u.1 x"), std::nullopt},
        {text("0x7f.%u.%u.1"), std::nullopt},
        {QString::number(own), std::nullopt},
        {QStringLiteral("127.1"), std::nullopt},
        {QStringLiteral("localhost"), std::nullopt},
        {QStringLiteral("::1"), std::nullopt},
        {text("\u0661\u0662\u0667.%u.%u.1"), std::nullopt},  // Arabic-Indic digits
    };
    std::vector<QHostAddress> from;
    Enumerator.SetDatagramSender([&](QUdpSocket& S, const QByteArray& Data, const QHostAddress& To, quint16 Port) {
        Sent.push_back({To, Port, Data, 0});
        from.push_back(S.localAddress());
        return S.writeDatagram(Data, To, Port);
    });
    int failed = 0;
    Enumerator.OnEnumerationStartFailed = [&](QObject*) { ++failed; };
    std::optional<platform::ScopedDelay> window;
    window.emplace(DockEnumerationWindow, 100);  // each pass of the table ends soon after its start
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting.toStdString());
        Sent.clear();
        from.clear();
        failed = 0;
        Enumerator.SetBroadcastAddress(c.Setting);
        Enumerator.StartEnumeration();
        if (c.SentTo) {
            EXPECT_EQ(failed, 0);
            ASSERT_EQ(Sent.size(), 1u);
            EXPECT_EQ(Sent[0].To, *c.SentTo);
            EXPECT_EQ(Sent[0].Port, BroadcastPort);
            ASSERT_EQ(from.size(), 1u);
            EXPECT_EQ(from[0], *c.SentTo);
        } else {
            EXPECT_EQ(failed, 1);
            EXPECT_TRUE(Sent.empty()) << "sent to " << Sent[0].To.toString().toStdString();
        }
        EXPECT_TRUE(platform::PumpUntil([&] { return !Enumerator.Listening(); }, 5000));
    }
    EXPECT_TRUE(Recorder().Messages().isEmpty());

    // The docks at this test's own address answer a pass whose setting
    // writes that address with three digits in every part.
    window.reset();
    AddDock("Norvale", "00123", 0);
    StartDocks();
    failed = 0;
    Enumerator.SetBroadcastAddress(text("127.%03u.%03u.001"));
    Enumerator.StartEnumeration();
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(platform::PumpUntil([&] { return ListChanged == 1; }, 5000));
    EXPECT_EQ(Enumerator.ReplyList(), QStringList({"Norvale #00123"}));
    ASSERT_FALSE(Sent.empty());
    EXPECT_EQ(Sent.back().To, TestDiscoveryAddress());
}

TEST_F(DiscoveryTest, AnswersAreBoundedAndKeptAsPlainText)
{
    const int zero = AddDock("Norvale", "", 0);
    const int longer = AddDock("Norvale", "", 1);
    const int hidden = AddDock("Norvale", "", 2);
    const int quoted = AddDock("Norvale", "", 3);
    Docks.SetReplyDelay(longer, 30);
    Docks.SetReplyDelay(hidden, 60);
    Docks.SetReplyDelay(quoted, 90);
    Docks.SetReplyBytes(zero, QByteArray("Norvale #00123\0Vendal6 tail", 27));
    QByteArray big = "Norvale #00456 " + QByteArray(2000, 'x');
    Docks.SetReplyBytes(longer, big);
    // The kind's name only beyond the bound: not an answer of this kind.
    Docks.SetReplyBytes(hidden, QByteArray(1100, 'y') + "Norvale");
    const QByteArray sql = "Norvale #1'); DELETE FROM DockDef; --\\..\\x";
    Docks.SetReplyBytes(quoted, sql);
    StartDocks();

    Enumerator.StartEnumeration();
    ASSERT_TRUE(platform::PumpUntil([&] { return Docks.Sent().size() == 4 && ListChanged == 3; }, 5000));
    platform::PumpFor(50);
    ASSERT_EQ(Enumerator.ReplyList().size(), 3);
    EXPECT_EQ(Enumerator.ReplyList()[0], QStringLiteral("Norvale #00123"));
    EXPECT_EQ(Enumerator.ReplyList()[1], QString::fromLatin1(big.left(MaxDiscoveryReplyBytes)));
    EXPECT_EQ(Enumerator.ReplyList()[2], QString::fromLatin1(sql));
    EXPECT_EQ(Enumerator.AddressList(), QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.5"}));
}

TEST_F(DiscoveryTest, AFloodOfAnswersIsCappedPerPass)
{
    Enumerator.StartEnumeration();
    QUdpSocket flood;
    flood.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(flood.bind(sim::SimDockAddress(0), 0));
    int sent = 0;
    // Batches small enough for the receive buffer; each batch is read before the next.
    while (sent < MaxDiscoveryReplies + 20) {
        for (int i = 0; i < 50; ++i, ++sent)
            ASSERT_EQ(flood.writeDatagram("Norvale #" + QByteArray::number(sent), QHostAddress(DiscoveryAddress), ListenPort),
                      qint64(9 + QByteArray::number(sent).size()));
        const int expected = std::min(sent, MaxDiscoveryReplies);
        ASSERT_TRUE(platform::PumpUntil([&] { return Enumerator.ReplyList().size() >= expected; }, 5000));
    }
    platform::PumpFor(100);
    EXPECT_EQ(Enumerator.ReplyList().size(), MaxDiscoveryReplies);
    EXPECT_EQ(Enumerator.AddressList().size(), MaxDiscoveryReplies);
    EXPECT_EQ(Enumerator.ReplyList().last(), QStringLiteral("Norvale #%1").arg(MaxDiscoveryReplies - 1));
}

// True when the discovery can listen on UDP port Port at the test's own
// discovery address (a program listening there or on every address holds it).
bool PortFree(quint16 Port)
{
    QUdpSocket probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    return probe.bind(TestDiscoveryAddress(), Port, QAbstractSocket::DontShareAddress);
}

// The kinds' own ports and the broadcast address from the registry stand-in.
// The listen ports are fixed: a dockhost or flashtool running on this machine
// holds one for a discovery pass; the test waits for the port for as long as
// a pass lasts and, when it stays held, fails saying so.
TEST(DiscoveryOnKindPorts, DockKindsUseTheirOwnPortsAndTheRegistryAddress)
{
    ScopedDiscoveryPortLock lock;
    ASSERT_TRUE(lock.Locked());
    const QString address = TestDiscoveryAddress().toString();
    ScopedRegistryFile registry;
    ASSERT_TRUE(platform::Registry(registry.Path())
                    .Write("SOFTWARE\\Halvorn\\Norvale", "DiscoveryBroadcastAddress", address));

    sim::SimDiscoveryResponder docks(TestDiscoveryAddress());
    docks.AddDock({"Norvale", "00111", sim::SimDockAddress(0), {}});
    docks.AddDock({"DV Norvale", "00222", sim::SimDockAddress(1), {}});
    docks.AddDock({"Vendal6", "00333", sim::SimDockAddress(2), {}});
    QString why;
    ASSERT_TRUE(docks.Start(&why)) << why.toStdString();

    struct Case {
        TPDockType Type;
        quint16 Listen, Broadcast;
        QString Reply, Address;
    };
    const Case cases[] = {
        {TPDockType::tpNorvale, 6457, 6458, "Norvale #00111", "127.0.0.2"},
        {TPDockType::tpDV_Norvale, 6459, 6460, "DV Norvale #00222", "127.0.0.3"},
        {TPDockType::tpVendal6, 6461, 6462, "Vendal6 #00333", "127.0.0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply.toStdString());
        TDockEnumerator e;
        EXPECT_EQ(e.BroadcastAddress(), address);
        e.SetDockType(c.Type);
        EXPECT_EQ(e.ListenPort(), c.Listen);
        EXPECT_EQ(e.BroadcastPort(), c.Broadcast);
        std::vector<QHostAddress> to;
        e.SetDatagramSender([&](QUdpSocket& S, const QByteArray& Data, const QHostAddress& To, quint16 Port) {
            to.push_back(To);
            EXPECT_EQ(Port, c.Broadcast);
            return S.writeDatagram(Data, To, Port);
        });
        int changed = 0;
        int failed = 0;
        e.OnListChanged = [&](QObject*) { ++changed; };
        e.OnEnumerationStartFailed = [&](QObject*) { ++failed; };
        const char* held = " is held by another program on this machine (a dockhost or flashtool looking for"
                           " docks?); the kinds' own ports cannot be tested beside it";
        QTimer retry;  // wakes the wait to try the port again
        retry.start(100);
        ASSERT_TRUE(platform::PumpUntil([&] { return PortFree(c.Listen); }, DockEnumerationWindow.DefaultMs + 5000))
            << "UDP port " << c.Listen << held;
        retry.stop();
        e.StartEnumeration();
        ASSERT_TRUE(e.Listening()) << "UDP port " << c.Listen << held;
        ASSERT_EQ(failed, 0);
        ASSERT_TRUE(platform::PumpUntil([&] { return changed == 1 && docks.Sent().size() == 1; }, 5000))
            << "no answer; the docks heard " << docks.Received().size() << " datagram(s)";
        EXPECT_EQ(e.ReplyList(), QStringList({c.Reply}));
        EXPECT_EQ(e.AddressList(), QStringList({c.Address}));
        ASSERT_EQ(to.size(), 1u);
        EXPECT_EQ(to[0], TestDiscoveryAddress());
        docks.ClearRecords();
    }
}

// Discovery on a loopback address of its own hears only the docks that listen
// there: another program's simulated docks on the loopback broadcast address
// neither hear this pass nor reach it when they answer that program's "ENQ".
TEST(DiscoveryOnOwnAddress, OnlyTheDocksAtTheOwnAddressAreHeard)
{
    const quint16 listenPort = FreeUdpPort();
    const quint16 broadcastPort = FreeUdpPort();
    ASSERT_NE(listenPort, broadcastPort);
    const QHostAddress own(QStringLiteral("127.31.78.1"));
    sim::SimDiscoveryResponder ours(own);
    ours.AddDock({"Norvale", "00101", sim::SimDockAddress(0), {broadcastPort, listenPort}});
    ours.AddDock({"Norvale", "00102", sim::SimDockAddress(1), {broadcastPort, listenPort}});
    sim::SimDiscoveryResponder theirs;  // on 127.255.255.255
    theirs.AddDock({"Norvale", "00901", sim::SimDockAddress(2), {broadcastPort, listenPort}});
    QString why;
    ASSERT_TRUE(ours.Start(&why)) << why.toStdString();
    ASSERT_TRUE(theirs.Start(&why)) << why.toStdString();

    TDockEnumerator e;
    e.SetBroadcastAddress(own.toString());
    e.SetListenPort(listenPort);
    e.SetBroadcastPort(broadcastPort);
    int changed = 0;
    e.OnListChanged = [&](QObject*) { ++changed; };
    e.StartEnumeration();
    ASSERT_TRUE(e.Listening());
    // The other program asks its docks, from the machine's usual address.
    QUdpSocket other;
    other.setProxy(QNetworkProxy::NoProxy);
    ASSERT_TRUE(other.bind(QHostAddress::LocalHost, 0));
    ASSERT_EQ(other.writeDatagram("ENQ", QHostAddress(QStringLiteral("127.255.255.255")), broadcastPort), 3);

    ASSERT_TRUE(platform::PumpUntil([&] { return changed >= 2 && theirs.Sent().size() == 1; }, 5000))
        << changed << " answers heard";
    platform::PumpFor(50);
    QStringList replies = e.ReplyList();
    replies.sort();
    EXPECT_EQ(replies.join(" | ").toStdString(), "Norvale #00101 | Norvale #00102");
    ASSERT_EQ(ours.Received().size(), 2);
    EXPECT_EQ(ours.Received()[0].From.toString().toStdString(), own.toString().toStdString())
        << "the pass sends from its own address";
    ASSERT_EQ(theirs.Received().size(), 1) << "the other docks heard only their program's ENQ";
    EXPECT_EQ(theirs.Received()[0].From, QHostAddress(QHostAddress::LocalHost));
}

}  // namespace
