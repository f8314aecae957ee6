// The report of a finished dock test over record fixtures: the memo lines in
// order, the lamp changes, the certificate decision and texts, the fault sound.

#include "dockframe/TestResultReport.h"

#include "RecordFixtures.h"

#include <gtest/gtest.h>

namespace {

using L = TResultLamp;
using A = TLampAction;
namespace pf = record_fixtures::pf;

// A CO instrument whose bump passed on a dock with 100.0 ppm CO in slot 1.
TTestResultInputs CoBumpPass()
{
    TTestResultInputs in;
    in.Record = record_fixtures::CoBumpPassRecord();
    in.TestDate = QDateTime(QDate(2009, 5, 17), QTime(12, 34, 56));
    in.Config.GasCode = {1, 255, 255, 255, 255, 255};
    in.Config.CalConcentration = {1000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    in.Config.BumpHigh = 120;
    in.Config.BumpLow = 90;
    in.Config.AudioMinimum = 90;
    in.Config.AudioSpan = 5;
    in.SerialText = QStringLiteral("004012345");
    in.DockSerialText = QStringLiteral("10001");
    in.DockFirmwareText = QStringLiteral("6.10");
    in.SensorCode = 1;
    in.DockO2CalGasValue = 209;
    in.AudioPeakDB = 96;
    in.AudioLowDB = 61;
    in.LongVersion = QStringLiteral("6.63.0");
    in.Options.FormatSettings = QLocale::c();
    return in;
}

// An O2 instrument on a dock with 20.9 % O2.
TTestResultInputs O2Test(bool O2Bump, uint8_t PassFail)
{
    TTestResultInputs in = CoBumpPass();
    in.Record.SensorCode = 0;
    in.SensorCode = 0;
    in.Record.PassFail = PassFail;
    in.Record.BumpResponse = 205;
    in.Record.AlarmLevel1 = 195;
    in.Record.AlarmLevel2 = 230;
    in.Config.GasCode = {0, 255, 255, 255, 255, 255};
    in.Config.CalConcentration = {209, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    in.Config.SetOptionBit(dockconfig::Enable_O2BumpIndex, O2Bump);
    return in;
}

std::vector<TLampChange> LampsOf(const TTestResultReport& R, L Lamp)
{
    std::vector<TLampChange> out;
    for (const auto& c : R.Lamps)
        if (c.Lamp == Lamp)
            out.push_back(c);
    return out;
}

QStringList LinesStarting(const TTestResultReport& R, const QString& Prefix)
{
    QStringList out;
    for (const QString& l : R.Lines)
        if (l.startsWith(Prefix))
            out << l;
    return out;
}

TEST(TestResultReport, BumpPassOfACOInstrumentLineByLine)
{
    const TTestResultReport r = BuildTestResultReport(CoBumpPass());
    const QStringList expected{
        "*** Testing Details ***",
        "Test Date: 17 May 2009 12:34:56",
        "Quilant Norvale PC: 6.63.0",
        "Quilant Norvale Serial #: 10001",
        "Dock Firmware: 6.10",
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
        "SQF: 12",
        "Audio Test Background Noise Peak:  96 dBAs",
        "Audio Test Background Noise Min:   61 dBAs",
        "Audio Test Parameters:   Peak: >90 dBAs   Peak Change From Min: >5 dBAs",
        "Audio Test:  Passed",
        "Vibrator Test:  Passed",
        "Visual Test:  Passed",
        "Bump Test:  Passed",
        "Zero Cal(Fresh Air):  Passed",
        "Span Cal:  Not Performed",
        "Test Result:  Pass",
        "**********************************************",
    };
    EXPECT_EQ(r.Lines, expected);
    const std::vector<TLampChange> lamps{
        {L::AudioTest, A::Successful, {}, {}},  {L::VibratorTest, A::Successful, {}, {}},
        {L::VisualTest, A::Successful, {}, {}}, {L::BumpTest, A::Successful, {}, {}},
        {L::ZeroCalTest, A::Successful, {}, {}}, {L::CalComplete, A::On, {}, {}},
        {L::CalCompleteTwin, A::On, {}, {}},
    };
    EXPECT_EQ(r.Lamps, lamps);
    EXPECT_TRUE(r.Passed);
    EXPECT_FALSE(r.PlayFaultSound);
    EXPECT_FALSE(r.CertificateKind);  // neither certificate option is set
    EXPECT_EQ(r.TestSensorCode, 1);

    const TCertificateFields& c = r.Certificate;
    EXPECT_EQ(c.CalibratedBy, "Quilant Norvale");
    EXPECT_EQ(c.DateOfCalibration, "17 May 2009 12:34:56");
    EXPECT_EQ(c.InstrumentModel, "Quilant");
    EXPECT_EQ(c.SerialNumber, "004012345");
    EXPECT_EQ(c.SensorSerial1, "004012345");
    EXPECT_EQ(c.SensorName1, "CO");
    EXPECT_EQ(c.SensorCalFrom1, "118.0 ppm");
    EXPECT_EQ(c.CalibratedTo1, "100.0 ppm");
    EXPECT_EQ(c.SpanReserve1, "250.0 ppm");
}

TEST(TestResultReport, FailedTestLightsTheFaultLampsAndPlaysTheSound)
{
    TTestResultInputs in = CoBumpPass();
    in.Record.PassFail = pf::Zero | pf::Visual | pf::Vibrator | pf::Audio;  // bump failed, no span
    in.Options.PrintBumpCertificate = TextFlagTrue;
    in.Options.PrintCalCertificate = TextFlagTrue;
    const TTestResultReport r = BuildTestResultReport(in);
    EXPECT_FALSE(r.Passed);
    EXPECT_TRUE(r.PlayFaultSound);
    EXPECT_FALSE(r.CertificateKind);
    EXPECT_EQ(LinesStarting(r, "Test Result"), QStringList{"Test Result:  FAILURE"});
    EXPECT_EQ(LinesStarting(r, "Bump Test"), QStringList{"Bump Test:  FAILED"});
    // A failed bump of a toxic sensor only resets its lamp to lime.
    EXPECT_EQ(LampsOf(r, L::BumpTest), (std::vector<TLampChange>{{L::BumpTest, A::Reset, LampLime, {}}}));
    const std::vector<TLampChange> tail(r.Lamps.end() - 2, r.Lamps.end());
    EXPECT_EQ(tail, (std::vector<TLampChange>{{L::Faulted, A::Fault, {}, "Test Result:  FAILURE"},
                                              {L::FaultedTwin, A::Fault, {}, "Test Result:  FAILURE"}}));
    EXPECT_EQ(r.Lines.last(), ReportClosingLine);
    EXPECT_EQ(r.Lines.last().size(), 46);
}

TEST(TestResultReport, VibratorFourCases)
{
    struct Case {
        bool Bit, Installed;
        const char* Line;
        TLampChange Lamp;
    };
    const Case cases[] = {
        {true, true, "Vibrator Test:  Passed", {L::VibratorTest, A::Successful, {}, {}}},
        {true, false, "Vibrator Test:  Not Installed", {L::VibratorTest, A::Reset, LampLime, {}}},
        {false, true, "Vibrator Test:  FAILED", {L::VibratorTest, A::Fault, {}, {}}},
        {false, false, "Vibrator Test:  Not Installed", {L::VibratorTest, A::Reset, LampLime, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        TTestResultInputs in = CoBumpPass();
        in.Record.PassFail = c.Bit ? (in.Record.PassFail | pf::Vibrator) : (in.Record.PassFail & ~pf::Vibrator);
        in.Record.Flags = c.Installed ? 0x80 : 0x00;
        const TTestResultReport r = BuildTestResultReport(in);
        EXPECT_EQ(LinesStarting(r, "Vibrator"), QStringList{QString::fromLatin1(c.Line)});
        EXPECT_EQ(LampsOf(r, L::VibratorTest), std::vector<TLampChange>{c.Lamp});
    }
}

TEST(TestResultReport, SingleTestLinesAndLamps)
{
    struct Case {
        uint8_t Bit;
        const char* Prefix;
        const char* Passed;
        const char* Failed;
        L Lamp;
    };
    const Case cases[] = {
        {pf::Audio, "Audio Test:", "Audio Test:  Passed", "Audio Test:  FAILED", L::AudioTest},
        {pf::Visual, "Visual Test:", "Visual Test:  Passed", "Visual Test:  FAILED", L::VisualTest},
        {pf::Zero, "Zero Cal", "Zero Cal(Fresh Air):  Passed", "Zero Cal(Fresh Air):  FAILED", L::ZeroCalTest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Prefix);
        TTestResultInputs in = CoBumpPass();
        auto r = BuildTestResultReport(in);
        EXPECT_EQ(LinesStarting(r, c.Prefix), QStringList{c.Passed});
        EXPECT_EQ(LampsOf(r, c.Lamp), (std::vector<TLampChange>{{c.Lamp, A::Successful, {}, {}}}));
        in.Record.PassFail &= uint8_t(~c.Bit);
        r = BuildTestResultReport(in);
        EXPECT_EQ(LinesStarting(r, c.Prefix), QStringList{c.Failed});
        EXPECT_EQ(LampsOf(r, c.Lamp), (std::vector<TLampChange>{{c.Lamp, A::Fault, {}, {}}}));
    }
}

TEST(TestResultReport, SpanLines)
{
    struct Case {
        uint8_t Bits;
        const char* Line;
        std::vector<TLampChange> Lamps;
    };
    const Case cases[] = {
        {pf::SpanPass, "Span Cal:  Passed", {{L::SpanCalTest, A::Successful, {}, {}}}},
        {pf::SpanPass | pf::SpanFail, "Span Cal:  Passed", {{L::SpanCalTest, A::Successful, {}, {}}}},
        {pf::SpanFail, "Span Cal:  Performed and FAILED", {{L::SpanCalTest, A::Fault, {}, {}}}},
        {0, "Span Cal:  Not Performed", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        TTestResultInputs in = CoBumpPass();
        in.Record.PassFail = uint8_t(pf::Global | c.Bits);
        const TTestResultReport r = BuildTestResultReport(in);
        EXPECT_EQ(LinesStarting(r, "Span Cal"), QStringList{c.Line});
        EXPECT_EQ(LampsOf(r, L::SpanCalTest), c.Lamps);
    }
}

TEST(TestResultReport, BumpRangeUsesSixteenBitArithmetic)
{
    struct Case {
        uint16_t Concentration;
        uint8_t High, Low;
        const char* Line;
    };
    const Case cases[] = {
        {1000, 120, 90, "Bump Response: 98.0 ppm (Range: 120.0 ppm (120 %) to 90.0 ppm (90 %))"},
        {505, 150, 50, "Bump Response: 98.0 ppm (Range: 75.7 ppm (150 %) to 25.2 ppm (50 %))"},
        // 30000 x 120 / 100 = 36000, taken as a signed 16-bit value: -29536.
        {30000, 120, 90, "Bump Response: 98.0 ppm (Range: -2953.6 ppm (120 %) to 2700.0 ppm (90 %))"},
        // 65535 x 255 / 100 = 167114 = 0x28CCA: low 16 bits 0x8CCA = -29494.
        {65535, 255, 0, "Bump Response: 98.0 ppm (Range: -2949.4 ppm (255 %) to 0.0 ppm (0 %))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Concentration);
        TTestResultInputs in = CoBumpPass();
        in.Config.CalConcentration[0] = c.Concentration;
        in.Config.BumpHigh = c.High;
        in.Config.BumpLow = c.Low;
        const TTestResultReport r = BuildTestResultReport(in);
        EXPECT_EQ(LinesStarting(r, "Bump Response"), QStringList{c.Line});
    }

    // No slot for the sensor: the range is 0.
    TTestResultInputs in = CoBumpPass();
    in.Record.SensorCode = 2;
    EXPECT_EQ(LinesStarting(BuildTestResultReport(in), "Bump Response"),
              QStringList{"Bump Response: 98.0 ppm (Range: 0.0 ppm (120 %) to 0.0 ppm (90 %))"});
}

TEST(TestResultReport, OxygenWithTheO2BumpOption)
{
    const TTestResultReport r = BuildTestResultReport(O2Test(true, pf::Bump | pf::Zero | pf::Global));
    EXPECT_EQ(LinesStarting(r, "Bump Response"),
              QStringList{"Bump Response: 20.5 % (Range: 22.9 % (102 %) to 19.9 % (99 %))"});
    EXPECT_EQ(LinesStarting(r, "Danger Alarm"), QStringList{"Danger Alarm: 23.0 %"});
    EXPECT_TRUE(LinesStarting(r, "STEL").isEmpty());
    EXPECT_TRUE(LinesStarting(r, "TWA").isEmpty());
    EXPECT_EQ(LinesStarting(r, "Bump Test"), QStringList{"Bump Test:  Passed"});
    EXPECT_EQ(LinesStarting(r, "Span Cal"), QStringList{"Span Cal:  Not Performed"});

    // A failed O2 bump without a span attempt turns the bump lamp to a fault;
    // after a span attempt it stays reset.
    const TTestResultReport failed = BuildTestResultReport(O2Test(true, pf::Zero));
    EXPECT_EQ(LampsOf(failed, L::BumpTest), (std::vector<TLampChange>{{L::BumpTest, A::Reset, LampLime, {}},
                                                                     {L::BumpTest, A::Fault, {}, {}}}));
    const TTestResultReport spanned = BuildTestResultReport(O2Test(true, pf::Zero | pf::SpanFail));
    EXPECT_EQ(LampsOf(spanned, L::BumpTest), (std::vector<TLampChange>{{L::BumpTest, A::Reset, LampLime, {}}}));

    // A nitrogen span (O2 cal gas 0) gives a range below zero.
    TTestResultInputs n2 = O2Test(true, pf::Global);
    n2.DockO2CalGasValue = 0;
    EXPECT_EQ(LinesStarting(BuildTestResultReport(n2), "Bump Response"),
              QStringList{"Bump Response: 20.5 % (Range: 2.0 % (102 %) to -1.0 % (99 %))"});
}

TEST(TestResultReport, OxygenWithoutO2Bump)
{
    TTestResultInputs in = O2Test(false, pf::Bump | pf::SpanPass | pf::Zero | pf::Visual | pf::Vibrator |
                                             pf::Audio | pf::Global);
    in.Options.PrintCalCertificate = TextFlagTrue;
    in.Options.PrintBumpCertificate = TextFlagTrue;
    const TTestResultReport r = BuildTestResultReport(in);
    EXPECT_TRUE(LinesStarting(r, "Bump Response").isEmpty());
    EXPECT_EQ(LinesStarting(r, "Bump Time"), QStringList{"Bump Time: 45 secs"});
    EXPECT_EQ(LinesStarting(r, "Bump Test"), QStringList{"Bump Test:  DISABLED"});
    EXPECT_TRUE(LinesStarting(r, "Span Cal").isEmpty());
    // Bump lamp reset to lime, then bump and span lamps switched off.
    EXPECT_EQ(LampsOf(r, L::BumpTest), (std::vector<TLampChange>{{L::BumpTest, A::Reset, LampLime, {}},
                                                                 {L::BumpTest, A::Off, {}, {}}}));
    EXPECT_EQ(LampsOf(r, L::SpanCalTest), (std::vector<TLampChange>{{L::SpanCalTest, A::Off, {}, {}}}));
    EXPECT_TRUE(r.Passed);
    EXPECT_FALSE(r.CertificateKind);  // passed, both options set, still none
    EXPECT_EQ(r.TestSensorCode, 0);
}

TEST(TestResultReport, DisposableInstrumentShowsPowerOnDateMonthsAndDays)
{
    TTestResultInputs in = CoBumpPass();
    in.Record.InstrumentType = 10;
    in.Record.BatteryOrLifetime = uint16_t(12 << 8 | 11);  // 11 months, 12 days
    in.FerrindPowerOnDate = QDateTime(QDate(2008, 6, 30), QTime(0, 0));
    const TTestResultReport r = BuildTestResultReport(in);
    EXPECT_TRUE(LinesStarting(r, "Battery").isEmpty());
    EXPECT_EQ(LinesStarting(r, "Instrument Type"), QStringList{"Instrument Type: Ferrind"});
    const int at = int(r.Lines.indexOf("Power On Date: 30 Jun 2008"));
    ASSERT_GT(at, 0);
    EXPECT_EQ(r.Lines.mid(at, 4), (QStringList{"Power On Date: 30 Jun 2008", "Months: 11", "Days: 12",
                                               "Bump Time: 45 secs"}));
    EXPECT_EQ(r.Certificate.InstrumentModel, "Ferrind");
    // Any type other than 9 is reported as the disposable instrument.
    in.Record.InstrumentType = 7;
    EXPECT_EQ(LinesStarting(BuildTestResultReport(in), "Instrument Type"), QStringList{"Instrument Type: Ferrind"});
}

TEST(TestResultReport, CertificateDecision)
{
    struct Case {
        const char* Name;
        bool Cal, Bump;
        uint8_t Bits;
        uint8_t UnitSensor, RecordSensor;
        bool O2Bump;
        std::optional<int> Kind;
    };
    const uint8_t pass = pf::Global | pf::Zero;
    const Case cases[] = {
        {"cal after span", true, true, uint8_t(pass | pf::SpanPass | pf::Bump), 1, 1, false, CalibrationCertificate},
        {"bump when no span", true, true, uint8_t(pass | pf::Bump), 1, 1, false, BumpCertificate},
        {"bump option only", false, true, uint8_t(pass | pf::SpanPass | pf::Bump), 1, 1, false, BumpCertificate},
        {"cal option, no span", true, false, uint8_t(pass | pf::Bump), 1, 1, false, std::nullopt},
        {"no options", false, false, uint8_t(pass | pf::SpanPass | pf::Bump), 1, 1, false, std::nullopt},
        {"failed test", true, true, uint8_t(pf::SpanPass | pf::Bump), 1, 1, false, std::nullopt},
        {"O2 without O2 bump", true, true, uint8_t(pass | pf::SpanPass), 0, 0, false, std::nullopt},
        {"O2 with O2 bump", true, true, uint8_t(pass | pf::SpanPass), 0, 0, true, CalibrationCertificate},
        {"O2 bump certificate", false, true, uint8_t(pass | pf::Bump), 0, 0, true, BumpCertificate},
        // The unit page decides first: a toxic unit page passes even with an O2 record.
        {"unit page not O2", true, true, uint8_t(pass | pf::SpanPass), 1, 0, false, CalibrationCertificate},
        {"lower-case option", false, false, uint8_t(pass | pf::Bump), 1, 1, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestResultInputs in = CoBumpPass();
        in.Options.PrintCalCertificate = c.Cal ? TextFlagTrue : TextFlagFalse;
        in.Options.PrintBumpCertificate = c.Bump ? TextFlagTrue : TextFlagFalse;
        if (QLatin1String(c.Name) == QLatin1String("lower-case option"))
            in.Options.PrintBumpCertificate = QStringLiteral("true");  // only "True" counts
        in.Record.PassFail = c.Bits;
        in.SensorCode = c.UnitSensor;
        in.Record.SensorCode = c.RecordSensor;
        in.Config.SetOptionBit(dockconfig::Enable_O2BumpIndex, c.O2Bump);
        EXPECT_EQ(BuildTestResultReport(in).CertificateKind, c.Kind);
    }
}

TEST(TestResultReport, EdgeValues)
{
    TTestResultInputs in = CoBumpPass();
    in.Record.AlarmLevel2 = 0;
    in.Record.STEL = 0;
    in.Record.SensorCode = 6;  // ClO2: alarms in hundredths, gas values with one decimal
    in.Record.AlarmLevel1 = 150;
    in.Record.GasValue = 155;
    in.Record.BatteryOrLifetime = 0;
    in.Record.FirmwareVersion = 901;
    in.GXMode = true;
    in.AudioPeakDB = -999;
    in.AudioLowDB = -999;
    in.Config.GasCode[1] = 6;
    in.Config.CalConcentration[1] = 200;
    TTestResultReport r = BuildTestResultReport(in);
    EXPECT_EQ(LinesStarting(r, "Danger Alarm"), QStringList{"Danger Alarm: Disabled"});
    EXPECT_EQ(LinesStarting(r, "Warning Alarm"), QStringList{"Warning Alarm: 1.50 ppm"});
    EXPECT_EQ(LinesStarting(r, "STEL Alarm"), QStringList{"STEL Alarm: Disabled"});
    EXPECT_EQ(LinesStarting(r, "Span:"), QStringList{"Span: 1.6 ppm"});
    EXPECT_EQ(LinesStarting(r, "Sensor Type"), QStringList{"Sensor Type: ClO2"});
    EXPECT_EQ(LinesStarting(r, "Battery"), QStringList{"Battery: 0.0v"});
    EXPECT_EQ(LinesStarting(r, "Instrument Version"), QStringList{"Instrument Version: 9.01"});
    EXPECT_EQ(LinesStarting(r, "Bump Response"),
              QStringList{"Bump Response: 9.8 ppm (Range: 2.4 ppm (120 %) to 1.8 ppm (90 %))"});
    EXPECT_EQ(LinesStarting(r, "Audio Test Background"),
              (QStringList{"Audio Test Background Noise Peak:  -999 dBAs", "Audio Test Background Noise Min:   -999 dBAs"}));
    EXPECT_EQ(r.TestSensorCode, 6);

    // An unknown sensor code is named and formatted with resolution 10.
    in.Record.SensorCode = 200;
    r = BuildTestResultReport(in);
    EXPECT_EQ(LinesStarting(r, "Sensor Type"), QStringList{"Sensor Type: Unknown (200)"});
    EXPECT_EQ(LinesStarting(r, "Warning Alarm"), QStringList{"Warning Alarm: 15.0 ppm"});
    EXPECT_EQ(LinesStarting(r, "TWA Alarm"), QStringList{"TWA Alarm: 25.0 ppm"});

    // A test at exactly midnight shows the date alone.
    in.TestDate = QDateTime(QDate(2010, 1, 2), QTime(0, 0));
    r = BuildTestResultReport(in);
    EXPECT_EQ(r.Lines[1], "Test Date: 2 Jan 2010");
    EXPECT_EQ(r.Certificate.DateOfCalibration, "2 Jan 2010");
}

}  // namespace
