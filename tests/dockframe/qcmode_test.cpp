// The QC rules as tables: the fresh-air goal and when a reading meets it,
// the bump range by sensor, and the seconds left to a deadline.

#include "dockframe/QCMode.h"

#include <gtest/gtest.h>

namespace {

TEST(QCRules, FreshAirGoal)
{
    EXPECT_EQ(TQCMode::FreshAirGoal(true, 1000), 207);  // O2: 20.7 %, whatever the gas value
    EXPECT_EQ(TQCMode::FreshAirGoal(false, 250), 12);   // 25.0 ppm needs 1.2 ppm or less
    EXPECT_EQ(TQCMode::FreshAirGoal(false, 1000), 50);
    EXPECT_EQ(TQCMode::FreshAirGoal(false, 19), 0);

    struct Row {
        bool O2;
        int Reading;
        bool Met;
    };
    const Row rows[] = {{true, 206, false}, {true, 207, true}, {true, 209, true},
                        {false, 11, true},  {false, 12, true}, {false, 13, false}};
    for (const Row& r : rows)
        EXPECT_EQ(TQCMode::FreshAirMet(r.O2, r.Reading, TQCMode::FreshAirGoal(r.O2, 250)), r.Met)
            << r.O2 << " " << r.Reading;
}

TEST(QCRules, BumpRangeBySensor)
{
    struct Row {
        uint8_t Code;
        int GasValue;
        int DockO2;
        int Lower;
        int Upper;
    };
    const Row rows[] = {
        {5, 100, 0, 90, 120},    // Cl2: -d .. +2d
        {1, 100, 0, 90, 110},    // CO: +-d
        {6, 100, 0, 90, 110},    // ClO2
        {1, 255, 0, 230, 280},   // d = 25
        {0, 1000, 180, 170, 190},  // O2: the dock's O2 cal gas +- 1.0 %
        {0, 0, 209, 199, 219},
    };
    for (const Row& r : rows) {
        const TQCMode::TRange range = TQCMode::BumpRange(r.Code, r.GasValue, r.DockO2);
        EXPECT_EQ(range.Lower, r.Lower) << int(r.Code);
        EXPECT_EQ(range.Upper, r.Upper) << int(r.Code);
    }
    const TQCMode::TRange cl2 = TQCMode::BumpRange(5, 100, 0);
    EXPECT_FALSE(cl2.Contains(89));
    EXPECT_TRUE(cl2.Contains(90));
    EXPECT_TRUE(cl2.Contains(120));
    EXPECT_FALSE(cl2.Contains(121));
    const TQCMode::TRange co = TQCMode::BumpRange(1, 100, 0);
    EXPECT_TRUE(co.Contains(110));
    EXPECT_FALSE(co.Contains(111));
}

TEST(QCRules, SecondsLeftTruncateTowardZero)
{
    const QDateTime now(QDate(2020, 3, 29), QTime(1, 59, 0), Qt::UTC);
    struct Row {
        qint64 DeadlineMs;  // from now
        int SecondMs;
        int Left;
    };
    const Row rows[] = {{60000, 1000, 60}, {59500, 1000, 59}, {999, 1000, 0}, {0, 1000, 0},
                        {-999, 1000, 0},   {-1000, 1000, -1}, {-5500, 1000, -5}, {100, 20, 5}};
    for (const Row& r : rows)
        EXPECT_EQ(TQCMode::SignedSecondsLeft(now, now.addMSecs(r.DeadlineMs), r.SecondMs), r.Left) << r.DeadlineMs;
    // A deadline across a change of the clocks counts real time.
    const QDateTime local(QDate(2020, 3, 29), QTime(1, 59, 0), Qt::LocalTime);
    EXPECT_EQ(TQCMode::SignedSecondsLeft(local, local.addSecs(120), 1000), 120);
}

}  // namespace
