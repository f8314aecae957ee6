// The dock page's rules as tables: the gas setup filter, the lists and
// sliders, the texts, the serial prompt, the login verdicts and the
// write-back of the controls into the record.

#include "dockframe/DockConfigValues.h"
#include "dockframe/SensorFormat.h"

#include <gtest/gtest.h>

using namespace dockpage;

namespace {

// Sets bit c for each code in the list, so Bits({11, 2}) is 0x800 | 0x4 = 0x804; a code given
// twice sets its bit once, and codes must stay in 0–31 for the shift to be defined.
uint32_t Bits(std::initializer_list<int> Codes)
{
    uint32_t b = 0;
    for (int c : Codes)
        b |= 1u << c;
    return b;
}

// The full setup list in display order; the kept lists below are subsets in the same order, so the
// filter is expected to keep order as well as drop items.
const QStringList AllSetups{"O2", "CO", "H2S", "SO2", "CO/H2S", "CL2", "NO2", "NH3", "CLO2", "PH3", "HCN"};

}  // namespace

// Each row pairs a supported-gas mask with the setups that survive it; by the name table in
// GasNamesToCodes, bit 11 is CO+, 4 is CO-, 2 is H2S and 3 is SO2. A combined setup such as CO/H2S
// stays only when both of its gases are supported, and "O2" survives in every row, including mask
// 0.
TEST(DockConfigValues, GasSetupFilterBySupportedBits)
{
    struct Case {
        const char* What;
        uint32_t Supported;
        QStringList Kept;
    };
    // 0x1FFF sets bits 0 through 12, so every setup survives; Bits({12}) alone keeps only "O2",
    // because bit 12 does not count for SO2.
    const Case cases[] = {
        {"all gases", 0x1FFF, AllSetups},
        {"CO+ only: CO and CO/H2S need H2S too", Bits({11}), {"O2", "CO"}},
        {"CO+ and H2S", Bits({11, 2}), {"O2", "CO", "H2S", "CO/H2S"}},
        {"CO- counts for CO", Bits({4}), {"O2", "CO"}},
        {"high-range SO2 does not count for SO2", Bits({12}), {"O2"}},
        {"SO2", Bits({3}), {"O2", "SO2"}},
        {"H2S without CO", Bits({2}), {"O2", "H2S"}},
        {"the single gases", Bits({5, 8, 7, 6, 9, 10}), {"O2", "CL2", "NO2", "NH3", "CLO2", "PH3", "HCN"}},
        {"no gas at all: the item no rule removes", 0, {"O2"}},
    };
    // The row's description is streamed into the failure message so that a failing row names
    // itself.
    for (const Case& c : cases)
        EXPECT_EQ(FilterGasSetups(AllSetups, c.Supported), c.Kept) << c.What;
}

// The filter never returns an empty list for a non-empty input: when every item is removed, the
// last one is returned instead.
TEST(DockConfigValues, GasSetupFilterNeverEmptiesTheList)
{
    // Every item fails: the last one is kept.
    EXPECT_EQ(FilterGasSetups({"CO", "H2S", "NO2"}, 0), QStringList{"NO2"});
    // A single item that fails is also the last item, so it stays.
    EXPECT_EQ(FilterGasSetups({"CO"}, 0), QStringList{"CO"});
    // An empty input has no last item to fall back on, so the result is empty.
    EXPECT_EQ(FilterGasSetups({}, 0), QStringList{});
    // Names compare exactly: "co" is not "CO" and is always kept.
    EXPECT_EQ(FilterGasSetups({"co", "CO"}, 0), QStringList{"co"});
}

// The stored low-flow value maps to a list position by subtracting 11: 30 gives 19, 11 gives 0 and
// 51 gives 40. Anything outside 11..51 (10, 52, 0, 255) gives -1, meaning no item.
TEST(DockConfigValues, LowFlowIndexIsStoredLessEleven)
{
    const std::pair<int, int> cases[] = {{30, 19}, {31, 20}, {11, 0}, {51, 40}, {10, -1}, {52, -1}, {0, -1}, {255, -1}};
    for (const auto& [stored, index] : cases)
        EXPECT_EQ(LowFlowIndex(stored), index) << stored;
}

