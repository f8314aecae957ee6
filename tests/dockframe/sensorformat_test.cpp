// The sensor code table, the formatters and the gas-value functions, as tables.

#include "shell/DateText.h"
#include "dockframe/SensorFormat.h"

#include <gtest/gtest.h>

namespace {

struct SensorRowCase {
    int Code;
    const char* Name;
    int Pelko6;
    int Resolution;
    int DecPts;
    float Incr;
    const char* Suffix;
};

// Codes 0 to 13 have their own names. 14 and 127 are unknown codes in the low range. For codes of
// 128 and above, resolution and decimals follow the low seven bits: 134 gets the 100 and 2 of code
// 6, 137 those of code 9, 140 those of code 12, and 128 those of code 0. Name, Pelko6 and
// increment still come from the full byte, so those stay unknown with increment 1.0.
TEST(SensorTable, EveryCode)
{
    const SensorRowCase cases[] = {
        {0, "O2", 10, 10, 1, 0.1f, "%"},       {1, "CO", 80, 10, 1, 0.1f, "ppm"},
        {2, "H2S", 100, 10, 1, 0.1f, "ppm"},   {3, "SO2", 120, 10, 1, 0.1f, "ppm"},
        {4, "CO-", 84, 10, 1, 0.1f, "ppm"},    {5, "Cl2", 130, 10, 1, 0.1f, "ppm"},
        {6, "ClO2", 140, 100, 2, 0.01f, "ppm"}, {7, "NH3", 170, 10, 1, 0.1f, "ppm"},
        {8, "NO2", 150, 10, 1, 0.1f, "ppm"},   {9, "PH3", 180, 100, 2, 0.01f, "ppm"},
        {10, "HCN", 190, 10, 1, 0.1f, "ppm"},  {11, "CO+", 83, 10, 1, 0.1f, "ppm"},
        {12, "SO2", 120, 10, 0, 1.0f, "ppm"},  {13, "LEL", 20, 10, 0, 1.0f, "ppm"},
        {14, "Unknown (14)", 0, 10, 0, 1.0f, "ppm"},
        {127, "Unknown (127)", 0, 10, 0, 1.0f, "ppm"},
        // Resolution and decimals of the low seven bits; the rest of the full byte.
        {128, "Unknown (128)", 0, 10, 1, 1.0f, "ppm"},
        {134, "Unknown (134)", 0, 100, 2, 1.0f, "ppm"},
        {137, "Unknown (137)", 0, 100, 2, 1.0f, "ppm"},
        {140, "Unknown (140)", 0, 10, 0, 1.0f, "ppm"},
        {200, "Unknown (200)", 0, 10, 0, 1.0f, "ppm"},
        {255, "Unknown (255)", 0, 10, 0, 1.0f, "ppm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const uint8_t code = uint8_t(c.Code);
        EXPECT_EQ(GetSensorName(code), QString::fromLatin1(c.Name));
        EXPECT_EQ(GetPelko6SensorType(code), c.Pelko6);
        EXPECT_EQ(GetSensorResolution(code), c.Resolution);
        EXPECT_EQ(GetSensorDecPts(code), c.DecPts);
        // Increments such as 0.1f and 0.01f are not exact in binary, so the check allows a few
        // units of rounding instead of exact equality.
        EXPECT_FLOAT_EQ(GetSensorIncr(code), c.Incr);
        EXPECT_EQ(GetSensorSuffix(code), QString::fromLatin1(c.Suffix));
    }
}

struct LevelCase {
    int Level;
    int Code;
    bool WithUnit;
    const char* Text;
};

// A level of 0 reads Disabled whatever the code or unit flag. Other levels are scaled by the gas
// resolution: 150 for code 6 is 1.50 ppm, and 195 for code 0 is 19.5 %. The text does not always
// use the table's decimals. Codes 12 and 13 list 0 decimals yet show 5 as 0.5. Code 134 shows 155
// as 1.6. 65535 for code 1 shows the full 16-bit range, 6553.5.
TEST(FormatAlarmLevel, Levels)
{
    const LevelCase cases[] = {
        {0, 1, true, "Disabled"},   {0, 0, false, "Disabled"},     {150, 6, true, "1.50 ppm"},
        {150, 9, true, "1.50 ppm"}, {195, 0, true, "19.5 %"},      {195, 0, false, "19.5"},
        {350, 1, false, "35.0"},    {2000, 1, true, "200.0 ppm"},  {5, 12, true, "0.5 ppm"},
        {7, 13, true, "0.7 ppm"},   {155, 134, true, "1.6 ppm"},   {65535, 1, true, "6553.5 ppm"},
        {1, 6, false, "0.01"},      {35, 200, true, "3.5 ppm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.Level).arg(c.Code).toStdString());
        EXPECT_EQ(FormatAlarmLevelText(c.Level, uint8_t(c.Code), c.WithUnit), QString::fromLatin1(c.Text));
        // FormatAlarmLevel2 takes no unit flag, so it is checked only against the cases that print
        // the unit.
        if (c.WithUnit) {
            EXPECT_EQ(FormatAlarmLevel2(c.Level, uint8_t(c.Code)), QString::fromLatin1(c.Text));
        }
    }
}

TEST(FormatAlarmTone, TwoToneOrTrill)
{
    // Only 0 gives Two Tone; every other value shown, up to 255, reads as Trill.
    EXPECT_EQ(FormatAlarmToneText(0), "Two Tone");
    EXPECT_EQ(FormatAlarmToneText(1), "Trill");
    EXPECT_EQ(FormatAlarmToneText(2), "Trill");
    EXPECT_EQ(FormatAlarmToneText(255), "Trill");
}

TEST(FormatFWVersionToStr, GXInHundredthsOthersInTenths)
{
    // With the flag set, the second argument is read in hundredths (901 gives 9.01); without it,
    // in tenths (63 gives 6.3). Leading zeros are kept (5 gives 0.5), the suffix is appended as
    // given, and 12345 in the first argument leaves the text unchanged here.
    EXPECT_EQ(FormatFWVersionToStr(0, 63, QString(), false), "6.3");
    EXPECT_EQ(FormatFWVersionToStr(0, 901, QString(), true), "9.01");
    EXPECT_EQ(FormatFWVersionToStr(12345, 95, QStringLiteral("A"), false), "9.5A");
    EXPECT_EQ(FormatFWVersionToStr(0, 612, QStringLiteral("D"), true), "6.12D");
    EXPECT_EQ(FormatFWVersionToStr(0, 5, QString(), false), "0.5");
    EXPECT_EQ(FormatFWVersionToStr(0, 1000, QString(), false), "100.0");
    EXPECT_EQ(FormatFWVersionToStr(0, 0, QString(), true), "0.00");
}

TEST(SerialNumbers, DockAndInstrument)
{
    // Dock serials are padded to five digits, longer numbers print in full, and a minus sign goes
    // before the padding (-42 gives -00042).
    EXPECT_EQ(FormatDockSerNum(42), "00042");
    EXPECT_EQ(FormatDockSerNum(0), "00000");
    EXPECT_EQ(FormatDockSerNum(99999), "99999");
    EXPECT_EQ(FormatDockSerNum(123456), "123456");
    EXPECT_EQ(FormatDockSerNum(-42), "-00042");

    // Instrument serials from 1 to 99999 get five digits. 0 and anything from 100000 up get nine.
    // The largest 32-bit value still prints all ten digits.
    EXPECT_EQ(FormatInstrSerNum(0), "000000000");
    EXPECT_EQ(FormatInstrSerNum(123456), "000123456");
    EXPECT_EQ(FormatInstrSerNum(42), "00042");
    EXPECT_EQ(FormatInstrSerNum(1), "00001");
    EXPECT_EQ(FormatInstrSerNum(99999), "99999");
    EXPECT_EQ(FormatInstrSerNum(100000), "000100000");
    EXPECT_EQ(FormatInstrSerNum(999999999), "999999999");
    EXPECT_EQ(FormatInstrSerNum(4294967295u), "4294967295");
}

TEST(FormatScaled, ExactDecimalsRoundedHalfAwayFromZero)
{
    // The rounding is half away from zero: 25/100 is 0.25 and gives 0.3, -25 gives -0.3, and 15
    // gives 0.2. -4/100 is -0.04, which prints as 0.0 with no minus sign. 7/10 with no decimals
    // rounds to 1. 123456789/100 keeps every digit.
    EXPECT_EQ(FormatScaled(-25, 100, 1), "-0.3");
    EXPECT_EQ(FormatScaled(25, 100, 1), "0.3");
    EXPECT_EQ(FormatScaled(15, 100, 1), "0.2");
    EXPECT_EQ(FormatScaled(14, 100, 1), "0.1");
    EXPECT_EQ(FormatScaled(-4, 100, 1), "0.0");
    EXPECT_EQ(FormatScaled(-200, 10, 1), "-20.0");
    EXPECT_EQ(FormatScaled(5, 1, 2), "5.00");
    EXPECT_EQ(FormatScaled(7, 10, 0), "1");
    EXPECT_EQ(FormatScaled(123456789, 100, 2), "1234567.89");
}

TEST(FormatGasValueLevel, OneDecimalAndTheUnitOfTheGas)
{
    // Always one decimal, whatever the gas decimals: 150 for code 6 gives 1.5, not 1.50, and 155
    // for code 9 gives 1.6. The unit goes after a blank only when the flag is set.
    EXPECT_EQ(FormatGasValueLevel(-200, 1, true), "-20.0 ppm");
    EXPECT_EQ(FormatGasValueLevel(209, 0, true), "20.9 %");
    EXPECT_EQ(FormatGasValueLevel(150, 6, true), "1.5 ppm");
    EXPECT_EQ(FormatGasValueLevel(155, 9, false), "1.6");
    EXPECT_EQ(FormatGasValueLevel(1000, 1, false), "100.0");
    EXPECT_EQ(FormatGasValueLevel(0, 0, false), "0.0");
    EXPECT_EQ(FormatGasValueLevel(32767, 13, true), "3276.7 ppm");
}

// Value and bounds are divided by the gas resolution, and decimals, increment and a blank-led
// suffix come from the table. For code 6 (resolution 100): 150, 10 and 500 become 1.5, 0.1 and
// 5.0, with 2 decimals and step 0.01. Code 12 divides by 10 but shows 0 decimals with step 1.0.
// The last case shows a value above a zero maximum is not clamped.
TEST(GasValueSpin, SettingsFromDeviceUnits)
{
    struct Case {
        int Value, Lower, Upper, Code;
        double SpinValue, Min, Max;
        int Decimals;
        double Incr;
        const char* Suffix;
    };
    const Case cases[] = {
        {1000, 0, 5000, 1, 100.0, 0.0, 500.0, 1, 0.1, " ppm"},
        {209, 0, 209, 0, 20.9, 0.0, 20.9, 1, 0.1, " %"},
        {150, 10, 500, 6, 1.5, 0.1, 5.0, 2, 0.01, " ppm"},
        {30, 0, 100, 12, 3.0, 0.0, 10.0, 0, 1.0, " ppm"},
        {65535, 0, 0, 4, 6553.5, 0.0, 0.0, 1, 0.1, " ppm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const TGasValueSpinSettings s = InitializeGasValueLevel(c.Value, c.Lower, c.Upper, uint8_t(c.Code));
        EXPECT_DOUBLE_EQ(s.Value, c.SpinValue);
        EXPECT_DOUBLE_EQ(s.Minimum, c.Min);
        EXPECT_DOUBLE_EQ(s.Maximum, c.Max);
        EXPECT_EQ(s.Decimals, c.Decimals);
        // A tolerance is used because 0.1 and 0.01 have no exact binary form, so the increment may
        // differ from the double literal by rounding.
        EXPECT_NEAR(s.Increment, c.Incr, 1e-6);
        EXPECT_EQ(s.Suffix, QString::fromLatin1(c.Suffix));
    }
}

TEST(GasValueSpin, BackToDeviceUnitsRoundingHalvesToEven)
{
    // The spin value is multiplied by the resolution and rounded half to even: 0.25*10 is 2.5 and
    // gives 2, 0.75 gives 8, 0.125*100 gives 12, 0.375*100 gives 38, and -0.25 gives -2. 0.29*100
    // comes out just under 29 in binary, yet gives 29, so the result is rounded, not truncated.
    EXPECT_EQ(FinalizeGasValueLevel(100.0, 1), 1000);
    EXPECT_EQ(FinalizeGasValueLevel(0.29, 6), 29);
    EXPECT_EQ(FinalizeGasValueLevel(20.9, 0), 209);
    EXPECT_EQ(FinalizeGasValueLevel(0.25, 1), 2);    // 2.5
    EXPECT_EQ(FinalizeGasValueLevel(0.75, 1), 8);    // 7.5
    EXPECT_EQ(FinalizeGasValueLevel(0.125, 6), 12);  // 12.5
    EXPECT_EQ(FinalizeGasValueLevel(0.375, 9), 38);  // 37.5
    EXPECT_EQ(FinalizeGasValueLevel(-0.25, 1), -2);
    // Every value InitializeGasValueLevel shows comes back unchanged.
    for (int code : {0, 1, 6, 9, 12}) {
        // For each code and value, the spin value made by InitializeGasValueLevel and turned back
        // by FinalizeGasValueLevel must give the starting value, up to 65535.
        for (int v : {0, 1, 29, 209, 995, 1000, 4999, 65535}) {
            const auto s = InitializeGasValueLevel(v, 0, 65535, uint8_t(code));
            EXPECT_EQ(FinalizeGasValueLevel(s.Value, uint8_t(code)), v) << code << " " << v;
        }
    }
}

TEST(GetSensorIDFromName, ExactNamesElseCO)
{
    // Only the exact upper-case names map to their codes. Anything else gives 1: mixed case,
    // blanks, empty text, LEL or combined names. That includes Cl2 and ClO2, the names
    // GetSensorName returns for codes 5 and 6, so those names do not map back.
    const std::pair<const char*, int> cases[] = {
        {"O2", 0},  {"CO", 1},  {"H2S", 2}, {"SO2", 3}, {"CO-", 4}, {"CL2", 5},  {"CLO2", 6},
        {"NH3", 7}, {"NO2", 8}, {"PH3", 9}, {"HCN", 10}, {"CO+", 11}, {"Cl2", 1}, {"ClO2", 1},
        {"co", 1},  {"o2", 1},  {"", 1},    {"LEL", 1}, {" O2", 1}, {"CO/H2S", 1},
    };
    for (const auto& [name, id] : cases)
        EXPECT_EQ(GetSensorIDFromName(QString::fromLatin1(name)), id) << name;
}

TEST(GetDockCalGasCont, FirstSlotOfTheGas)
{
    TDockConfigRecord cfg;
    cfg.GasCode = {1, 2, 1, 255, 255, 9};
    cfg.CalConcentration = {1000, 250, 500, 0xFFFF, 0xFFFF, 30};
    // Code 1 sits in slots 0 and 2, and only the first slot's 1000 is returned, never slot 2's
    // 500.
    EXPECT_EQ(GetDockCalGasCont(cfg, 1), 1000);
    EXPECT_EQ(GetDockCalGasCont(cfg, 2), 250);
    EXPECT_EQ(GetDockCalGasCont(cfg, 9), 30);
    EXPECT_EQ(GetDockCalGasCont(cfg, 0), 0);
    EXPECT_EQ(GetDockCalGasCont(cfg, 6), 0);
    // An empty slot holds no gas, even for the code that marks it empty.
    EXPECT_EQ(GetDockCalGasCont(cfg, 255), 0);
    // A value near the top of 16 bits is returned as stored.
    cfg.CalConcentration[0] = 65000;
    EXPECT_EQ(GetDockCalGasCont(cfg, 1), 65000);
}

TEST(DateText, ShortDateAndLongTimeWithoutTimeAtMidnight)
{
    const QDateTime noon(QDate(2009, 5, 17), QTime(12, 34, 56));
    const QDateTime midnight(QDate(2009, 5, 17), QTime(0, 0));
    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The date is short and the time long, in the given locale. At exactly midnight the time is
    // left off, but one second later it is shown. The C locale writes the month name with the full
    // year; the US and German locales use two-digit years.
    EXPECT_EQ(FormatDateTimeText(noon, c), "17 May 2009 12:34:56");
    EXPECT_EQ(FormatDateTimeText(midnight, c), "17 May 2009");
    EXPECT_EQ(FormatDateTimeText(midnight.addSecs(1), c), "17 May 2009 00:00:01");
    EXPECT_EQ(FormatDateTimeText(noon, us), "5/17/09 12:34:56 PM");
    EXPECT_EQ(FormatDateTimeText(noon, de), "17.05.09 12:34:56");
    EXPECT_EQ(FormatDateText(noon.date(), de), "17.05.09");
}

}  // namespace
