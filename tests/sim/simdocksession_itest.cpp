// A docking session of the simulated dock as the host's dock component sees
// it, over TCP on a loopback address and over the simulated USB bus: the
// arrival events, the test's states, readings, span cause and result, the
// record read with "GTR", the release and the removal, and the stored record.

#include "links/DeviceTime.h"
#include "links/NorvaleDock.h"
#include "links/USB.h"
#include "platform/Delays.h"
#include "platform/SimUsbBus.h"
#include "platform/Wait.h"
#include "sim/SimDockSession.h"
#include "sim/SimNetworkDock.h"
#include "sim/SimQuilant.h"
#include "sim/SimUsbDock.h"

#include <gtest/gtest.h>

#include "links/SimDockFixture.h"

#include <cstdlib>
#include <memory>

namespace {

// What the host's dock component reported, in order.
struct HostLog {
    QStringList Events;

    void Bind(TNorvaleDock& Dock)
    {
        Dock.OnDeviceInRange = [this](QObject*) { Events << "in range"; };
        Dock.OnInstrumentConnected = [this](QObject*) { Events << "connected"; };
        Dock.OnInstrumentDisconnected = [this](QObject*) { Events << "disconnected"; };
        Dock.OnDeviceRemoved = [this](QObject*) { Events << "removed"; };
        Dock.OnFailedToConnect = [this](QObject*) { Events << "failed"; };
        Dock.OnStateChange = [this](QObject*, TNorvaleDock::TDockState S) { Events << QStringLiteral("state %1").arg(S); };
        Dock.OnGotGasReading = [this](QObject*, int16_t V) { Events << QStringLiteral("gas %1").arg(V); };
        Dock.OnSpanCalibration = [this](QObject*, TSpanCalDueTo C) { Events << QStringLiteral("span %1").arg(int(C)); };
        Dock.OnTestCompleted = [this](QObject*, TNorvaleDock::TTestResult R) { Events << QStringLiteral("result %1").arg(R); };
    }
    bool WaitFor(const QString& Event, int Ms = 5000)
    {
        return platform::PumpUntil([&] { return Events.contains(Event); }, Ms);
    }
};

// The host side of a calibration session against Session.
void RunCalibrationSession(TNorvaleDock& Dock, sim::SimDockSession& Session, sim::SimQuilant& Quilant)
{
    HostLog log;
    log.Bind(Dock);
    ASSERT_TRUE(Dock.ReadConfig());
    const int recordsBefore = Dock.Config()->RecordCount;

    Session.SetInstrument(&Quilant);
    Session.SetScript(sim::CalibrationPassScript());
    Session.ArriveInstrument();
    ASSERT_TRUE(log.WaitFor("connected"));
    EXPECT_EQ(log.Events, (QStringList{"in range", "connected"}));

    log.Events.clear();
    ASSERT_TRUE(Dock.SendTestCommand(0));
    ASSERT_TRUE(log.WaitFor("result 0"));
    // Opening states, then the span cause and the calibration, the purge and the result.
    const QStringList expected{"state 0",  "state 1",  "state 2",  "state 3",  "state 16", "state 17",
                               "state 4",  "state 5",  "state 7",  "state 8",  "gas 0",    "state 9",
                               "state 10", "span 0",   "state 19", "state 12", "gas 640",  "state 20",
                               "gas 995",  "state 18", "state 25", "state 21", "state 22", "gas 30",
                               "state 6",  "result 0"};
    EXPECT_EQ(log.Events, expected);

    ASSERT_TRUE(Dock.ReadTestResult());
    const TDockTestRecord& rec = *Dock.TestRecord();
    EXPECT_EQ(rec.SerialNumber, 4012345u);  // the instrument's serial
    EXPECT_EQ(rec.InstrumentType, 9);
    EXPECT_EQ(rec.SensorCode, 1);
    EXPECT_EQ(rec.PassFail, 0xF5);
    EXPECT_TRUE(Dock.PassFailSpannedAndPassed());
    EXPECT_TRUE(Dock.PassFailGlobal());
    EXPECT_EQ(rec.GasValue, 1000);
    EXPECT_EQ(rec.AlarmLevel2, 2000);
    // Dated by the dock's clock, which is the PC's clock unless set.
    EXPECT_LE(std::abs(Dock.TestRecordDateTime().secsTo(DeviceWallClockNow())), 60);

    log.Events.clear();
    ASSERT_TRUE(Dock.SendTestCommand(1));
    ASSERT_TRUE(log.WaitFor("disconnected"));
    EXPECT_EQ(log.Events, (QStringList{"state 23", "disconnected"}));
    Session.RemoveInstrument();
    ASSERT_TRUE(log.WaitFor("removed"));
    EXPECT_EQ(log.Events, (QStringList{"state 23", "disconnected", "removed"}));

    // The dock stored the test: one more record, downloaded with "STD".
    ASSERT_TRUE(Dock.ReadConfig());
    EXPECT_EQ(Dock.Config()->RecordCount, std::min(recordsBefore + 1, 1863));
    ASSERT_TRUE(Dock.DownloadTestRecords());
    ASSERT_EQ(Dock.DataloggerSize(), 34u);
    ASSERT_TRUE(Dock.SelectStoredTestRecord(0));
    EXPECT_EQ(Dock.TestRecord()->PassFail, 0xF5);
    EXPECT_EQ(Session.SessionCommandText(), "TST0 GTR TST1 REE STD");
}

}  // namespace

class SessionOverTcp : public dock_testing::SimDockTest {};

