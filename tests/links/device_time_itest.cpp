// A device time set in the spring-forward gap of the PC's zone goes to the
// simulated dock and comes back as written: the dock clock and a test record.

#include "SimDockFixture.h"
#include "links/DeviceTime.h"
#include "support/ScopedTimeZone.h"

using dock_testing::SimDockTest;

namespace {

TEST_F(SimDockTest, DockClockAndTestRecordKeepATimeOfTheSpringGap)
{
    testing_support::ScopedTimeZone berlin("Europe/Berlin");
    const QDateTime gap = DeviceWallClock(QDate(2023, 3, 26), QTime(2, 30, 0));

    ASSERT_TRUE(Dock->SetClock(gap));
    EXPECT_EQ(Sim().Commands().last(),
              QByteArray("STC") + char(0) + char(30) + char(2) + char(26) + char(3) + char(0) + char(23));
    Dock->SetDateTime(QDateTime());
    ASSERT_TRUE(Dock->ReadClock());
    ASSERT_TRUE(Dock->DateTime().isValid());
    EXPECT_EQ(Dock->DateTime().date(), gap.date());
    EXPECT_LE(gap.secsTo(Dock->DateTime()), 2);  // the dock's clock runs on from 02:30:00
    EXPECT_GE(gap.secsTo(Dock->DateTime()), 0);

    // A test record stamped in the autumn hour that the PC lives twice.
    QByteArray rec = sim::SimNorvaleDock::DefaultTestRecord();
    const uint32_t packed = (33u << 26) | (10u << 22) | (29u << 17) | (2u * 3600 + 30 * 60);
    for (int k = 0; k < 4; ++k)
        rec[4 + k] = char(packed >> (8 * (3 - k)));
    Sim().TestRecord = rec;
    ASSERT_TRUE(Dock->ReadTestResult());
    EXPECT_EQ(Dock->TestRecordDateTime(), DeviceWallClock(QDate(2023, 10, 29), QTime(2, 30, 0)));
}

}  // namespace
