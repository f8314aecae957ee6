// The instrument link through a dock: the simulated dock over TCP (each dock
// kind on its own ports) and over the simulated USB bus, with the simulated
// instrument behind the dock's user-data channel.

#include "links/DVNorvaleDock.h"
#include "links/HalvornVendal6.h"
#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimInstrumentEndpoint.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimUsbDock.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <gtest/gtest.h>

#include "SimDockFixture.h"

#include <memory>

using sim::SimInstrumentEndpoint;
using testing_support::Recorder;

namespace {

using dock_testing::StartOnFreeLoopback;

QByteArray Hex(const char* H) { return QByteArray::fromHex(H); }

// What the link reported.
struct LinkLog {
    std::vector<QByteArray> Received, DebugReceived, DebugSent;
    QStringList Events;
    int TimeOuts = 0;

    void Bind(TPelkoLink& Link)
    {
        Link.OnReceiveMsg = [this](QObject*, const QByteArray& D) { Received.push_back(D); };
        Link.OnDebugReceive = [this](QObject*, const QByteArray& D) { DebugReceived.push_back(D); };
        Link.OnDebugSend = [this](QObject*, const QByteArray& D) { DebugSent.push_back(D); };
        Link.OnLinkUp = [this](QObject*, bool S) { Events << (S ? "up" : "up(false)"); };
        Link.OnLinkDown = [this](QObject*, bool S) { Events << (S ? "down(true)" : "down"); };
        Link.OnTimeOut = [this](QObject*, uint16_t) { ++TimeOuts; };
    }
};

// A request with the framing bytes in it, and a reply with them too: through
// a dock neither is framed or escaped.
const QByteArray Request = QByteArray("RAE") + Hex("00e6e7e8");
const QByteArray Reply = QByteArray("ACK") + Hex("e6e801e7") + QByteArray(40, 'x');

// A single-gas dock over TCP with an instrument behind it that answers "RAE",
// and a link through it, both owned here so that a test may destroy either.
struct LinkedThroughDock {
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    platform::ScopedDelay piecePause{dockdelays::UserDataPiecePause, 2};
    sim::SimNetworkDock net;
    SimInstrumentEndpoint instrument;
    LinkLog log;
    std::unique_ptr<TNorvaleDock> dock = std::make_unique<TNorvaleDock>();
    std::unique_ptr<TPelkoLink> link = std::make_unique<TPelkoLink>();  // goes before the dock

    // Starts the dock and the link; with Linked the link is connected and the
    // dock has reported an instrument.
    ::testing::AssertionResult Start(bool Linked)
    {
        const QHostAddress addr = StartOnFreeLoopback(net, sim::SimDockKind::Norvale);
        if (addr.isNull())
            return ::testing::AssertionFailure() << "no free loopback address";
        instrument.AddReply("RAE", Reply);
        net.Dock().AttachInstrument(&instrument);
        dock->SetEthernetAddress(addr.toString());
        dock->SetCommandTimeOut(2000);
        link->SetNorvaleDock(dock.get());
        log.Bind(*link);
        if (!platform::PumpUntil([&] { return link->StartUpDone(); }, 5000))
            return ::testing::AssertionFailure() << "no start-up step";
        if (!Linked)
            return ::testing::AssertionSuccess();
        if (!link->Connect(5))
            return ::testing::AssertionFailure() << "no slave mode";
        net.Dock().InstrumentArrives();
        if (!platform::PumpUntil([&] { return link->Connected(); }, 5000))
            return ::testing::AssertionFailure() << "the link did not come up";
        return ::testing::AssertionSuccess();
    }
};

template <class Dock>
void SetDock(TPelkoLink& Link, Dock* D)
{
    if constexpr (std::is_same_v<Dock, TNorvaleDock>)
        Link.SetNorvaleDock(D);
    else if constexpr (std::is_same_v<Dock, TDVNorvaleDock>)
        Link.SetDVNorvaleDock(D);
    else
        Link.SetHalvornVendal6Dock(D);
}

// One dock kind over TCP: connect, instrument arrives, a request goes out
// unframed and its reply comes back as one message, disconnect defers "DSC".
template <class Dock>
void RoundTripOverTcp(sim::SimDockKind Kind)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enablePause{otherdocks::EnablePause, 10};
    platform::ScopedDelay norvalePause{dockdelays::EnablePause, 10};
    Recorder().Clear();
    sim::SimNetworkDock net;
    const QHostAddress addr = StartOnFreeLoopback(net, Kind);
    ASSERT_FALSE(addr.isNull());
    SimInstrumentEndpoint instrument;
    instrument.AddReply("RAE", Reply);
    net.Dock().AttachInstrument(&instrument);

