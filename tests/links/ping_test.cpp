// TICMP and TPing driven by a fake echo backend: every result of an echo
// without touching the network.

#include "links/Ping.h"
#include "platform/Wait.h"
#include "support/TestEnv.h"

#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace testing_support;

namespace {

// Stands in for the network. It records every look-up, request and echo thread under Lock, and it
// returns NextResolve and NextEcho. HoldEchoes makes SendEcho block until Release, so a test can
// keep echoes in flight.
class FakeEcho : public TEchoBackend {
public:
    TResolveResult Resolve(const QString& HostName) override
    {
        std::lock_guard g(Lock);
        Lookups.append(HostName);
        return NextResolve;
    }

    // Runs on the echo thread: it records the request and that thread, counts the start, and
    // notifies WaitStarted before blocking while Hold is set.
    TEchoResult SendEcho(const TEchoRequest& Request) override
    {
        std::unique_lock g(Lock);
        Requests.push_back(Request);
        Threads.push_back(QThread::currentThread());
        ++Started;
        Changed.notify_all();
        // The predicate form re-checks Hold, so a spurious wake-up keeps waiting and a Release
        // that came earlier lets it pass at once.
        Changed.wait(g, [&] { return !Hold; });
        return NextEcho;
    }

    // Echoes wait in SendEcho until Release.
    void HoldEchoes()
    {
        std::lock_guard g(Lock);
        Hold = true;
    }
    void Release()
    {
        std::lock_guard g(Lock);
        Hold = false;
        Changed.notify_all();
    }
    // Returns false if fewer than Count echoes have reached SendEcho within 10 s.
    bool WaitStarted(int Count)
    {
        std::unique_lock g(Lock);
        return Changed.wait_for(g, std::chrono::seconds(10), [&] { return Started >= Count; });
    }

    // Every field below is guarded by Lock, because SendEcho runs on echo threads while the test
    // reads them on its own thread.
    std::mutex Lock;
    std::condition_variable Changed;
    bool Hold = false;
    int Started = 0;
    TResolveResult NextResolve;
    TEchoResult NextEcho;
    QStringList Lookups;
    std::vector<TEchoRequest> Requests;
    std::vector<QThread*> Threads;
};

// One reply from From with a 3 ms round trip and 56 data bytes; Error keeps its default.
TEchoResult OneReply(quint32 From)
{
    TEchoResult r;
    r.Replies = 1;
    r.Reply.Address = From;
    r.Reply.RoundTripTime = 3;
    r.Reply.DataSize = 56;
    return r;
}

// A time-out with Replies left at its default, and the time-out code in both Error and the reply
// status.
TEchoResult NoReply()
{
    TEchoResult r;
    r.Error = IcmpRequestTimedOut;
    r.Reply.Status = IcmpRequestTimedOut;
    return r;
}

// The events of a TPing in the order they came, with the thread they came on.
struct EventLog {
    QStringList Events;
    std::vector<QThread*> Threads;
    // Each callback checks that its sender is P and its TICMP is P's own, then logs the event
    // together with the thread it arrived on.
    void Bind(TPing& P)
    {
        P.OnDisplay = [this, &P](QObject* Sender, TICMP* Icmp, const QString& Msg) {
            EXPECT_EQ(Sender, &P);
            EXPECT_EQ(Icmp, P.Icmp());
            Add("display " + Msg);
        };
        P.OnEchoRequest = [this, &P](QObject* Sender, TICMP* Icmp) {
            EXPECT_EQ(Sender, &P);
            EXPECT_EQ(Icmp, P.Icmp());
            Add("request");
        };
        P.OnEchoReply = [this, &P](QObject* Sender, TICMP* Icmp, int Status) {
            EXPECT_EQ(Sender, &P);
            EXPECT_EQ(Icmp, P.Icmp());
            Add(QStringLiteral("reply %1").arg(Status));
        };
    }
    void Add(const QString& E)
    {
        Events.append(E);
        Threads.push_back(QThread::currentThread());
    }
};

// Tests call this last, so no echo thread still holds the fake or the TPing after the test ends.
bool WaitForEchoThreads()
{
    return platform::PumpUntil([] { return TPing::RunningEchoThreads() == 0; }, 10000);
}

}  // namespace

// BuildEchoData(n) cuts the identification text to n bytes or pads it with spaces to n: 10 gives
// the first 10 bytes, and 100 gives the text followed by 100 - ident.size() spaces. Zero or a
// negative size gives an empty array.
TEST(EchoData, IdentificationTextCutOrPaddedToSize)
{
    const QByteArray ident(IcmpEchoIdentText);
    ASSERT_LE(ident.size(), 45);
    EXPECT_EQ(BuildEchoData(10), ident.left(10));
    const QByteArray hundred = BuildEchoData(100);
    ASSERT_EQ(hundred.size(), 100);
    EXPECT_TRUE(hundred.startsWith(ident));
    EXPECT_EQ(hundred.mid(ident.size()), QByteArray(100 - ident.size(), ' '));
    EXPECT_TRUE(BuildEchoData(0).isEmpty());
    EXPECT_TRUE(BuildEchoData(-5).isEmpty());
}

