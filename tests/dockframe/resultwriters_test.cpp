// The values the row writers derive without the database: system codes,
// users, the two bump-only rules and instrument times.

#include "dockframe/ResultWriters.h"
#include "links/DeviceTime.h"

#include <gtest/gtest.h>

using namespace resultrows;

namespace {

struct SystemCodeCase {
    QString Description;
    bool TrimFirst;
    QString Expected;
};

TEST(ResultRowValues, SystemCode)
{
    const QString sixty = QString(60, QLatin1Char('d'));
    const QString padded = QStringLiteral("   ") + QString(44, QLatin1Char('x'));
    const SystemCodeCase cases[] = {
        {"", true, "QN Radadad Dock 00042"},
        {"   ", false, "QN Radadad Dock 00042"},
        {"Shop dock", true, "Shop dock 00042"},
        {sixty, true, QString(44, QLatin1Char('d')) + " 00042"},
        {sixty, false, QString(44, QLatin1Char('d')) + " 00042"},
        // Trimmed first, the 44 characters start after the blanks; taken
        // first, three of them are blanks that the trim removes.
        {padded, true, QString(44, QLatin1Char('x')) + " 00042"},
        {padded, false, QString(41, QLatin1Char('x')) + " 00042"},
        {" Bay 2 ", false, "Bay 2 00042"},
    };
    for (const SystemCodeCase& c : cases)
        EXPECT_EQ(SystemCode(c.Description, 42, c.TrimFirst), c.Expected) << c.Description.toStdString();
}

TEST(ResultRowValues, UsersOfCalibrationAndSensorRows)
{
    EXPECT_EQ(CalibrationUserID("", LiveSession), "Quilant Norvale");
    EXPECT_EQ(CalibrationUserID("  ", DockMemory), "Quilant Norvale(Standalone)");
    EXPECT_EQ(CalibrationUserID(" Bay 2 ", LiveSession), "Bay 2");
    EXPECT_EQ(CalibrationUserID(" Bay 2 ", DockMemory), "(Standalone) Bay 2");
    const QString long60 = QString(60, QLatin1Char('u'));
    EXPECT_EQ(CalibrationUserID(long60, LiveSession), QString(50, QLatin1Char('u')));
    EXPECT_EQ(CalibrationUserID(long60, DockMemory), "(Standalone) " + QString(37, QLatin1Char('u')));
    EXPECT_EQ(SensorUserID(" "), "Quilant Norvale");
    EXPECT_EQ(SensorUserID(" Bay 2 "), " Bay 2 ");  // as it is
    EXPECT_EQ(SensorUserID(long60), QString(50, QLatin1Char('u')));
}

struct BumpCase {
    uint8_t PassFail;
    bool O2BumpOption;
    uint8_t SensorCode;
    bool Calibration;  // calibration row
    bool Sensor;       // sensor row
};

TEST(ResultRowValues, BumpTestOnlyRules)
{
    constexpr uint8_t bump = 1 << docktest::PassFailBumpIndex;
    constexpr uint8_t spanPassed = 1 << docktest::PassFailSpannedAndPassedIndex;
    constexpr uint8_t spanFailed = 1 << docktest::PassFailSpannedAndFailedIndex;
    const BumpCase cases[] = {
        {bump, true, 2, true, true},
        {bump, false, 2, false, true},  // the calibration row asks for the dock option for every gas
        {bump, true, 0, true, true},
        {bump, false, 0, false, false},
        {bump | spanPassed, true, 2, false, false},
        {bump | spanFailed, true, 2, false, false},
        {0, true, 2, false, false},
    };
    for (const BumpCase& c : cases) {
        TDockTestRecord r;
        r.PassFail = c.PassFail;
        TDockConfigRecord d;
        d.SetOptionBit(dockconfig::Enable_O2BumpIndex, c.O2BumpOption);
        SCOPED_TRACE(testing::Message() << int(c.PassFail) << " " << c.O2BumpOption << " " << int(c.SensorCode));
        EXPECT_EQ(CalibrationBumpTestOnly(r, d), c.Calibration);
        EXPECT_EQ(SensorBumpTestOnly(r, d, c.SensorCode), c.Sensor);
    }
}

TEST(ResultRowValues, InstrumentTimes)
{
    TSessionSnapshot s;
    s.InstrumentTypeCode = 9;
    // 2024-03-31 02:30:00: a wall-clock time the PC's zone skips.
    const uint32_t packed = (34u << 26) | (3u << 22) | (31u << 17) | (2u * 3600 + 30 * 60);
    QString error;
    EXPECT_EQ(InstrumentTime(s, packed, &error), DeviceWallClock(QDate(2024, 3, 31), QTime(2, 30)));
    EXPECT_TRUE(error.isEmpty());
    // 31 February cannot be: the fallback date and the conversion text.
    const uint32_t impossible = (34u << 26) | (2u << 22) | (31u << 17);
    const QDateTime fallback = InstrumentTime(s, impossible, &error);
    EXPECT_EQ(fallback, quilantpage::PackedTimeFallback());
    EXPECT_TRUE(error.startsWith("Error converting date time in FromQuilantTime")) << error.toStdString();
    // The disposable instrument counts seconds from its power-on.
    s.InstrumentTypeCode = 10;
    s.FerrindPowerOnDate = QDateTime(QDate(2024, 1, 2), QTime(8, 0));
    EXPECT_EQ(InstrumentTime(s, 3600), DeviceWallClock(QDate(2024, 1, 2), QTime(9, 0)));
}

}  // namespace