    Dock dock;
    dock.SetEthernetAddress(addr.toString());
    dock.SetCommandTimeOut(2000);
    int frameSawInstrument = 0;
    dock.OnInstrumentConnected = [&](QObject*) { ++frameSawInstrument; };
    QStringList controlSent;
    dock.OnDebugSndControlData = [&](QObject*, const QByteArray& D) { controlSent << QString::fromLatin1(D); };

    {
        TPelkoLink link;
        link.SetInstrumentType(tpQuilant);  // framed on direct transports, never through a dock
        SetDock(link, &dock);
        LinkLog log;
        log.Bind(link);
        ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));

        ASSERT_TRUE(link.Connect(5));  // enables the dock, slave mode
        EXPECT_TRUE(dock.Enabled());
        EXPECT_EQ(controlSent, QStringList{"SLV"});
        EXPECT_EQ(link.SlaveModeAttempts(), 1);
        EXPECT_EQ(link.BoundDock(), &dock);
        EXPECT_FALSE(link.Connected());  // only when the dock reports an instrument
        EXPECT_FALSE(link.PollThreadRunning());

        net.Dock().InstrumentArrives();
        ASSERT_TRUE(platform::PumpUntil([&] { return link.Connected(); }, 5000));
        EXPECT_EQ(log.Events, QStringList{"up"});
        EXPECT_EQ(frameSawInstrument, 0);  // the link has taken the event over

        ASSERT_TRUE(link.SendMsg(Request, 5));
        EXPECT_EQ(log.DebugSent, std::vector<QByteArray>{Request});
        // Over TCP the reply may arrive while the dock is still sending; it
        // stops the timer either way, so no time-out follows an answer.
        ASSERT_TRUE(platform::PumpUntil([&] { return !log.Received.empty(); }, 5000));
        platform::PumpFor(50);  // nothing more follows
        EXPECT_EQ(log.Received, std::vector<QByteArray>{Reply});
        EXPECT_EQ(log.DebugReceived, std::vector<QByteArray>{Reply});
        EXPECT_EQ(net.Dock().UserDataReceived(), Request);
        EXPECT_EQ(instrument.Requests(), QList<QByteArray>{Request});
        EXPECT_FALSE(link.ResponseTimerActive());

        // Disconnect returns before "DSC" is sent; the link is closing until
        // the dock reports the instrument gone.
        link.Disconnect();
        EXPECT_EQ(controlSent, QStringList{"SLV"});
        EXPECT_TRUE(link.Closing());
        EXPECT_TRUE(link.Connected());
        // A request while closing ends in an error the caller sees.
        EXPECT_FALSE(link.SendMsg("WHO", 5));
        EXPECT_TRUE(Recorder().Contains(pelkolink::NotConnectedText));
        EXPECT_FALSE(link.ResponseTimerActive());

        ASSERT_TRUE(platform::PumpUntil([&] { return !link.Connected(); }, 5000));
        EXPECT_EQ(controlSent, (QStringList{"SLV", "DSC"}));
        EXPECT_EQ(net.Dock().CommandNames(), (QStringList{"SLV", "DSC"}));
        EXPECT_FALSE(link.Closing());
        EXPECT_EQ(log.Events, (QStringList{"up", "down"}));
        EXPECT_EQ(net.Dock().UserDataReceived(), Request);  // "WHO" never went out
        EXPECT_EQ(log.TimeOuts, 0);
    }
    // The link is gone: the dock's events are the frame's again.
    net.Dock().InstrumentArrives();
    EXPECT_TRUE(platform::PumpUntil([&] { return frameSawInstrument == 1; }, 5000));
}

}  // namespace

