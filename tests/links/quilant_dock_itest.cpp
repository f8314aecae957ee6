// The instrument command component through a dock: the simulated instrument
// sits behind the simulated dock's user-data channel (unframed), the dock is
// reached over TCP on a loopback address of its own or over the simulated USB
// bus. Time-outs are shortened.

#include "links/NorvaleDock.h"
#include "links/PelkoLink.h"
#include "links/Quilant.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "sim/SimUsbDock.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FlashImages.h"
#include "SimDockFixture.h"

using sim::QuilantFault;
using testing_support::Recorder;

namespace {

using dock_testing::StartOnFreeLoopback;

struct Identity {
    const char* Name;
    int Type;
    QByteArray Firmware;
    char Variant;
    QStringList Commands;
    QString FirmwareText;
    bool GX;
    char FlashVariant;
};

const Identity Identities[] = {
    {"7.5", 9, "7.5", 'A', {"ENQ", "WHO", "VFL"}, "7.5", false, ' '},
    {"7.6", 9, "7.6", 'A', {"ENQ", "WHO", "VFL", "FLV"}, "7.6", false, 'A'},
    {"8.0", 9, "8.0", 'B', {"ENQ", "WHO", "VFL", "FLV"}, "8.0", false, 'B'},
    {"9.0", 9, "9.0", 'S', {"ENQ", "WHO", "VFL", "FLV"}, "9.0", true, 'S'},
    {"10.2", 10, "10.2", 'D', {"ENQ", "WHO", "RSC", "VFL"}, "10.2", true, ' '},
    {"9.5a", 9, "9.5a", 'D', {"ENQ", "WHO", "VFL", "FLV"}, "9.5", true, 'D'},
};

// The component, its link and the instrument; the dock is set up by the test.
struct Rig {
    platform::ScopedDelay startUp{pelkolink::StartUpDelay, 0};
    platform::ScopedDelay enablePause{dockdelays::EnablePause, 10};
    platform::ScopedDelay enq{quilant::EnqTimeOut, 250};
    sim::SimQuilant instrument;
    TPelkoLink link;
    TQuilant q;
    std::vector<bool> online;

    Rig()
    {
        instrument.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        q.SetPelkoLink(&link);
        q.SetTimeOut(-300);
        q.OnIsOnline = [this](QObject*, bool S) { online.push_back(S); };
    }

    // Connects through the dock and waits for the first handshake.
    void ConnectAndArrive(sim::SimNorvaleDock& Dock)
    {
        ASSERT_TRUE(platform::PumpUntil([&] { return link.StartUpDone(); }, 5000));
        q.SetOnline(true);  // connects the link: the dock goes to slave mode
        EXPECT_EQ(Dock.CommandNames(), QStringList{"SLV"});
        EXPECT_FALSE(link.Connected());
        Dock.InstrumentArrives();  // link up: the handshake starts
        ASSERT_TRUE(platform::PumpUntil([&] { return !online.empty(); }, 10000));
        ASSERT_EQ(online, std::vector<bool>{true});
    }

    // Each identity in turn on the same link: the handshake starts again.
    void CheckIdentities()
    {
        for (const Identity& id : Identities) {
            SCOPED_TRACE(id.Name);
            instrument.SetKind(id.Type, id.Firmware, id.Variant);
            const int before = instrument.Requests().size();
            online.clear();
            q.SetOnline(true);
            ASSERT_TRUE(platform::PumpUntil([&] { return !online.empty(); }, 10000));
            EXPECT_EQ(online, std::vector<bool>{true});
            EXPECT_EQ(instrument.CommandNames().mid(before), id.Commands);
            EXPECT_EQ(q.InstrumentTypeCode(), id.Type);
            EXPECT_EQ(q.FirmwareText(), id.FirmwareText);
            EXPECT_EQ(q.GXMode(), id.GX);
            EXPECT_EQ(link.WholeFrames(), id.GX);
            EXPECT_EQ(q.FlashVariant(), id.FlashVariant);
        }
        // Through a dock the messages travel unframed.
        EXPECT_EQ(instrument.Endpoint().Deliveries().first(), QByteArray("ENQ"));
    }

    // A page read and write and a clock read through the dock.
    void CheckRequests()
    {
        QStringList events;
        q.OnGotUnitEE = [&](QObject*, const QByteArray&) { events << "GotUnitEE"; };
        q.OnSentUnitEE = [&](QObject*, int E) { events << "SentUnitEE " + QString::number(E); };
        q.OnGotRTC = [&](QObject*, const QDateTime& D) { events << "GotRTC " + D.toString("yyyy-MM-dd'T'HH:mm:ss"); };
        q.ReadEEPage(0);
        ASSERT_TRUE(platform::PumpUntil([&] { return events.size() == 1; }, 5000));
        EXPECT_EQ(q.UnitPage.ToByteArray(), instrument.UnitPage);
        q.SetIsRussian(true);
        // The page holds the framing bytes: through a dock nothing is escaped.
        q.UnitPage.SetSerialNumber(0xE8E7E6E5);
        q.WriteEEPage(0);
        ASSERT_TRUE(platform::PumpUntil([&] { return events.size() == 2; }, 5000));
        EXPECT_EQ(events.last(), "SentUnitEE 0");
        EXPECT_EQ(instrument.UnitPage, q.UnitPage.ToByteArray());
        instrument.ClockBytes = QByteArray::fromHex("0504030201060a");
        q.ReadClock();
        ASSERT_TRUE(platform::PumpUntil([&] { return events.size() == 3; }, 5000));
        EXPECT_EQ(events.last(), "GotRTC 2010-01-02T03:04:05");
    }

