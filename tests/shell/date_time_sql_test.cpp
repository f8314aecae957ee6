/*
 * Checks that DateTimeToSQLStr gives the same text whatever the default locale is. Exact midnight
 * is written as the date alone, any other time as date and time, and milliseconds are dropped. A
 * second test covers device wall-clock times on both daylight-saving nights of a zone. Those times
 * are built directly with DeviceWallClock and also decoded from a packed record time. The text
 * must be the time as the device wrote it, not shifted by the zone.
 */
#include "links/DeviceTime.h"
#include "links/PackedTime.h"
#include "shell/DateTimeToSQLStr.h"
#include "support/ScopedTimeZone.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct SqlDateCase {
    QDateTime DateTime;
    QString Expected;
};

class DateTimeToSQLStrCase : public ::testing::TestWithParam<SqlDateCase> {};

// Arabic and Persian write other digits and Finnish uses "." between hours and minutes, so a
// locale-dependent format would show up as a different text here.
const QLocale Locales[] = {
    QLocale::c(),
    QLocale(QLocale::Swedish, QLocale::Sweden),
    QLocale(QLocale::English, QLocale::UnitedStates),
    QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::Arabic, QLocale::Egypt),  // other digits
    QLocale(QLocale::Persian, QLocale::Iran),
    QLocale(QLocale::Finnish, QLocale::Finland),  // "." as time separator
};

TEST_P(DateTimeToSQLStrCase, SameTextInEveryLocale)
{
    // A default-constructed QLocale copies the current default, so it can be restored after the
    // loop. Without that, later tests would run in the last locale of the list.
    const QLocale previous;
    for (const QLocale& locale : Locales) {
        QLocale::setDefault(locale);
        EXPECT_EQ(DateTimeToSQLStr(GetParam().DateTime), GetParam().Expected) << locale.name().toStdString();
    }
    QLocale::setDefault(previous);
}

QDateTime At(int Y, int Mo, int D, int H, int Mi, int S, int Ms = 0)
{
    return QDateTime(QDate(Y, Mo, D), QTime(H, Mi, S, Ms));
}

// 00:00:00.001 and 00:00:00.500 keep the time part, so only an exact midnight becomes date-only.
// 23:59:59.999 stays at 59 seconds, so milliseconds are cut off, not rounded up to the next day.
INSTANTIATE_TEST_SUITE_P(
    Times, DateTimeToSQLStrCase,
    ::testing::Values(SqlDateCase{At(2010, 3, 3, 14, 5, 9), "2010-03-03 14:05:09"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0), "2010-03-03"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0, 500), "2010-03-03 00:00:00"},
                      SqlDateCase{At(2010, 3, 3, 0, 0, 0, 1), "2010-03-03 00:00:00"},
                      SqlDateCase{At(1999, 12, 31, 23, 59, 59, 999), "1999-12-31 23:59:59"},
                      SqlDateCase{At(2024, 2, 29, 9, 0, 0), "2024-02-29 09:00:00"},
                      SqlDateCase{At(2024, 2, 29, 12, 0, 0), "2024-02-29 12:00:00"}));

// A device time is stored as the device wrote it, in a zone with daylight
// saving too: on the night the zone skips 02:00-03:00 and on the night it
// lives through 02:00-03:00 twice.
TEST(DateTimeToSQLStrOfDeviceTimes, WrittenAsTheDeviceWroteThemOnBothTransitionNights)
{
    testing_support::ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        QDate Date;
        QTime Time;
        const char* Expected;
    };
    // The third case is at an hour that occurs twice, and the last is midnight, which still gives
    // the date alone on a transition night.
    const Case cases[] = {
        {QDate(2023, 3, 26), QTime(2, 30, 0), "2023-03-26 02:30:00"},
        {QDate(2023, 3, 26), QTime(2, 0, 0), "2023-03-26 02:00:00"},
        {QDate(2023, 10, 29), QTime(2, 30, 0), "2023-10-29 02:30:00"},
        {QDate(2023, 10, 29), QTime(0, 0, 0), "2023-10-29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(DateTimeToSQLStr(DeviceWallClock(c.Date, c.Time)), c.Expected);
        // The same through the packed time of a record.
        const uint32_t packed = uint32_t(c.Date.year() - 1990) << 26 | uint32_t(c.Date.month()) << 22 |
                                uint32_t(c.Date.day()) << 17 | uint32_t(c.Time.msecsSinceStartOfDay() / 1000);
        // The packed value built above holds years since 1990 from bit 26, the month from bit 22,
        // the day from bit 17 and seconds of the day in the low 17 bits. For example, 2023-10-29
        // 02:30:00 is 33<<26 | 10<<22 | 29<<17 | 9000, and 86399 seconds still fits below 2^17.
        const auto decoded = packedtime::DecodePackedTime(packed);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(DateTimeToSQLStr(*decoded), c.Expected);
    }
    // The PC's own local times keep their text as before.
    EXPECT_EQ(DateTimeToSQLStr(QDateTime(QDate(2023, 10, 29), QTime(2, 30, 0))), "2023-10-29 02:30:00");
}

}  // namespace