TEST(Icmp, DefaultsAndAddressChangeClearsResolved)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho = OneReply(0x0A000001);
    TICMP icmp;
    icmp.SetBackend(fake);
    // The defaults are size 56, time-out 4000 ms, TTL 64, flags 0, and not yet resolved.
    EXPECT_EQ(icmp.Size(), 56);
    EXPECT_EQ(icmp.Timeout(), 4000);
    EXPECT_EQ(icmp.TTL(), 64);
    EXPECT_EQ(icmp.Flags(), 0);
    EXPECT_FALSE(icmp.Resolved());

    icmp.SetAddress("10.0.0.1");
    EXPECT_EQ(icmp.Ping(), 1);
    EXPECT_TRUE(icmp.Resolved());
    EXPECT_EQ(icmp.ResolvedName(), QStringLiteral("10.0.0.1"));  // no name look-up for a dotted address
    EXPECT_EQ(icmp.ResolvedAddress(), QStringLiteral("10.0.0.1"));
    // A dotted address never reaches the backend's Resolve.
    EXPECT_TRUE(fake->Lookups.isEmpty());
    // Setting the same address again keeps the resolved state; only a different address clears it.
    icmp.SetAddress("10.0.0.1");
    EXPECT_TRUE(icmp.Resolved());
    icmp.SetAddress("10.0.0.2");
    EXPECT_FALSE(icmp.Resolved());
}

TEST(Icmp, RequestCarriesSizeTimeoutAndTheLowByteOfTtlAndFlags)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho = OneReply(0x7F000001);
    TICMP icmp;
    icmp.SetBackend(fake);
    icmp.SetAddress("127.0.0.1");
    icmp.SetSize(10);
    icmp.SetTimeout(1500);
    // Only the low byte travels in the request: TTL 0x140 becomes 0x40 and flags 0x102 become
    // 0x02.
    icmp.SetTTL(0x140);
    icmp.SetFlags(0x102);
    EXPECT_EQ(icmp.Ping(), 1);
    ASSERT_EQ(fake->Requests.size(), 1u);
    const TEchoRequest& r = fake->Requests[0];
    EXPECT_EQ(r.Address, 0x7F000001u);
    EXPECT_EQ(r.Data, QByteArray(IcmpEchoIdentText).left(10));
    EXPECT_EQ(r.TimeoutMs, 1500);
    EXPECT_EQ(r.TTL, 0x40);
    EXPECT_EQ(r.Flags, 0x02);
    EXPECT_EQ(icmp.EchoReply().Address, 0x7F000001u);
    // DataSize comes from the reply, so it is 56 from OneReply, not the 10 bytes that were sent.
    EXPECT_EQ(icmp.EchoReply().DataSize, 56);
    EXPECT_EQ(icmp.LastError(), 0);
}

TEST(Icmp, ResolvesNamesThroughTheBackend)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextResolve = {true, 0xC0A80114, "dock7.plant.example", 0};
    fake->NextEcho = OneReply(0xC0A80114);
    TICMP icmp;
    icmp.SetBackend(fake);
    icmp.SetAddress("dock7");
    EXPECT_EQ(icmp.Ping(), 1);
    EXPECT_EQ(fake->Lookups, QStringList({"dock7"}));
    EXPECT_EQ(icmp.ResolvedName(), QStringLiteral("dock7.plant.example"));
    EXPECT_EQ(icmp.ResolvedAddress(), QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(icmp.Resolved());
    icmp.Ping();
    EXPECT_EQ(fake->Lookups.size(), 1);  // resolved once until the address changes
}