TEST(PelkoLinkThroughDock, SingleGasDockOverTcp) { RoundTripOverTcp<TNorvaleDock>(sim::SimDockKind::Norvale); }

TEST(PelkoLinkThroughDock, MultiGasDockOverTcp) { RoundTripOverTcp<TDVNorvaleDock>(sim::SimDockKind::DVNorvale); }

TEST(PelkoLinkThroughDock, ThirdDockKindOverTcp)
{
    RoundTripOverTcp<THalvornVendal6Dock>(sim::SimDockKind::HalvornVendal6);
}

// A dock that stays busy, or never answers "SLV": connecting ends after the
// bounded number of requests and says so.
TEST(PelkoLinkThroughDock, DockThatStaysBusyEndsAfterTheBoundedAttempts)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay retry{pelkolink::SlaveModeRetryPause, 1};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    platform::ScopedDelay otherPause{otherdocks::EnablePause, 10};
    struct Case {
        const char* Name;
        sim::SimDockKind Kind;
        bool Unanswered;
    };
    const Case cases[] = {
        {"single-gas, busy", sim::SimDockKind::Norvale, false},
        {"single-gas, unanswered", sim::SimDockKind::Norvale, true},
        {"third kind, busy", sim::SimDockKind::HalvornVendal6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder().Clear();
        sim::SimNetworkDock net;
        const QHostAddress addr = StartOnFreeLoopback(net, c.Kind);
        ASSERT_FALSE(addr.isNull());
        net.Dock().Busy = true;
        if (c.Unanswered)
            net.Dock().ArmFault(sim::DockFault::NoReply, 1000, "SLV");

        std::unique_ptr<TDockProtocol> dock;
        TPelkoLink link;
        if (c.Kind == sim::SimDockKind::Norvale) {
            auto d = std::make_unique<TNorvaleDock>();
            link.SetNorvaleDock(d.get());
            dock = std::move(d);
        } else {
            auto d = std::make_unique<THalvornVendal6Dock>();
            link.SetHalvornVendal6Dock(d.get());
            dock = std::move(d);
        }
        dock->SetEthernetAddress(addr.toString());
        dock->SetCommandTimeOut(c.Unanswered ? 20 : 2000);
        ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));

        EXPECT_FALSE(link.Connect(5));
        EXPECT_EQ(link.SlaveModeAttempts(), pelkolink::MaxSlaveModeAttempts);
        EXPECT_EQ(Recorder().Messages(), QStringList{pelkolink::DockBusyText});
        EXPECT_EQ(link.BoundDock(), nullptr);  // the dock's events stay its owner's
        EXPECT_FALSE(link.Connected());
        ASSERT_TRUE(platform::PumpUntil(
            [&] { return net.Dock().CommandNames().size() == pelkolink::MaxSlaveModeAttempts; }, 5000));
        platform::PumpFor(30);
        EXPECT_EQ(net.Dock().CommandNames(), QStringList(pelkolink::MaxSlaveModeAttempts, "SLV"));
    }
}

