// The values and the report text of a test record that a dock kept in its
// memory, over record fixtures: every line in order, the bump lines by sensor
// and the dock's O2 bump option, the 16-bit range arithmetic, the power lines
// by instrument type.

#include "dockframe/DockMemoryReport.h"

#include "RecordFixtures.h"

#include <gtest/gtest.h>

void PrintTo(const QString& Text, std::ostream* Os) { *Os << '"' << Text.toStdString() << '"'; }

namespace {

namespace pf = record_fixtures::pf;

// A CO instrument whose bump passed, on a dock with 100.0 ppm CO in slot 2.
TStoredRecordReportInputs CoBumpPass()
{
    TStoredRecordReportInputs in;
    in.Record = record_fixtures::CoBumpPassRecord();
    in.TestDate = QDateTime(QDate(2009, 5, 17), QTime(12, 34, 56), Qt::UTC);
    in.Config.GasCode = {2, 1, 255, 255, 255, 255};
    in.Config.CalConcentration = {250, 1000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    in.Config.BumpHigh = 120;
    in.Config.BumpLow = 90;
    in.DockSerial = 10001;
    in.DockFirmwareText = QStringLiteral("6.10");
    in.LongVersion = QStringLiteral("6.63.0.0");
    in.FormatSettings = QLocale::c();
    return in;
}

// The disposable O2 record that failed, on a dock with 20.9 % O2.
TStoredRecordReportInputs DisposableO2Fail(bool O2Bump)
{
    TStoredRecordReportInputs in = CoBumpPass();
    in.Record = record_fixtures::DisposableO2FailRecord();
    in.Config.GasCode = {1, 0, 255, 255, 255, 255};
    in.Config.CalConcentration = {1000, 209, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    in.Config.SetOptionBit(dockconfig::Enable_O2BumpIndex, O2Bump);
    return in;
}

const QString Stars(46, QLatin1Char('*'));
// The first lines of every report of these inputs.
const QStringList Head{
    "NOTE: The following Test Record was logged in the Quilant Norvale Dock in Standalone mode.",
    "The logged options for the Quilant set to defaults and may not reflect the settings in the instrument.",
    "*** Testing Details ***",
    "Test Date: 17 May 2009 12:34:56",
    "Quilant Norvale PC: 6.63.0.0",
    "Quilant Norvale Serial #: 10001",
    "Dock Firmware: 6.10",
};

TEST(DockMemoryReport, PassedSingleGasRecordGivesEveryLineInOrder)
{
    const QStringList expected = Head + QStringList{
        "Instrument Type: Quilant",
        "Serial #: 004012345",
        "Instrument Version: 9.5",
        "Sensor Type: CO",
        "Danger Alarm: 200.0 ppm",
        "Warning Alarm: 35.0 ppm",
        "STEL Alarm: 100.0 ppm",
        "TWA Alarm: 25.0 ppm",
        "Battery: 3.9v",
        "Bump Time: 45 secs",
        "Bump Response: 98.0 ppm (Range: 120.0 ppm (120 %) to 90.0 ppm (90 %))",
        "Old Span: 118.0 ppm",
        "Span: 100.0 ppm",
        "Max Possible Span: 250.0 ppm",
        "PassFail Byte: 252",
        "Audio Test:  Passed",
        "Vibrator Test:  Passed",
        "Visual Test:  Passed",
        "Bump Test:  Passed",
        "Zero Cal(Fresh Air):  Passed",
        "Span Cal:  Not Performed",
        "Test Result:  Pass",
        Stars,
    };
    EXPECT_EQ(BuildStoredRecordReport(CoBumpPass()), expected);
}

TEST(DockMemoryReport, FailedDisposableO2RecordWithoutO2BumpHasNoBumpOrSpanLines)
{
    const QStringList expected = Head + QStringList{
        "Instrument Type: Ferrind",
        "Serial #: 00777",
        "Instrument Version: 9.12",
        "Sensor Type: O2",
        "Danger Alarm: 23.0 %",
        "Warning Alarm: 19.5 %",
        "Months: 11",
        "Days: 12",
        "Old Span: 20.9 %",
        "Span: 20.9 %",
        "Max Possible Span: 30.0 %",
        "PassFail Byte: 88",
        "Audio Test:  Passed",
        "Vibrator Test:  FAILED",
        "Visual Test:  Passed",
        "Bump Test:  DISABLED",
        "Zero Cal(Fresh Air):  FAILED",
        "Test Result:  FAILURE",
        Stars,
    };
    EXPECT_EQ(BuildStoredRecordReport(DisposableO2Fail(false)), expected);
}

TEST(DockMemoryReport, O2WithTheDocksO2BumpHasBumpLinesAroundItsCalGas)
{
    const QStringList lines = BuildStoredRecordReport(DisposableO2Fail(true));
    const int at = int(lines.indexOf("Days: 12"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines.mid(at + 1, 2), (QStringList{"Bump Time: 45 secs",
                                                 "Bump Response: 20.5 % (Range: 22.9 % (102 %) to 19.9 % (99 %))"}));
    EXPECT_TRUE(lines.contains("Bump Test:  Passed"));
    EXPECT_TRUE(lines.contains("Span Cal:  Not Performed"));
}

TEST(DockMemoryReport, SpanLineBySpanBits)
{
    struct Case {
        uint8_t Bits;
        const char* Line;
    };
    for (const Case& c : {Case{pf::SpanPass, "Span Cal:  Passed"}, Case{pf::SpanFail, "Span Cal:  Performed and FAILED"},
                          Case{pf::SpanPass | pf::SpanFail, "Span Cal:  Passed"}, Case{0, "Span Cal:  Not Performed"}}) {
        SCOPED_TRACE(c.Line);
        TStoredRecordReportInputs in = CoBumpPass();
        in.Record.PassFail = c.Bits;
        const QStringList lines = BuildStoredRecordReport(in);
        EXPECT_EQ(lines.filter("Span Cal:"), QStringList{c.Line});
        EXPECT_TRUE(lines.contains("Bump Test:  FAILED"));
        EXPECT_TRUE(lines.contains("Test Result:  FAILURE"));
    }
}

TEST(DockMemoryReport, BumpRangeIsSixteenBitIntegerArithmetic)
{
    struct Case {
        uint16_t CalGas;
        uint8_t High, Low;
        const char* Line;
    };
    const Case cases[] = {
        // 999 x 120 / 100 = 1198 (integer division), 999 x 90 / 100 = 899.
        {999, 120, 90, "Bump Response: 98.0 ppm (Range: 119.8 ppm (120 %) to 89.9 ppm (90 %))"},
        // 30000 x 150 / 100 = 45000 does not fit: it reads as 45000 - 65536.
        {30000, 150, 50, "Bump Response: 98.0 ppm (Range: -2053.6 ppm (150 %) to 1500.0 ppm (50 %))"},
        // No slot holds the record's gas: the range is 0 to 0.
        {0, 120, 90, "Bump Response: 98.0 ppm (Range: 0.0 ppm (120 %) to 0.0 ppm (90 %))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        TStoredRecordReportInputs in = CoBumpPass();
        in.Config.BumpHigh = c.High;
        in.Config.BumpLow = c.Low;
        if (c.CalGas == 0)
            in.Config.GasCode = {2, 255, 255, 255, 255, 255};
        else
            in.Config.CalConcentration[1] = c.CalGas;
        EXPECT_EQ(BuildStoredRecordReport(in).filter("Bump Response"), QStringList{c.Line});
    }
}

TEST(DockMemoryReport, BatteryHasAPointInEveryLocaleAndTheDateFollowsTheSettings)
{
    TStoredRecordReportInputs in = CoBumpPass();
    in.FormatSettings = QLocale(QLocale::German, QLocale::Germany);
    in.Record.BatteryOrLifetime = 42;
    const QStringList lines = BuildStoredRecordReport(in);
    EXPECT_TRUE(lines.contains("Battery: 4.2v"));
    EXPECT_TRUE(lines.contains("Test Date: 17.05.09 12:34:56"));
}

TEST(DockMemoryReport, ValuesDerivedFromTheRecord)
{
    struct Case {
        uint8_t Type;
        uint16_t Firmware;
        uint32_t Serial;
        const char *Code, *Model, *SerialText;
        int ResultsModel;
        bool GX;
    };
    const Case cases[] = {
        {9, 95, 4012345, "QN", "Quilant", "004012345", 9, false},
        {10, 900, 777, "FD", "Ferrind", "00777", 10, false},
        {9, 901, 99999, "QN", "Quilant", "99999", 9, true},
        {7, 1000, 100000, "FD", "Unknown", "000100000", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Model);
        TDockTestRecord r;
        r.InstrumentType = c.Type;
        r.FirmwareVersion = c.Firmware;
        r.SerialNumber = c.Serial;
        r.SensorCode = 2;
        r.PassFail = pf::Global;
        const TStoredRecordValues v = DeriveStoredRecordValues(r);
        EXPECT_EQ(v.TypeCode, c.Code);
        EXPECT_EQ(v.ModelText, c.Model);
        EXPECT_EQ(v.SerialText, c.SerialText);
        EXPECT_EQ(v.Model, c.ResultsModel);
        EXPECT_EQ(v.GX, c.GX);
        EXPECT_EQ(v.SensorCode, 2);
        EXPECT_TRUE(v.Passed);
    }
    EXPECT_EQ(DockFirmwareVersionText(610), "6.10");
    EXPECT_EQ(DockFirmwareVersionText(605), "6.05");
    EXPECT_EQ(DockFirmwareVersionText(1200), "12.00");
}

}  // namespace