// Every bad address makes Ping return 0 with LastError 11018 and fires no request or reply. A name
// whose look-up fails first displays "Unable to resolve " plus the name, so an empty name leaves a
// trailing space. The dotted broadcast address skips the look-up and gives only "Invalid host
// address".
TEST(Icmp, BadAddressesGiveBadDestinationAndNoEcho)
{
    struct Case {
        const char* Address;
        bool Resolves;
        QStringList Displays;
        int ResolveError;
    };
    const Case cases[] = {
        {"255.255.255.255", false, {"Invalid host address"}, 0},
        {"no-such-dock", false, {"Unable to resolve no-such-dock", "Invalid host address"}, IcmpHostNotFound},
        {"", false, {"Unable to resolve ", "Invalid host address"}, IcmpHostNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        auto fake = std::make_shared<FakeEcho>();
        fake->NextResolve = {false, IcmpNoAddress, QString(), c.ResolveError};
        TICMP icmp;
        icmp.SetBackend(fake);
        QStringList displays;
        int requests = 0, replies = 0;
        icmp.OnDisplay = [&](TICMP*, const QString& Msg) { displays.append(Msg); };
        icmp.OnEchoRequest = [&](TICMP*) { ++requests; };
        icmp.OnEchoReply = [&](TICMP*, int) { ++replies; };
        icmp.SetAddress(c.Address);
        EXPECT_EQ(icmp.Ping(), 0);
        EXPECT_EQ(icmp.LastError(), 11018);
        EXPECT_EQ(displays, c.Displays);
        EXPECT_EQ(requests, 0);
        EXPECT_EQ(replies, 0);
        EXPECT_TRUE(fake->Requests.empty());
    }
}

TEST(Icmp, EchoSizeOutOfRangeIsRefusedWithoutSending)
{
    auto fake = std::make_shared<FakeEcho>();
    TICMP icmp;
    icmp.SetBackend(fake);
    icmp.SetAddress("127.0.0.1");
    // Both -1 and one past IcmpMaxSize are refused with IcmpInvalidParameter before the backend is
    // called.
    for (int size : {-1, IcmpMaxSize + 1}) {
        icmp.SetSize(size);
        EXPECT_EQ(icmp.Ping(), 0);
        EXPECT_EQ(icmp.LastError(), IcmpInvalidParameter);
    }
    EXPECT_TRUE(fake->Requests.empty());
}

TEST(Ping, ThreadedEchoReturnsAtOnceAndReportsOnThisThreadInOrder)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho = OneReply(0x7F000001);
    TPing ping;
    ping.SetEchoBackend(fake);
    ping.SetAddress("127.0.0.1");
    EventLog log;
    log.Bind(ping);

    // StartThreadedPing returns before any event. The request and reply come later on the test's
    // thread, while SendEcho runs on another thread.
    ping.StartThreadedPing();
    EXPECT_TRUE(log.Events.isEmpty());  // nothing before the call returns
    ASSERT_TRUE(platform::PumpUntil([&] { return log.Events.size() == 2; }, 10000));
    EXPECT_EQ(log.Events, QStringList({"request", "reply 1"}));
    for (QThread* t : log.Threads)
        EXPECT_EQ(t, QThread::currentThread());
    ASSERT_EQ(fake->Threads.size(), 1u);
    EXPECT_NE(fake->Threads[0], QThread::currentThread());  // the echo ran elsewhere
    EXPECT_EQ(ping.Icmp()->ReplyCount(), 1);
    EXPECT_EQ(ping.Icmp()->LastError(), 0);
    EXPECT_TRUE(ping.Icmp()->Resolved());
    EXPECT_EQ(ping.Icmp()->ResolvedAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(WaitForEchoThreads());
}

TEST(Ping, NoReplyGivesStatusZeroAndTheTimeOutError)
{
    auto fake = std::make_shared<FakeEcho>();
    // When no reply arrives, the status is 0, ReplyCount is 0, and both LastError and the reply
    // status are IcmpRequestTimedOut.
    fake->NextEcho = NoReply();
    TPing ping;
    ping.SetEchoBackend(fake);
    ping.SetAddress("127.0.0.9");
    EventLog log;
    log.Bind(ping);
    ping.StartThreadedPing();
    ASSERT_TRUE(platform::PumpUntil([&] { return log.Events.size() == 2; }, 10000));
    EXPECT_EQ(log.Events, QStringList({"request", "reply 0"}));
    EXPECT_EQ(ping.Icmp()->ReplyCount(), 0);
    EXPECT_EQ(ping.Icmp()->LastError(), IcmpRequestTimedOut);
    EXPECT_EQ(ping.Icmp()->EchoReply().Status, quint32(IcmpRequestTimedOut));
    EXPECT_TRUE(WaitForEchoThreads());
}

TEST(Ping, ThreadedBadAddressDisplaysOnThisThreadOnly)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextResolve = {false, IcmpNoAddress, QString(), IcmpHostNotFound};
    TPing ping;
    ping.SetEchoBackend(fake);
    ping.SetAddress("nowhere");
    EventLog log;
    log.Bind(ping);
    ping.StartThreadedPing();
    // The echo thread ends without sending anything; its two displays still arrive on the test's
    // thread and are pumped in afterwards.
    ASSERT_TRUE(WaitForEchoThreads());
    ASSERT_TRUE(platform::PumpUntil([&] { return log.Events.size() == 2; }, 10000));
    EXPECT_EQ(log.Events, QStringList({"display Unable to resolve nowhere", "display Invalid host address"}));
    for (QThread* t : log.Threads)
        EXPECT_EQ(t, QThread::currentThread());
    EXPECT_EQ(ping.Icmp()->LastError(), 11018);
    EXPECT_FALSE(ping.Icmp()->Resolved());
}