    // A time-out at each step restarts the handshake from "ENQ".
    void CheckTimeOutAtEachStep()
    {
        instrument.SetKind(10, "8.0", 'C');
        const QStringList all{"ENQ", "WHO", "RSC", "VFL", "FLV"};
        for (const QString& step : all) {
            SCOPED_TRACE(step.toStdString());
            instrument.ArmFault(QuilantFault::Silence, 1, step.toLatin1());
            const int before = instrument.Requests().size();
            online.clear();
            q.SetOnline(true);
            ASSERT_TRUE(platform::PumpUntil([&] { return !online.empty(); }, 10000));
            EXPECT_EQ(online, std::vector<bool>{true});
            EXPECT_EQ(instrument.CommandNames().mid(before), all.mid(0, all.indexOf(step) + 1) + all);
            EXPECT_EQ(q.HandshakeAttempts(), 2);
        }
    }
};

// Starts the simulated network dock with the rig's instrument behind it and
// points the rig's link at Dock, which reaches it over TCP.
void OnNetworkDock(sim::SimNetworkDock& Net, TNorvaleDock& Dock, Rig& R)
{
    const QHostAddress addr = StartOnFreeLoopback(Net);
    ASSERT_FALSE(addr.isNull());
    Net.Dock().AttachInstrument(&R.instrument.Endpoint());
    Dock.SetEthernetAddress(addr.toString());
    Dock.SetCommandTimeOut(2000);
    R.link.SetNorvaleDock(&Dock);
}

}  // namespace

TEST(QuilantThroughDock, OverTcp)
{
    Recorder().Clear();
    sim::SimNetworkDock net;
    Rig rig;
    TNorvaleDock dock;
    OnNetworkDock(net, dock, rig);
    if (::testing::Test::HasFatalFailure())
        return;

    rig.ConnectAndArrive(net.Dock());
    rig.CheckIdentities();
    rig.CheckRequests();
    rig.CheckTimeOutAtEachStep();

    // The instrument leaves: the component goes offline.
    rig.online.clear();
    net.Dock().InstrumentLeaves();
    ASSERT_TRUE(platform::PumpUntil([&] { return !rig.online.empty(); }, 5000));
    EXPECT_EQ(rig.online, std::vector<bool>{false});
    EXPECT_FALSE(rig.q.OnLine());
    EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join(" | ").toStdString();
}

TEST(QuilantThroughDock, OverUsb)
{
    platform::ScopedDelay settle{USBConnectSettle, 0};
    Recorder().Clear();
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        sim::SimUsbDock simDock(bus, QStringLiteral("sim-usb-dock-quilant"));
        Rig rig;
        simDock.Dock().AttachInstrument(&rig.instrument.Endpoint());
        TUSBDevice device;
        device.SetUseWindowsMsgs(true);
        TNorvaleDock dock;
        dock.SetUSBDevice(&device);
        dock.SetCommandTimeOut(2000);
        rig.link.SetNorvaleDock(&dock);

        rig.ConnectAndArrive(simDock.Dock());
        rig.CheckIdentities();
        rig.CheckRequests();
        rig.CheckTimeOutAtEachStep();

        // Going offline: "STB", "ACKBYE", the dock's "DSC", then link down.
        rig.online.clear();
        rig.q.SetOnline(false);
        ASSERT_TRUE(platform::PumpUntil([&] { return !rig.online.empty(); }, 5000));
        EXPECT_EQ(rig.online, std::vector<bool>{false});
        EXPECT_TRUE(rig.instrument.StandBy());
        EXPECT_EQ(simDock.Dock().CommandNames().last(), "DSC");
        EXPECT_TRUE(Recorder().Messages().isEmpty()) << Recorder().Messages().join(" | ").toStdString();
    }
    platform::SetUsbBus(nullptr);
}

TEST(QuilantThroughDock, FlashProgressComesAsEachPageIsSent)
{
    // Each page's send waits in the event loop (the pause after user data),
    // and the next page goes out from inside that wait, so the whole upload
    // runs nested in the first send. Progress must still reach the owner page
    // by page, in order, while the upload runs (not all at the end, reversed).
    Recorder().Clear();
    platform::ScopedDelay pause{dockdelays::UserDataPiecePause, 5};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray file = flash_testing::Pattern(32258, 4);
    file.replace(32216, 4, "6.15");
    ASSERT_TRUE(flash_testing::WriteFile(dir.filePath("older.bin"), file));

    sim::SimNetworkDock net;
    Rig rig;
    rig.instrument.SetKind(9, "6.10", 'A');
    TNorvaleDock dock;
    OnNetworkDock(net, dock, rig);
    if (::testing::Test::HasFatalFailure())
        return;
    rig.ConnectAndArrive(net.Dock());

    std::vector<std::pair<int, int>> progress;  // offset, pages the instrument had then
    int result = -1;
    rig.q.OnFlashProgress = [&](QObject*, int Position, int) {
        progress.emplace_back(Position, rig.instrument.Firmware().PagesTaken());
    };
    rig.q.OnProgFlashSent = [&](QObject*, int Error) { result = Error; };
    ASSERT_TRUE(rig.q.LoadFlashFile(dir.filePath("older.bin")));
    ASSERT_TRUE(rig.q.StartFlash());
    ASSERT_TRUE(platform::PumpUntil([&] { return result >= 0; }, 60000));
    EXPECT_EQ(result, quilant::FlashAccepted);
    ASSERT_EQ(progress.size(), 520u);
    for (size_t k = 0; k < progress.size(); ++k) {
        // Page k + 1 is reported when pages 0..k have been taken, before it goes out.
        EXPECT_EQ(progress[k].first, int(k + 1) * 62) << k;
        EXPECT_EQ(progress[k].second, int(k + 1)) << k;
    }
    EXPECT_TRUE(rig.instrument.Firmware().Programmed());
}
