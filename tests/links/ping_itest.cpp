// Real ICMP echoes and name look-ups on loopback. Whether this machine lets
// the program open an ICMP socket decides what an echo gives: a reply, or a
// clean "no reply" with the clear message. Both outcomes are checked
// explicitly; which one applied is written to the test's output.

#include "links/Ping.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// Probes only permission: it opens an ICMP socket of the given type (SOCK_DGRAM or SOCK_RAW) and
// closes it at once.
bool CanOpen(int Type)
{
    const int fd = ::socket(AF_INET, Type, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The ping group range admits our group.
bool DatagramIcmpAllowed()
{
    QFile f("/proc/sys/net/ipv4/ping_group_range");
    if (!f.open(QIODevice::ReadOnly))
        return CanOpen(SOCK_DGRAM);
    // simplified() collapses tabs and the newline, so the file's two fields split on one space;
    // with "1 0", no gid satisfies 1 <= gid <= 0. An unreadable file or a field count other than
    // two falls back to trying a socket.
    const QList<QByteArray> range = f.readAll().simplified().split(' ');
    if (range.size() != 2)
        return CanOpen(SOCK_DGRAM);
    const long long gid = ::getgid();
    return range[0].toLongLong() <= gid && gid <= range[1].toLongLong();
}

// Status stays -1 until OnEchoReply sets it, and PingOnce waits on exactly that; Events keeps the
// callbacks in arrival order.
struct Outcome {
    QStringList Events;
    int Status = -1;
};

// Binds the three callbacks, then starts a threaded ping. It checks that nothing was reported
// before StartThreadedPing returned, then pumps the event loop for up to 15 s until the reply
// arrives.
Outcome PingOnce(TPing& P, const QString& Address)
{
    Outcome out;
    P.SetAddress(Address);
    P.OnDisplay = [&](QObject*, TICMP*, const QString& Msg) { out.Events.append("display " + Msg); };
    P.OnEchoRequest = [&](QObject*, TICMP*) { out.Events.append("request"); };
    P.OnEchoReply = [&](QObject*, TICMP*, int Status) {
        // Echo replies must reach the owner on the application's main thread, not on the echo
        // thread.
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        out.Events.append("reply");
        out.Status = Status;
    };
    P.StartThreadedPing();
    EXPECT_TRUE(out.Events.isEmpty());
    EXPECT_TRUE(platform::PumpUntil([&] { return out.Status >= 0; }, 15000));
    return out;
}

// Without an ICMP socket the echo still reports request, then a display of IcmpNoSocketText, then
// a reply with status 0, and LastError is IcmpAccessDenied.
void ExpectNoSocketOutcome(const Outcome& Out, TPing& P)
{
    EXPECT_EQ(Out.Events,
              QStringList({"request", "display " + QString::fromLatin1(IcmpNoSocketText), "reply"}));
    EXPECT_EQ(Out.Status, 0);
    EXPECT_EQ(P.Icmp()->LastError(), IcmpAccessDenied);
}

}  // namespace

TEST(PingLoopback, LocalHostAnswersAsynchronouslyInOrder)
{
    // Clearing the notice lets this test expect the no-socket message recorded exactly once,
    // whatever earlier tests did.
    ResetNoIcmpSocketNotice();
    // The default backend is counted as available if either socket kind opens.
    const bool available = CanOpen(SOCK_DGRAM) || CanOpen(SOCK_RAW);
    std::cout << "[ ICMP ] this machine " << (available ? "allows" : "allows no") << " ICMP socket\n";
    TPing ping;
    const Outcome out = PingOnce(ping, "127.0.0.1");
    if (available) {
        EXPECT_EQ(out.Events, QStringList({"request", "reply"}));
        EXPECT_EQ(out.Status, 1);
        EXPECT_EQ(ping.Icmp()->LastError(), 0);
        EXPECT_EQ(ping.Icmp()->ReplyCount(), 1);
        EXPECT_EQ(ping.Icmp()->EchoReply().Address, 0x7F000001u);
        EXPECT_EQ(ping.Icmp()->EchoReply().Status, 0u);
        EXPECT_EQ(ping.Icmp()->EchoReply().DataSize, 56);
        EXPECT_EQ(ping.Icmp()->ResolvedName(), QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(Recorder().Messages().isEmpty());
    } else {
        ExpectNoSocketOutcome(out, ping);
        EXPECT_EQ(Recorder().Messages(), QStringList({QString::fromLatin1(IcmpNoSocketText)}));
    }
    // Waiting for the echo threads to end keeps any of them from outliving this test.
    EXPECT_TRUE(platform::PumpUntil([] { return TPing::RunningEchoThreads() == 0; }, 10000));
}

TEST(PingLoopback, EachSocketKindGivesAReplyOrACleanNoReply)
{
    struct Case {
        const char* Name;
        TIcmpSocketMode Mode;
        bool Allowed;
    };
    // A datagram socket needs both the ping group range to admit our gid and the socket to open; a
    // raw socket needs only the open.
    const Case cases[] = {
        {"datagram socket", TIcmpSocketMode::DatagramOnly, DatagramIcmpAllowed() && CanOpen(SOCK_DGRAM)},
        {"raw socket", TIcmpSocketMode::RawOnly, CanOpen(SOCK_RAW)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::cout << "[ ICMP ] " << c.Name << (c.Allowed ? ": allowed" : ": not allowed") << "\n";
        TPing ping;
        ping.SetEchoBackend(MakeSocketEchoBackend(c.Mode));
        // The 2000 ms time-out keeps a lost echo well inside PingOnce's 15 s wait.
        ping.SetTimeout(2000);
        const Outcome out = PingOnce(ping, "127.0.0.1");
        if (c.Allowed) {
            EXPECT_EQ(out.Events, QStringList({"request", "reply"}));
            EXPECT_EQ(out.Status, 1);
        } else {
            ExpectNoSocketOutcome(out, ping);
        }
    }
    EXPECT_TRUE(platform::PumpUntil([] { return TPing::RunningEchoThreads() == 0; }, 10000));
}

TEST(PingLoopback, SeveralEchoesAtOnceEachGetTheirOwnReply)
{
    if (!CanOpen(SOCK_DGRAM) && !CanOpen(SOCK_RAW))
        GTEST_SKIP() << "this machine allows no ICMP socket; the no-reply path is checked above";
    std::vector<std::unique_ptr<TPing>> pings;
    std::vector<int> status(6, -1);
    for (int i = 0; i < 6; ++i) {
        pings.push_back(std::make_unique<TPing>());
        pings[i]->SetAddress(QStringLiteral("127.0.0.%1").arg(i + 1));
        pings[i]->SetSize(20 + i);
        // i is captured by value because the callback runs long after the loop ends.
        pings[i]->OnEchoReply = [&, i](QObject*, TICMP*, int Status) { status[i] = Status; };
    }
    for (auto& p : pings)
        p->StartThreadedPing();
    // All six are started before any pumping, so their echoes run at the same time.
    ASSERT_TRUE(platform::PumpUntil([&] { return std::count(status.begin(), status.end(), -1) == 0; }, 15000));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(status[i], 1) << i;
        EXPECT_EQ(pings[i]->Icmp()->EchoReply().Address, 0x7F000001u + quint32(i)) << i;
        EXPECT_EQ(pings[i]->Icmp()->EchoReply().DataSize, 20 + i) << i;
    }
    EXPECT_TRUE(platform::PumpUntil([] { return TPing::RunningEchoThreads() == 0; }, 10000));
}

TEST(PingLoopback, BadAddressGivesBadDestinationAndItsText)
{
    TPing ping;
    // No OnEchoReply is bound because no reply is expected. After the threads end, a further 20 ms
    // of pumping lets any late event show up in Events.
    const Outcome out = [&] {
        Outcome o;
        ping.SetAddress("255.255.255.255");
        ping.OnDisplay = [&](QObject*, TICMP*, const QString& Msg) { o.Events.append("display " + Msg); };
        ping.OnEchoRequest = [&](QObject*, TICMP*) { o.Events.append("request"); };
        ping.StartThreadedPing();
        EXPECT_TRUE(platform::PumpUntil([&] { return !o.Events.isEmpty(); }, 10000));
        EXPECT_TRUE(platform::PumpUntil([] { return TPing::RunningEchoThreads() == 0; }, 10000));
        platform::PumpFor(20);
        return o;
    }();
    EXPECT_EQ(out.Events, QStringList({"display Invalid host address"}));
    // 11018 is the same error TICMP gives for every unresolvable address in the fake-backend
    // tests.
    EXPECT_EQ(ping.Icmp()->LastError(), 11018);
}

TEST(PingLoopback, HostNamesResolveThroughTheSystemResolver)
{
    TPing ping;
    ping.SetAddress("localhost");
    EXPECT_FALSE(ping.Icmp()->Resolved());
    ping.Ping();  // synchronous; the result of the echo itself does not matter here
    EXPECT_TRUE(ping.Icmp()->Resolved());
    EXPECT_EQ(ping.Icmp()->ResolvedAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(ping.Icmp()->ResolvedName().isEmpty());
}

TEST(PingLoopback, AsynchronousLookupAndItsCancel)
{
    TPing ping;
    std::vector<int> done;
    ping.OnDnsLookupDone = [&](QObject*, quint16 Error) { done.push_back(Error); };

    ping.DnsLookup("localhost");
    EXPECT_TRUE(done.empty());  // reported later, not during the call
    ASSERT_TRUE(platform::PumpUntil([&] { return !done.empty(); }, 10000));
    EXPECT_EQ(done, std::vector<int>({0}));
    EXPECT_EQ(ping.LookupResult(), QStringLiteral("127.0.0.1"));

    done.clear();
    ping.DnsLookup("localhost");
    ping.CancelDnsLookup();
    EXPECT_EQ(done, std::vector<int>({DnsLookupCancelled}));
    EXPECT_TRUE(ping.LookupResult().isEmpty());
    // Pumps for 200 ms so a result from the cancelled look-up would have time to arrive if it were
    // still delivered.
    platform::PumpFor(200);
    EXPECT_EQ(done.size(), 1u);  // the cancelled look-up reports nothing more
}