TEST(Ping, NoIcmpSocketGivesNoReplyAndOneClearMessage)
{
    ResetNoIcmpSocketNotice();
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho.Error = IcmpAccessDenied;
    fake->NextEcho.Reply.Status = IcmpAccessDenied;
    fake->NextEcho.Message = QString::fromLatin1(IcmpNoSocketText);
    TPing ping;
    ping.SetEchoBackend(fake);
    ping.SetAddress("127.0.0.1");
    EventLog log;
    log.Bind(ping);
    for (int i = 0; i < 2; ++i) {
        ping.StartThreadedPing();
        // Each ping logs three events (request, display, reply), so the count reaches 3 after the
        // first ping and 6 after the second.
        ASSERT_TRUE(platform::PumpUntil([&] { return log.Events.size() == 3 * (i + 1); }, 10000));
    }
    const QString display = "display " + QString::fromLatin1(IcmpNoSocketText);
    EXPECT_EQ(log.Events, QStringList({"request", display, "reply 0", "request", display, "reply 0"}));
    EXPECT_EQ(ping.Icmp()->LastError(), IcmpAccessDenied);
    EXPECT_EQ(Recorder().Messages(), QStringList({QString::fromLatin1(IcmpNoSocketText)}));  // once per run
    EXPECT_TRUE(WaitForEchoThreads());
}

TEST(Ping, ConcurrentEchoesEachDeliverTheirOwnResult)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho = OneReply(0x7F000001);
    // Holding the echoes keeps all three blocked in SendEcho at once, so the address and size
    // changes happen while earlier echoes are still running.
    fake->HoldEchoes();
    TPing ping;
    ping.SetEchoBackend(fake);
    EventLog log;
    log.Bind(ping);
    ping.SetAddress("127.0.0.1");
    ping.StartThreadedPing();
    ping.SetAddress("127.0.0.2");  // changed while the first echo runs
    ping.StartThreadedPing();
    ping.SetSize(8);
    ping.StartThreadedPing();
    // Release comes only once all three echoes are blocked, so they really overlap.
    ASSERT_TRUE(fake->WaitStarted(3));
    fake->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return log.Events.count("reply 1") == 3; }, 10000));
    EXPECT_EQ(log.Events.count("request"), 3);
    std::vector<quint32> addresses;
    for (const auto& r : fake->Requests)
        addresses.push_back(r.Address);
    std::sort(addresses.begin(), addresses.end());
    // The first echo used .1; the other two used .2, because SetSize leaves the address as it was.
    EXPECT_EQ(addresses, (std::vector<quint32>{0x7F000001, 0x7F000002, 0x7F000002}));
    // The address in the component is the last one set, resolved by its own echo.
    EXPECT_EQ(ping.Address(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(ping.Icmp()->ResolvedAddress(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(WaitForEchoThreads());
}

// The component is destroyed while its echo is held. After Release and the end of the thread,
// neither the request nor the reply callback fires.
TEST(Ping, DestroyedWhileAnEchoRunsRaisesNothingAndEndsCleanly)
{
    auto fake = std::make_shared<FakeEcho>();
    fake->NextEcho = OneReply(0x7F000001);
    fake->HoldEchoes();
    int events = 0;
    {
        auto ping = std::make_unique<TPing>();
        ping->SetEchoBackend(fake);
        ping->SetAddress("127.0.0.1");
        ping->OnEchoRequest = [&](QObject*, TICMP*) { ++events; };
        ping->OnEchoReply = [&](QObject*, TICMP*, int) { ++events; };
        ping->StartThreadedPing();
        ASSERT_TRUE(fake->WaitStarted(1));
        ping.reset();  // the request step may already be posted: it is dropped with the component
    }
    fake->Release();
    EXPECT_TRUE(WaitForEchoThreads());
    // Pumps for 50 ms so that any event already posted would have run before the count is checked.
    platform::PumpFor(50);
    EXPECT_EQ(events, 0);
}

TEST(Ping, DnsLookupOfADottedAddressReportsBeforeReturning)
{
    TPing ping;
    std::vector<int> done;
    ping.OnDnsLookupDone = [&](QObject* Sender, quint16 Error) {
        EXPECT_EQ(Sender, &ping);
        done.push_back(Error);
    };
    // A dotted address needs no look-up, so OnDnsLookupDone reports error 0 before DnsLookup
    // returns.
    ping.DnsLookup("192.168.1.20");
    EXPECT_EQ(done, std::vector<int>({0}));
    EXPECT_EQ(ping.LookupResult(), QStringLiteral("192.168.1.20"));
    ping.CancelDnsLookup();  // nothing pending: no event
    EXPECT_EQ(done.size(), 1u);
}