TEST_F(SessionOverTcp, CalibrationSession)
{
    sim::SimQuilant quilant;
    RunCalibrationSession(*Dock, Net->Session(), quilant);
}

TEST_F(SessionOverTcp, RefusedTestAndUnansweredRecordReachTheHostAsFailures)
{
    sim::SimQuilant quilant;
    HostLog log;
    log.Bind(*Dock);
    auto& session = Net->Session();
    session.SetInstrument(&quilant);
    session.ArriveInstrument();
    ASSERT_TRUE(log.WaitFor("connected"));
    session.ArmFault(sim::SessionFault::RefuseTest, 1);
    EXPECT_FALSE(Dock->SendTestCommand(0));
    ASSERT_TRUE(Dock->SendTestCommand(0));
    ASSERT_TRUE(log.WaitFor("result 0"));
    session.ArmFault(sim::SessionFault::DropTestRecord, 1);
    EXPECT_FALSE(Dock->ReadTestResult());  // times out
    EXPECT_TRUE(Dock->ReadTestResult());
    EXPECT_EQ(Dock->TestRecord()->PassFail, 0xFC);
    EXPECT_EQ(session.FaultsApplied(sim::SessionFault::RefuseTest), 1);
    EXPECT_EQ(session.FaultsApplied(sim::SessionFault::DropTestRecord), 1);
}

// A simulated network dock with an instrument behind it and no host yet;
// Connect() connects a host dock component that logs what it hears.
class SessionBeforeTheHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Address = dock_testing::StartOnFreeLoopback(Net);
        ASSERT_FALSE(Address.isNull()) << "no free loopback address";
        Net.Session().SetInstrument(&Quilant);
    }
    void Connect()
    {
        Log.Bind(Dock);
        Dock.SetEthernetAddress(Address.toString());
        Dock.SetCommandTimeOut(2000);
        Dock.SetEnabled(true);
        ASSERT_TRUE(Dock.Enabled());
        ASSERT_TRUE(platform::PumpUntil([&] { return Net.HostConnected(); }, 5000));
    }

    platform::ScopedDelay EnablePause{dockdelays::EnablePause, 10};
    sim::SimNetworkDock Net;
    QHostAddress Address;
    sim::SimQuilant Quilant;
    TNorvaleDock Dock;
    HostLog Log;
};

// A dock reports the instrument it holds to the host that connects: what it
// reported while no host was connected is not lost.
TEST_F(SessionBeforeTheHost, InstrumentSeatedBeforeTheHostConnectsIsReportedToIt)
{
    sim::SimDockSession& session = Net.Session();
    session.ArriveInstrument();
    EXPECT_TRUE(session.ArrivalUnheard());
    EXPECT_EQ(session.State(), sim::SimSessionState::InRange);

    Connect();
    ASSERT_TRUE(Log.WaitFor("connected"));
    EXPECT_EQ(Log.Events, (QStringList{"in range", "connected"}));
    EXPECT_FALSE(session.ArrivalUnheard());
    EXPECT_EQ(session.Arrivals(), 1);
    // Its test runs as for any arrival.
    ASSERT_TRUE(Dock.SendTestCommand(0));
    EXPECT_TRUE(Log.WaitFor("result 0"));
}

// The host that heard the arrival left before the dock linked the
// instrument: the link report went to nobody, and the host that connects
// next hears the instrument in range and linked.
TEST_F(SessionBeforeTheHost, LinkReportNoHostHeardIsMadeToTheNextHost)
{
    platform::ScopedDelay connectDelay{sim::ConnectDelay, 300};
    sim::SimDockSession& session = Net.Session();
    Connect();
    session.ArriveInstrument();
    ASSERT_TRUE(Log.WaitFor("in range"));
    Dock.SetEnabled(false);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Net.HostConnected(); }, 5000));
    ASSERT_TRUE(platform::PumpUntil([&] { return session.State() == sim::SimSessionState::Linked; }, 5000));
    EXPECT_TRUE(session.ArrivalUnheard());
    EXPECT_EQ(Log.Events, QStringList{"in range"});

    Log.Events.clear();
    Connect();
    ASSERT_TRUE(Log.WaitFor("connected"));
    EXPECT_EQ(Log.Events, (QStringList{"in range", "connected"}));
    EXPECT_FALSE(session.ArrivalUnheard());
    EXPECT_EQ(session.Arrivals(), 1);
}

TEST_F(SessionBeforeTheHost, InstrumentTakenOutBeforeTheHostConnectsIsNotReported)
{
    Net.Session().ArriveInstrument();
    Net.Session().RemoveInstrument();
    EXPECT_FALSE(Net.Session().ArrivalUnheard());

    Connect();
    // A report made on the connection would have come before this reply.
    ASSERT_TRUE(Dock.ReadConfig());
    EXPECT_TRUE(Log.Events.isEmpty()) << Log.Events.join('|').toStdString();
}

TEST(SessionOverUsb, CalibrationSession)
{
    platform::ScopedDelay settle{USBConnectSettle, 0};
    platform::SimUsbBus bus;
    platform::SetUsbBus(&bus);
    {
        sim::SimUsbDock sim(bus, QStringLiteral("sim-usb-session-dock"));
        TUSBDevice device;
        device.SetUseWindowsMsgs(true);
        TNorvaleDock dock;
        dock.SetUSBDevice(&device);
        dock.SetCommandTimeOut(2000);
        dock.SetEnabled(true);
        ASSERT_TRUE(dock.Enabled());
        sim::SimQuilant quilant;
        RunCalibrationSession(dock, sim.Session(), quilant);
    }
    platform::SetUsbBus(nullptr);
}