// A dock that does not become busy again: the second request is accepted.
TEST(PelkoLinkThroughDock, DockThatIsBusyOnceIsAskedAgain)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay retry{pelkolink::SlaveModeRetryPause, 1};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    Recorder().Clear();
    sim::SimNetworkDock net;
    const QHostAddress addr = StartOnFreeLoopback(net, sim::SimDockKind::Norvale);
    ASSERT_FALSE(addr.isNull());
    net.Dock().ArmFault(sim::DockFault::Nak, 1, "SLV");  // refused: counts as busy
    TNorvaleDock dock;
    dock.SetEthernetAddress(addr.toString());
    dock.SetCommandTimeOut(2000);
    TPelkoLink link;
    link.SetNorvaleDock(&dock);
    ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
    EXPECT_TRUE(link.Connect(5));
    EXPECT_EQ(link.SlaveModeAttempts(), 2);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
    EXPECT_EQ(link.BoundDock(), &dock);
}

// The dock's owner starts the dock anew: the link lets go of it without a
// command, hands its events back and is down; connecting takes them again.
TEST(PelkoLinkThroughDock, LettingGoOfTheDockHandsItsEventsBack)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    Recorder().Clear();
    sim::SimNetworkDock net;
    const QHostAddress addr = StartOnFreeLoopback(net, sim::SimDockKind::Norvale);
    ASSERT_FALSE(addr.isNull());
    SimInstrumentEndpoint instrument;
    net.Dock().AttachInstrument(&instrument);
    TNorvaleDock dock;
    dock.SetEthernetAddress(addr.toString());
    dock.SetCommandTimeOut(2000);
    int ownerSawInstrument = 0;
    dock.OnInstrumentConnected = [&](QObject*) { ++ownerSawInstrument; };
    TPelkoLink link;
    link.SetNorvaleDock(&dock);
    LinkLog log;
    log.Bind(link);
    ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
    ASSERT_TRUE(link.Connect(5));
    net.Dock().InstrumentArrives();
    ASSERT_TRUE(platform::PumpUntil([&] { return link.Connected(); }, 5000));
    const int commands = int(net.Dock().CommandNames().size());

    link.LetGoOfDock();
    EXPECT_EQ(link.BoundDock(), nullptr);
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(log.Events, (QStringList{"up", "down"}));
    EXPECT_EQ(net.Dock().CommandNames().size(), commands);  // no "DSC"
    // The dock's report reaches its owner again.
    ASSERT_TRUE(dock.OnInstrumentConnected);
    dock.OnInstrumentConnected(&dock);
    EXPECT_EQ(ownerSawInstrument, 1);

    // Letting go again changes nothing; connecting takes the dock over again.
    link.LetGoOfDock();
    EXPECT_EQ(log.Events, (QStringList{"up", "down"}));
    ASSERT_TRUE(link.Connect(5));
    EXPECT_EQ(link.BoundDock(), &dock);
    EXPECT_TRUE(Recorder().Messages().isEmpty());
}

// Over the simulated USB bus: connecting enables the dock and releases the
// halted device, so slave mode goes out without the halted-device notice.
TEST(PelkoLinkThroughDock, SingleGasDockOverUsb)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay settle{USBConnectSettle, 0};
    Recorder().Clear();
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        sim::SimUsbDock simDock(bus, QStringLiteral("sim-usb-dock-link"));
        SimInstrumentEndpoint instrument;
        instrument.AddReply("RAE", Reply);
        simDock.Dock().AttachInstrument(&instrument);

        TUSBDevice device;
        device.SetUseWindowsMsgs(true);
        TNorvaleDock dock;
        dock.SetUSBDevice(&device);
        dock.SetCommandTimeOut(2000);
        QStringList controlSent;
        dock.OnDebugSndControlData = [&](QObject*, const QByteArray& D) { controlSent << QString::fromLatin1(D); };

        TPelkoLink link;
        link.SetInstrumentType(tpQuilant);
        link.SetNorvaleDock(&dock);
        LinkLog log;
        log.Bind(link);
        ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));

        ASSERT_TRUE(link.Connect(5));
        EXPECT_TRUE(dock.Enabled());
        EXPECT_FALSE(device.USBHaltedFlag.load());
        EXPECT_EQ(controlSent, QStringList{"SLV"});
        EXPECT_EQ(simDock.Dock().CommandNames(), QStringList{"SLV"});
        EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join(" | ").toStdString();

        simDock.Dock().InstrumentArrives();
        ASSERT_TRUE(platform::PumpUntil([&] { return link.Connected(); }, 5000));

        ASSERT_TRUE(link.SendMsg(Request, 5));
        ASSERT_TRUE(platform::PumpUntil([&] { return !log.Received.empty(); }, 5000));
        platform::PumpFor(50);
        EXPECT_EQ(log.Received, std::vector<QByteArray>{Reply});
        EXPECT_EQ(simDock.Dock().UserDataReceived(), Request);

        link.Disconnect();
        EXPECT_EQ(controlSent, QStringList{"SLV"});
        ASSERT_TRUE(platform::PumpUntil([&] { return !link.Connected(); }, 5000));
        EXPECT_EQ(controlSent, (QStringList{"SLV", "DSC"}));
        EXPECT_EQ(log.Events, (QStringList{"up", "down"}));
    }
    platform::SetUsbBus(nullptr);
}

