// The demo's session cycle: arrival, the host's session, removal after the
// release, and the next instrument with the next serial; an instrument the
// host never releases is taken out after the session limit.

#include "platform/Delays.h"
#include "platform/Wait.h"
#include "sim/SimDock.h"
#include "sim/SimDockSession.h"
#include "sim/SimQuilant.h"
#include "sim/SimSessionCycle.h"

#include <gtest/gtest.h>

#include "SimSessionTesting.h"

namespace {

class SessionCycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dock.SendControl = [this](const QByteArray& B) { Control << B; };
        Cycle.RemovalPauseMs = 5;
    }

    bool WaitFor(const QByteArray& Frame, int Occurrences)
    {
        return platform::PumpUntil([&] { return Control.count(Frame) >= Occurrences; }, 3000);
    }

    uint32_t UnitSerial() const
    {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | uint8_t(Quilant.UnitPage[22 + k]);
        return v;
    }

    sim_testing::ShortSessionDelays Delays;
    sim::SimNorvaleDock Dock;
    sim::SimDockSession Session{Dock};
    sim::SimQuilant Quilant;
    sim::SimSessionCycle Cycle{Session, Quilant, 4010001};
    QList<QByteArray> Control;
};

TEST_F(SessionCycleTest, ReleasedInstrumentIsTakenOutAndTheNextOneArrives)
{
    Cycle.Start(10);
    ASSERT_TRUE(WaitFor("EVT1", 1));
    EXPECT_EQ(UnitSerial(), 4010001u);
    // The host's session: test, then release.
    Dock.HostControl(QByteArray("TST") + char(0));
    ASSERT_TRUE(platform::PumpUntil([&] { return Session.State() == sim::SimSessionState::Tested; }, 3000));
    Dock.HostControl(QByteArray("TST") + char(1));
    ASSERT_TRUE(WaitFor("EVT5", 1));
    ASSERT_TRUE(WaitFor("EVT1", 2));
    EXPECT_EQ(UnitSerial(), 4010002u);
    EXPECT_EQ(Cycle.Cycles(), 2);
    EXPECT_EQ(Cycle.CurrentSerial(), 4010002u);
    Cycle.Stop();
    platform::PumpFor(50);
    EXPECT_EQ(Control.count("EVT4"), 2);
}

TEST_F(SessionCycleTest, NoArrivalWhileNotReady)
{
    bool ready = false;
    Cycle.Ready = [&] { return ready; };
    Cycle.Start(10);
    platform::PumpFor(60);
    EXPECT_TRUE(Control.isEmpty());
    EXPECT_EQ(Cycle.Cycles(), 0);
    ready = true;
    ASSERT_TRUE(WaitFor("EVT1", 1));
    EXPECT_EQ(Cycle.Cycles(), 1);
    EXPECT_EQ(UnitSerial(), 4010001u);
    Cycle.Stop();
}

TEST_F(SessionCycleTest, InstrumentNeverReleasedIsTakenOutAfterTheLimit)
{
    Cycle.SessionLimitMs = 30;
    Cycle.Start(10);
    ASSERT_TRUE(WaitFor("EVT5", 2));
    // Each removal of a linked instrument reports the lost link first.
    const int first = int(Control.indexOf("EVT5"));
    ASSERT_GT(first, 0);
    EXPECT_EQ(Control[first - 1], "EVT2");
    EXPECT_GE(Cycle.Cycles(), 2);
    Cycle.Stop();
}

// With FillLogs each instrument arrives with logs of its own (the one before
// had its logs cleared by the host): events, and two sessions of its serial
// whose times lie before the arrival, the later listed first.
TEST_F(SessionCycleTest, EachInstrumentArrivesWithLogsOfItsOwn)
{
    Cycle.FillLogs = true;
    Cycle.Start(10);
    ASSERT_TRUE(WaitFor("EVT1", 1));
    const sim::SimInstrumentLogs& logs = Quilant.Logs;
    ASSERT_EQ(logs.Events().size(), 3u);
    ASSERT_EQ(Quilant.Logs.Sessions().size(), 2u);
    const auto& later = Quilant.Logs.Sessions()[0].Header;
    const auto& earlier = Quilant.Logs.Sessions()[1].Header;
    EXPECT_EQ(later.Serial, 4010001u);
    EXPECT_EQ(Quilant.Logs.Sessions()[0].Records.size(), 30u);
    EXPECT_LT(earlier.StopTime, later.StartTime);
    EXPECT_LT(later.StartTime, later.StopTime);
    EXPECT_EQ(later.SensorCode, uint8_t(Quilant.UnitPage[34]));

    Quilant.Logs.SetEvents({});
    Quilant.Logs.Sessions().clear();
    Dock.HostControl(QByteArray("TST") + char(0));
    ASSERT_TRUE(platform::PumpUntil([&] { return Session.State() == sim::SimSessionState::Tested; }, 3000));
    Dock.HostControl(QByteArray("TST") + char(1));
    ASSERT_TRUE(WaitFor("EVT1", 2));
    EXPECT_EQ(Quilant.Logs.Events().size(), 3u);
    ASSERT_EQ(Quilant.Logs.Sessions().size(), 2u);
    EXPECT_EQ(Quilant.Logs.Sessions()[1].Header.Serial, 4010002u);
    Cycle.Stop();
}

}  // namespace