// Days 1–180 map to item days − 1. Anything else (0, 181, 200, 255) falls back to item 29, the
// same item that 30 days selects.
TEST(DockConfigValues, CalIntervalIndex)
{
    const std::pair<int, int> cases[] = {{1, 0}, {30, 29}, {180, 179}, {0, 29}, {181, 29}, {200, 29}, {255, 29}};
    for (const auto& [days, index] : cases)
        EXPECT_EQ(CalIntervalIndex(days), index) << days;
}

// The sensitivity list has four items, for spans 3, 5, 7 and 9. A span that is not in the list (4,
// 0, 700) has no item (-1), and the reverse lookup treats -1 as the first item's span, 3.
TEST(DockConfigValues, AudioSensitivityBothWays)
{
    const std::pair<int, int> spans[] = {{3, 0}, {5, 1}, {7, 2}, {9, 3}, {4, -1}, {0, -1}, {700, -1}};
    for (const auto& [span, index] : spans)
        EXPECT_EQ(AudioSensitivityIndex(span), index) << span;
    const std::pair<int, int> items[] = {{0, 3}, {1, 5}, {2, 7}, {3, 9}, {-1, 3}};
    for (const auto& [index, span] : items)
        EXPECT_EQ(AudioSpanOfIndex(index), span) << index;
}

// AudioLimit lies in [700, 701), so 701 is the first span that counts as out of range. The span
// text quotes the bad value and the replacement 9, while the Audio Min text below says "the
// default" without a number.
TEST(DockConfigValues, AudioLimitIsAboveSevenHundred)
{
    EXPECT_FALSE(700 > AudioLimit);
    EXPECT_TRUE(701 > AudioLimit);
    EXPECT_TRUE(AudioSpanRangeText(701).contains("out of range(701)"));
    EXPECT_TRUE(AudioSpanRangeText(701).contains("has been set to 9."));
    EXPECT_TRUE(AudioSpanRangeText(701).contains("\"Set Config\""));
    // The whole Audio Min text is compared exactly, including the double space before "Please".
    EXPECT_EQ(AudioMinRangeText(9999),
              "ERROR: The Audio Min testing parameter is out of range(9999). This will cause errors when testing the "
              "audio alarms until this is corrected. The Audio Min has been set to the default.  Please update the "
              "dock configuration with \"Set Config\" button to correct the problem.");
}

// SliderPosition clamps the stored value into [min, max]: 5 with limits 6..30 becomes 6, 157 and
// 255 become 30, and 17 is already inside the range, so it stays.
TEST(DockConfigValues, SliderPositions)
{
    EXPECT_EQ(SliderPosition(5, 6, 30), 6);
    EXPECT_EQ(SliderPosition(157, 6, 30), 30);
    EXPECT_EQ(SliderPosition(255, 6, 30), 30);
    EXPECT_EQ(SliderPosition(17, 6, 30), 17);
}

// Firmware and battery values are hundredths: 612 gives "6.12", 605 keeps the zero in "6.05", and
// 1000 gives "10.00". BatteryLow is true from 199 (1.99 volts) down and false at exactly 200.
TEST(DockConfigValues, Texts)
{
    EXPECT_EQ(DockFirmwareText(612), "6.12");
    EXPECT_EQ(DockFirmwareText(605), "6.05");
    EXPECT_EQ(DockFirmwareText(1000), "10.00");
    EXPECT_EQ(BatteryText(287), "2.87 volts");
    EXPECT_EQ(BatteryText(200), "2.00 volts");
    EXPECT_FALSE(BatteryLow(200));
    EXPECT_TRUE(BatteryLow(199));
    // The first flag wins when both are set; the second flag alone gives the writing text; with
    // neither set, no text is shown.
    EXPECT_EQ(PINStatusText(true, true), "PIN Lock Enabled");
    EXPECT_EQ(PINStatusText(false, true), "PIN Lock Writing Enabled");
    EXPECT_EQ(PINStatusText(false, false), "");
}