// A dock that cannot be enabled: connecting ends at once and says so.
TEST(PelkoLinkThroughDock, DockThatCannotBeEnabled)
{
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay otherPause{otherdocks::EnablePause, 5};
    Recorder().Clear();
    THalvornVendal6Dock dock;
    dock.SetEthernetAddress(QStringLiteral("127.250.250.250"));  // nothing listens there
    TPelkoLink link;
    link.SetHalvornVendal6Dock(&dock);
    ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
    EXPECT_FALSE(link.Connect(5));
    EXPECT_FALSE(dock.Enabled());
    EXPECT_EQ(link.SlaveModeAttempts(), 0);
    EXPECT_EQ(Recorder().Messages(), QStringList{pelkolink::DockNotEnabledText});
    EXPECT_EQ(link.BoundDock(), nullptr);
}

// A dock that refuses "DSC" keeps the instrument: the link stops closing and
// carries requests again.
TEST(PelkoLinkThroughDock, RefusedDisconnectLeavesTheLinkUsable)
{
    Recorder().Clear();
    LinkedThroughDock d;
    ASSERT_TRUE(d.Start(true));

    d.net.Dock().ArmFault(sim::DockFault::Nak, 1, "DSC");
    d.link->Disconnect();
    EXPECT_TRUE(d.link->Closing());
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.link->Closing(); }, 5000));
    EXPECT_EQ(d.net.Dock().CommandNames(), (QStringList{"SLV", "DSC"}));
    EXPECT_TRUE(d.link->Connected());
    ASSERT_TRUE(d.link->SendMsg(Request, 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.log.Received.empty(); }, 5000));
    EXPECT_EQ(d.log.Received, std::vector<QByteArray>{Reply});
    EXPECT_EQ(d.log.Events, QStringList{"up"});
}

// A dock that takes "DSC" but never reports the instrument gone: the link
// stops closing after its bound and carries requests again; a report that
// comes later still takes the link down.
TEST(PelkoLinkThroughDock, UnreportedDisconnectDoesNotBlockTheLinkForGood)
{
    platform::ScopedDelay report{pelkolink::DockDisconnectReportTimeOut, 150};
    Recorder().Clear();
    LinkedThroughDock d;
    ASSERT_TRUE(d.Start(true));
    d.net.Dock().ReportDisconnectOnDsc = false;

    d.link->Disconnect();
    ASSERT_TRUE(platform::PumpUntil([&] { return d.net.Dock().CommandNames().size() == 2; }, 5000));
    EXPECT_EQ(d.net.Dock().CommandNames(), (QStringList{"SLV", "DSC"}));
    EXPECT_TRUE(d.link->Closing());  // the dock took it; its report is due
    EXPECT_FALSE(d.link->SendMsg(Request, 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.link->Closing(); }, 5000));
    EXPECT_TRUE(d.link->Connected());
    Recorder().Clear();
    ASSERT_TRUE(d.link->SendMsg(Request, 5));
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.log.Received.empty(); }, 5000));
    EXPECT_EQ(d.log.Received, std::vector<QByteArray>{Reply});
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join("|").toStdString();
    EXPECT_EQ(d.log.Events, QStringList{"up"});

    d.net.Dock().InstrumentLeaves();
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.link->Connected(); }, 5000));
    EXPECT_EQ(d.log.Events, (QStringList{"up", "down"}));
    EXPECT_EQ(d.log.TimeOuts, 0);
}

// A display line sent right after Disconnect: the deferred "DSC" comes up
// while that command waits for its reply, and goes out once it is answered
// instead of being refused and leaving the instrument linked.
TEST(PelkoLinkThroughDock, DisconnectWhileAnotherDockCommandWaitsGoesOutAfterIt)
{
    LinkedThroughDock d;
    ASSERT_TRUE(d.Start(true));

    d.link->Disconnect();
    EXPECT_TRUE(d.dock->WriteLCDLine(0, QStringLiteral("Please Remove")));
    ASSERT_TRUE(platform::PumpUntil([&] { return !d.link->Connected(); }, 5000));
    const QStringList sent = d.net.Dock().CommandNames();
    ASSERT_EQ(sent.size(), 3) << sent.join("|").toStdString();
    EXPECT_EQ(sent.front(), "SLV");
    EXPECT_EQ(sent.back(), "DSC");
    EXPECT_FALSE(d.link->Closing());
    EXPECT_EQ(d.log.Events, (QStringList{"up", "down"}));
}

// The owner destroys the dock before the link: the link never touches it
// again, a link that ran through it is down, and nothing is left closing.
TEST(PelkoLinkThroughDock, DockDestroyedFirstLeavesNothingDangling)
{
    enum class When { Connected, DisconnectPending, NeverConnected };
    struct Case {
        const char* Name;
        When At;
    };
    const Case cases[] = {
        {"while connected through it", When::Connected},
        {"before its deferred DSC", When::DisconnectPending},
        {"set but never connected", When::NeverConnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder().Clear();
        LinkedThroughDock d;
        ASSERT_TRUE(d.Start(c.At != When::NeverConnected));
        std::unique_ptr<TNorvaleDock>& dock = d.dock;
        std::unique_ptr<TPelkoLink>& link = d.link;
        const LinkLog& log = d.log;
        if (c.At != When::NeverConnected) {
            ASSERT_TRUE(link->SendMsg("WHO", 5));  // a request in flight: the instrument does not answer it
        }
        if (c.At == When::DisconnectPending)
            link->Disconnect();  // "DSC" goes out from the event loop

        dock.reset();
        EXPECT_EQ(link->NorvaleDock(), nullptr);
        EXPECT_EQ(link->BoundDock(), nullptr);
        EXPECT_FALSE(link->Connected());
        EXPECT_FALSE(link->Closing());
        EXPECT_FALSE(link->ResponseTimerActive());
        platform::PumpFor(50);
        const QStringList events = c.At == When::NeverConnected ? QStringList() : QStringList{"up", "down"};
        EXPECT_EQ(log.Events, events);
        EXPECT_EQ(log.TimeOuts, 0);
        EXPECT_FALSE(link->Closing());
        EXPECT_FALSE(link->SendMsg("WHO", 5));
        EXPECT_TRUE(Recorder().Contains(pelkolink::NotConnectedText));
        link.reset();  // releases nothing of the dock that is gone
    }
}

// A dock destroyed together with its link (the owner destroys the dock
// first, then the link at once): no event reaches the owner afterwards.
TEST(PelkoLinkThroughDock, DockAndLinkDestroyedTogetherRaiseNothing)
{
    LinkedThroughDock d;
    ASSERT_TRUE(d.Start(true));
    d.dock.reset();
    d.link.reset();
    platform::PumpFor(50);
    EXPECT_EQ(d.log.Events, QStringList{"up"});  // no "down" after the link is gone
}