// Matching is exact and case-sensitive, so "Cl2" and "o2" miss. Every unknown name, including ""
// and "SO2HI", returns 1, which is also the code for "CO".
TEST(DockConfigValues, GasNamesToCodes)
{
    const std::pair<const char*, int> cases[] = {
        {"O2", 0},  {"CO", 1},  {"H2S", 2}, {"SO2", 3}, {"CO-", 4}, {"CL2", 5},  {"CLO2", 6}, {"NH3", 7},
        {"NO2", 8}, {"PH3", 9}, {"HCN", 10}, {"CO+", 11}, {"Cl2", 1}, {"o2", 1},  {"", 1},     {"SO2HI", 1}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(GetSensorIDFromName(QString::fromLatin1(name)), code) << name;
}

// A prompt is needed for serial 0 and for 100000 or more; 1..99999 pass without one.
TEST(DockConfigValues, SerialPrompt)
{
    EXPECT_TRUE(SerialNeedsPrompt(0));
    EXPECT_TRUE(SerialNeedsPrompt(100000));
    EXPECT_FALSE(SerialNeedsPrompt(99999));
    EXPECT_FALSE(SerialNeedsPrompt(1));
    struct Case {
        // An empty optional stands for the user pressing Cancel.
        std::optional<QString> Answer;
        TSerialAnswer::Kind What;
        uint32_t Serial;
    };
    // There are three outcomes. A trimmed whole number in 1..99999 is Accepted with that number. A
    // whole number that is 0, negative or above 99999 is Invalid, with serial 0. Text that is not
    // a whole number (letters, empty, an inner blank) is Ignored. Cancel is treated as the default
    // "00000", so it is Invalid.
    const Case cases[] = {
        {QString("12345"), TSerialAnswer::Accepted, 12345}, {QString(" 99999 "), TSerialAnswer::Accepted, 99999},
        {QString("1"), TSerialAnswer::Accepted, 1},          {QString("00000"), TSerialAnswer::Invalid, 0},
        {std::nullopt, TSerialAnswer::Invalid, 0},  // Cancel gives the default "00000"
        {QString("100000"), TSerialAnswer::Invalid, 0},      {QString("-5"), TSerialAnswer::Invalid, 0},
        {QString("abc"), TSerialAnswer::Ignored, 0},         {QString(""), TSerialAnswer::Ignored, 0},
        {QString("12 34"), TSerialAnswer::Ignored, 0},
    };
    for (const Case& c : cases) {
        const TSerialAnswer a = SerialPromptAnswer(c.Answer);
        // value_or gives the Cancel row a readable label in the failure output.
        EXPECT_EQ(a.What, c.What) << c.Answer.value_or("<cancel>").toStdString();
        EXPECT_EQ(a.Serial, c.Serial) << c.Answer.value_or("<cancel>").toStdString();
    }
}

// With result 0, the login proceeds at levels 300 and 900 and lacks rights at 100, 200 and 301.
// Result 1 is NotValid and result 2 is Nothing, whatever the level.
TEST(DockConfigValues, LoginVerdicts)
{
    struct Case {
        uint8_t Result;
        uint16_t Level;
        TLoginAction Action;
    };
    const Case cases[] = {
        {0, 300, TLoginAction::Proceed},  {0, 900, TLoginAction::Proceed},  {0, 100, TLoginAction::NoRights},
        {0, 200, TLoginAction::NoRights}, {0, 301, TLoginAction::NoRights}, {1, 300, TLoginAction::NotValid},
        {1, 100, TLoginAction::NotValid}, {2, 300, TLoginAction::Nothing},  {2, 100, TLoginAction::Nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoginAction(c.Result, c.Level), c.Action) << int(c.Result) << " " << c.Level;
    // Among the modes tested, advanced fields are written only in 100–102, and shown in those
    // modes and also in 999.
    EXPECT_TRUE(WritesAdvanced(100) && WritesAdvanced(101) && WritesAdvanced(102));
    EXPECT_FALSE(WritesAdvanced(999) || WritesAdvanced(10) || WritesAdvanced(1));
    EXPECT_TRUE(ShowsAdvanced(999) && ShowsAdvanced(100));
    EXPECT_FALSE(ShowsAdvanced(10) || ShowsAdvanced(200) || ShowsAdvanced(300));
}

// WholeNumber accepts surrounding blanks, one sign and leading zeros ("0012" gives 12). It rejects
// empty or blank text, decimals, exponents, hex, inner blanks, letters, a doubled sign and a
// non-Latin digit.
TEST(DockConfigValues, WholeNumbers)
{
    EXPECT_EQ(WholeNumber(" 75"), 75);
    EXPECT_EQ(WholeNumber("75 "), 75);
    EXPECT_EQ(WholeNumber("+7"), 7);
    EXPECT_EQ(WholeNumber("-7"), -7);
    EXPECT_EQ(WholeNumber("0012"), 12);
    for (const char* bad : {"", " ", "7.5", "1e3", "0x10", "7 5", "abc", "--7", "٣"})
        EXPECT_FALSE(WholeNumber(QString::fromUtf8(bad)).has_value()) << bad;
}

// --- write-back ------------------------------------------------------------------------------------

namespace {

// A stored record and the controls as a display of it leaves them.
struct WriteBackFixture {
    // The record the page was displayed from; the write-back of an untouched page must reproduce
    // it field for field.
    TDockConfigRecord Stored;
    // The controls as the display of Stored left them; each case edits a copy of these.
    TDockPageControls Page;

    // The page values mirror the stored ones: gas values of 100.0, 25.0 and 20.9 stand for 1000,
    // 250 and 209; low-flow item 20 stands for 31 (31 − 11); interval item 29 stands for 30 days;
    // sensitivity item 1 stands for span 5.
    WriteBackFixture()
    {
        Stored.DockSerial = 12345;
        Stored.AccessPIN = 1234;
        Stored.PumpFlow = 75;
        Stored.LCDContrast = 30;
        Stored.AudioSpan = 5;
        Stored.AudioMinimum = 90;
        Stored.VisualSpan = 80;
        Stored.BumpLow = 90;
        Stored.BumpHigh = 120;
        Stored.RecordCount = 3;
        Stored.FirstRecord = 1;
        Stored.NextRecord = 4;
        Stored.MicrophoneGain = 25;
        Stored.ProtocolVersion = 1;
        Stored.PumpLowFlow = 31;
        Stored.DockCalInterval = 30;
        // Slots 4–6 of the record hold 255 and 0xFFFF; the page has four gas slots, and its fourth
        // is marked as not counted.
        Stored.GasCode = {1, 2, 0, 255, 255, 255};
        Stored.CalConcentration = {1000, 250, 209, 0xFFFF, 0xFFFF, 0xFFFF};
        Stored.BumpDuration = {20, 20, 20, 255, 255, 255};
        // 0x7 sets bits 0–2, matching the three checked boxes in Page.SupportedGas.
        Stored.SupportedGases = 0x7;
        Page.CalIntervalEnabled = false;
        Page.CalIntervalIndex = 29;
        Page.GasValue = {100.0, 25.0, 20.9, 0};
        // Slot 4's code 1 and value 0 on the page are never written, because GasCounts[3] is
        // false.
        Page.GasCode = {1, 2, 0, 1};
        Page.GasCounts = {true, true, true, false};
        Page.BumpDuration = {20, 20, 20, 30};
        Page.SerialText = "12345";
        Page.PINText = "1234";
        Page.PumpFlowText = "75";
        Page.LCDContrast = 30;
        Page.AudioSensitivityIndex = 1;
        Page.AudioMinimum = 90;
        Page.VisualSpanText = "80";
        Page.AudioSpanText = "5";
        Page.AudioMinText = "90";
        Page.BumpLowText = "90";
        Page.BumpHighText = "120";
        Page.RecordCountText = "3";
        Page.FirstRecordText = "1";
        Page.NextRecordText = "4";
        Page.MicGainText = "25";
        Page.ProtoVerText = "1";
        Page.PumpLowFlowIndex = 20;
        Page.SupportedGas = {true, true, true};
        // The slot the display left empty cannot show its stored value.
        Page.KeepStored.set(size_t(TShownControl::Bump4));
    }
    // Mode 10 is the normal mode of the case names, 100–102 are the shop modes and 999 is the QC
    // mode. Record holds the result and Refused names the caption of the first field that did not
    // fit.
    TWriteBackResult Run(uint16_t Mode = 10) const { return WriteBackDockPage(Stored, Page, Mode); }
};

}  // namespace

// In every mode an untouched page reproduces Stored exactly, and O2Concentration reports 209 from
// the O2 slot.
TEST(DockConfigWriteBack, UntouchedPageWritesTheStoredRecord)
{
    for (uint16_t mode : {10, 100, 101, 102, 999}) {
        // Each mode gets a fresh fixture so that one run cannot leak into the next.
        WriteBackFixture f;
        const TWriteBackResult r = f.Run(mode);
        EXPECT_TRUE(r.Refused.isEmpty()) << mode;
        EXPECT_EQ(r.Record, f.Stored) << mode;
        EXPECT_EQ(r.O2Concentration, 209) << mode;
    }
}

// Each row edits a fresh page, writes it back in its mode and checks one record field. Pump flow
// below 30 is raised to 30, so 12 gives 30, while 255 is kept. Low-flow item 19 stores 30 (19 +
// 11), but only in the shop modes. The span edit overrides the sensitivity list only in mode 101.
TEST(DockConfigWriteBack, FieldsPerRunMode)
{
    struct Case {
        const char* What;
        uint16_t Mode;
        std::function<void(TDockPageControls&)> Edit;
        std::function<bool(const TDockConfigRecord&)> Expect;
    };
    // Concentrations are scaled by gas code: CO 55.5 becomes 555 (tenths), while ClO2 (code 6)
    // 0.29 becomes 29 (hundredths). An enabled interval at item 59 stores 60 days and sets the
    // option bit; a disabled one keeps 30 days and leaves the bit clear.
    const Case cases[] = {
        {"pump flow 12 becomes 30", 10, [](auto& p) { p.PumpFlowText = "12"; }, [](auto& c) { return c.PumpFlow == 30; }},
        {"pump flow with a blank", 10, [](auto& p) { p.PumpFlowText = " 75"; }, [](auto& c) { return c.PumpFlow == 75; }},
        {"pump flow 255", 10, [](auto& p) { p.PumpFlowText = "255"; }, [](auto& c) { return c.PumpFlow == 255; }},
        {"low flow item 19 is 30", 100, [](auto& p) { p.PumpLowFlowIndex = 19; }, [](auto& c) { return c.PumpLowFlow == 30; }},
        {"low flow not written in QC mode", 999, [](auto& p) { p.PumpLowFlowIndex = 19; }, [](auto& c) { return c.PumpLowFlow == 31; }},
        {"sensitivity item 2 is 7", 10, [](auto& p) { p.AudioSensitivityIndex = 2; }, [](auto& c) { return c.AudioSpan == 7; }},
        {"sensitivity no item is 3", 10, [](auto& p) { p.AudioSensitivityIndex = -1; }, [](auto& c) { return c.AudioSpan == 3; }},
        {"the span edit wins in shop mode", 101,
         [](auto& p) { p.AudioSensitivityIndex = 2; p.AudioSpanText = "11"; }, [](auto& c) { return c.AudioSpan == 11; }},
        {"the span edit ignored in normal mode", 10,
         [](auto& p) { p.AudioSensitivityIndex = 2; p.AudioSpanText = "11"; }, [](auto& c) { return c.AudioSpan == 7; }},
        {"the span edit ignored in QC mode", 999,
         [](auto& p) { p.AudioSensitivityIndex = 2; p.AudioSpanText = "11"; }, [](auto& c) { return c.AudioSpan == 7; }},
        {"CO 100.0 is 1000", 10, [](auto& p) { p.GasValue[0] = 100.0; }, [](auto& c) { return c.CalConcentration[0] == 1000; }},
        {"CO 55.5 is 555", 10, [](auto& p) { p.GasValue[0] = 55.5; }, [](auto& c) { return c.CalConcentration[0] == 555; }},
        {"ClO2 0.29 is 29", 10, [](auto& p) { p.GasCode[0] = 6; p.GasValue[0] = 0.29; },
         [](auto& c) { return c.CalConcentration[0] == 29; }},
        {"slot 4 not counted", 10, [](auto& p) { p.GasValue[3] = 5; }, [](auto& c) { return c.CalConcentration[3] == 0xFFFF; }},
        {"slot 1 without a name stays", 10, [](auto& p) { p.GasCounts[0] = false; p.GasValue[0] = 0; },
         [](auto& c) { return c.CalConcentration[0] == 1000; }},
        {"interval enabled item 59", 10, [](auto& p) { p.CalIntervalEnabled = true; p.CalIntervalIndex = 59; },
         [](auto& c) { return c.DockCalInterval == 60 && c.OptionBit(dockconfig::UseCal_IntervalIndex); }},
        {"interval disabled keeps the days", 10, [](auto& p) { p.CalIntervalIndex = 59; },
         [](auto& c) { return c.DockCalInterval == 30 && !c.OptionBit(dockconfig::UseCal_IntervalIndex); }},
        {"serial", 10, [](auto& p) { p.SerialText = "54321"; }, [](auto& c) { return c.DockSerial == 54321; }},
        {"PIN with the mask's empty places", 10, [](auto& p) { p.PINText = ""; }, [](auto& c) { return c.AccessPIN == 0; }},
        {"option boxes", 10,
         [](auto& p) { p.WritePIN = true; p.CheckPIN = true; p.CheckInstrRemoved = true; p.EnableO2Bump = true; },
         [](auto& c) {
             // Each box sets its own option bit in the record.
             return c.OptionBit(dockconfig::WritePINIndex) && c.OptionBit(dockconfig::CheckPINIndex) &&
                    c.OptionBit(dockconfig::CheckForInstRemovedIndex) && c.OptionBit(dockconfig::Enable_O2BumpIndex);
         }},
        {"bump durations slots 1-4 only", 10, [](auto& p) { p.BumpDuration = {6, 7, 8, 9}; p.KeepStored.reset(); },
         [](auto& c) { return c.BumpDuration == std::array<uint8_t, 6>{6, 7, 8, 9, 255, 255}; }},
        {"advanced in shop mode", 102,
         [](auto& p) {
             // In mode 102 every advanced text is parsed and written; 65535 is the largest record
             // count that fits.
             p.VisualSpanText = "81"; p.BumpLowText = "91"; p.BumpHighText = "121"; p.RecordCountText = "65535";
             p.FirstRecordText = "2"; p.NextRecordText = "5"; p.MicGainText = "26"; p.ProtoVerText = "2";
             p.AudioMinText = "95";
         },
         [](auto& c) {
             // The record count must arrive as 65535 exactly, which shows no narrowing or wrap on
             // the way in.
             return c.VisualSpan == 81 && c.BumpLow == 91 && c.BumpHigh == 121 && c.RecordCount == 65535 &&
                    c.FirstRecord == 2 && c.NextRecord == 5 && c.MicrophoneGain == 26 && c.ProtocolVersion == 2 &&
                    c.AudioMinimum == 95;
         }},
        {"protocol text that is not 0-255 leaves it", 100, [](auto& p) { p.ProtoVerText = "256"; },
         [](auto& c) { return c.ProtocolVersion == 1; }},
        {"supported gases as a block in shop mode", 100, [](auto& p) { p.SupportedGas = {}; p.SupportedGas[6] = true; },
         [](auto& c) { return c.SupportedGases == (1u << 6); }},
        {"supported gases not as a block in QC mode", 999, [](auto& p) { p.SupportedGas = {}; },
         [](auto& c) { return c.SupportedGases == 0x7; }},
        {"advanced edits not written in QC mode", 999, [](auto& p) { p.VisualSpanText = "81"; p.MicGainText = "26"; },
         [](auto& c) { return c.VisualSpan == 80 && c.MicrophoneGain == 25; }},
    };
    // None of these edits is out of range, so an empty Refused is expected alongside the field
    // check.
    for (const Case& c : cases) {
        WriteBackFixture f;
        c.Edit(f.Page);
        const TWriteBackResult r = f.Run(c.Mode);
        EXPECT_TRUE(r.Refused.isEmpty()) << c.What << ": " << r.Refused.toStdString();
        EXPECT_TRUE(c.Expect(r.Record)) << c.What;
    }
}

// KeepStored marks the controls whose stored value could not be shown. For a marked control, the
// stored field survives whatever the control holds, in both normal and shop mode.
TEST(DockConfigWriteBack, UntouchedControlsKeepWhatTheyCouldNotShow)
{
    struct Case {
        const char* What;
        std::function<void(TDockConfigRecord&)> Stored;
        TShownControl Control;
        std::function<void(TDockPageControls&)> Shown;  // what the display left in the control
        std::function<bool(const TDockConfigRecord&)> Kept;
    };
    // Each stored value has no exact place in its control, for example span 4 (no list item) and
    // low flow 60 (above 51, so index -1). The Shown edit sets what the display left behind
    // instead.
    const Case cases[] = {
        {"audio span 4", [](auto& c) { c.AudioSpan = 4; }, TShownControl::AudioSensitivity,
         [](auto& p) { p.AudioSensitivityIndex = 0; p.AudioSpanText = "4"; }, [](auto& c) { return c.AudioSpan == 4; }},
        {"low flow 60", [](auto& c) { c.PumpLowFlow = 60; }, TShownControl::PumpLowFlow,
         [](auto& p) { p.PumpLowFlowIndex = -1; }, [](auto& c) { return c.PumpLowFlow == 60; }},
        {"audio minimum 70", [](auto& c) { c.AudioMinimum = 70; }, TShownControl::AudioMinimum,
         [](auto& p) { p.AudioMinimum = 80; p.AudioMinText = "70"; }, [](auto& c) { return c.AudioMinimum == 70; }},
        {"contrast 150", [](auto& c) { c.LCDContrast = 150; }, TShownControl::LCDContrast,
         [](auto& p) { p.LCDContrast = 100; }, [](auto& c) { return c.LCDContrast == 150; }},
        {"bump duration 255 of an empty slot", [](auto& c) { c.BumpDuration[3] = 255; }, TShownControl::Bump4,
         [](auto& p) { p.BumpDuration[3] = 30; }, [](auto& c) { return c.BumpDuration[3] == 255; }},
        {"bump duration 5", [](auto& c) { c.BumpDuration[0] = 5; }, TShownControl::Bump1,
         [](auto& p) { p.BumpDuration[0] = 6; }, [](auto& c) { return c.BumpDuration[0] == 5; }},
        {"interval 200", [](auto& c) { c.DockCalInterval = 200; }, TShownControl::CalInterval,
         [](auto& p) { p.CalIntervalEnabled = true; p.CalIntervalIndex = 29; },
         [](auto& c) { return c.DockCalInterval == 200 && c.OptionBit(dockconfig::UseCal_IntervalIndex); }},
        {"PIN of five digits", [](auto& c) { c.AccessPIN = 12345; }, TShownControl::PIN,
         [](auto& p) { p.PINText = "1234"; }, [](auto& c) { return c.AccessPIN == 12345; }},
        {"concentration outside the spin's limits", [](auto& c) { c.CalConcentration[1] = 2000; }, TShownControl::Gas2,
         [](auto& p) { p.GasValue[1] = 50.0; }, [](auto& c) { return c.CalConcentration[1] == 2000; }},
    };
    for (const Case& c : cases) {
        WriteBackFixture f;
        c.Stored(f.Stored);
        c.Shown(f.Page);
        // Only this row's control is marked, on top of Bump4 from the fixture.
        f.Page.KeepStored.set(size_t(c.Control));
        EXPECT_TRUE(c.Kept(f.Run(10).Record)) << c.What;
        EXPECT_TRUE(c.Kept(f.Run(100).Record)) << c.What << " (shop mode)";
        // Without the mark the control's value is written (the list of the
        // low flow only in the shop modes).
        f.Page.KeepStored.reset(size_t(c.Control));
        // After the mark is cleared, at least one mode must write the control's value. The &&
        // allows the low flow, whose list is written only in mode 100, to keep 60 in mode 10.
        EXPECT_FALSE(c.Kept(f.Run(10).Record) && c.Kept(f.Run(100).Record)) << c.What << " (written)";
    }
}

// A single edit that does not fit refuses the whole write-back: Record stays equal to Stored and
// Refused starts with the field's caption.
TEST(DockConfigWriteBack, EditsThatDoNotFitRefuseTheWholeWriteBack)
{
    struct Case {
        const char* What;
        uint16_t Mode;
        std::function<void(TDockPageControls&)> Edit;
        const char* Caption;
    };
    // The limits tested here: pump flow 0–255 (300 and -1 are refused), the serial must fit 32
    // bits (4294967296 is 2^32), the PIN and record numbers must fit 16 bits, and bump high and
    // mic gain must fit 8 bits.
    const Case cases[] = {
        {"pump flow 300", 10, [](auto& p) { p.PumpFlowText = "300"; }, "Pump Flow"},
        {"pump flow -1", 10, [](auto& p) { p.PumpFlowText = "-1"; }, "Pump Flow"},
        {"pump flow not a number", 10, [](auto& p) { p.PumpFlowText = "fast"; }, "Pump Flow"},
        {"pump flow empty", 10, [](auto& p) { p.PumpFlowText = ""; }, "Pump Flow"},
        {"serial not a number", 10, [](auto& p) { p.SerialText = "12a45"; }, "Serial #"},
        {"serial beyond 32 bits", 10, [](auto& p) { p.SerialText = "4294967296"; }, "Serial #"},
        {"PIN 65536", 10, [](auto& p) { p.PINText = "65536"; }, "Access PIN"},
        {"record count 65536", 100, [](auto& p) { p.RecordCountText = "65536"; }, "Record Count"},
        {"next record 70000", 101, [](auto& p) { p.NextRecordText = "70000"; }, "Next Record"},
        {"bump high 256", 102, [](auto& p) { p.BumpHighText = "256"; }, "Bump High"},
        {"mic gain 300", 100, [](auto& p) { p.MicGainText = "300"; }, "Mic Gain"},
        {"visual span not a number", 100, [](auto& p) { p.VisualSpanText = "x"; }, "Visual Span"},
    };
    for (const Case& c : cases) {
        WriteBackFixture f;
        // Edits that come before the refused one in the table are not copied either.
        f.Page.CalIntervalEnabled = true;
        // These two valid edits must also be missing from the record, which shows nothing is
        // copied once any field is refused.
        f.Page.CalIntervalIndex = 5;
        f.Page.GasValue[0] = 50;
        c.Edit(f.Page);
        const TWriteBackResult r = f.Run(c.Mode);
        // Only the caption at the start of Refused is checked; the text after it is not.
        EXPECT_TRUE(r.Refused.startsWith(QString::fromLatin1(c.Caption))) << c.What << ": " << r.Refused.toStdString();
        EXPECT_EQ(r.Record, f.Stored) << c.What;
    }
    // The advanced edits are not checked where they are not written.
    WriteBackFixture f;
    // 70000 does not fit a record count, but that field is checked only where it is written, so
    // modes 10 and 999 accept the page.
    f.Page.RecordCountText = "70000";
    EXPECT_TRUE(f.Run(10).Refused.isEmpty());
    EXPECT_TRUE(f.Run(999).Refused.isEmpty());
}
