/*
 * Implements the configuration page's rules as free functions that hold no widget state.
 * Supported-gas bit tests decide which gas setups stay in the list, small lookups map stored
 * values to list and slider positions and back, and text builders produce the page's messages.
 * WriteBackDockPage is the central path: it checks every typed edit through WholeNumber and Check,
 * and refuses the whole write-back on the first failure. It then checks the gas values the same
 * way, and only after that copies the controls into a copy of the stored record. Fields whose
 * control is flagged in KeepStored are skipped, and the advanced fields are copied only when
 * WritesAdvanced accepts the run mode.
 */
#include "dockframe/DockConfigValues.h"

#include "dockframe/SensorFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dockpage {

namespace {

// Tests bit Code of the mask, counting from the least significant bit; Code must be below 32 for
// the shift to be defined.
bool Supports(uint32_t Supported, int Code) { return (Supported >> Code) & 1u; }

// True when any of the three CO bits (plain, minus, plus) is set, so a dock with only one CO
// variant still serves the CO setups.
bool AnyCO(uint32_t Supported)
{
    return Supports(Supported, dockconfig::CO_SupportedIndex) ||
           Supports(Supported, dockconfig::CO_Minus_SupportedIndex) ||
           Supports(Supported, dockconfig::CO_Plus_SupportedIndex);
}

}  // namespace

// 999 shows the advanced controls but is not one of the run modes that write them back.
bool ShowsAdvanced(uint16_t RunMode) { return WritesAdvanced(RunMode) || RunMode == 999; }

bool WritesAdvanced(uint16_t RunMode) { return RunMode == 100 || RunMode == 101 || RunMode == 102; }

// --- the gas setup list --------------------------------------------------------------------

bool GasSetupServed(const QString& Item, uint32_t Supported)
{
    using namespace dockconfig;
    // The two CO setups are tested here because each depends on several bits; "CO/H2S" needs a CO
    // bit and the H2S bit together.
    if (Item == QLatin1String("CO"))
        return AnyCO(Supported);
    if (Item == QLatin1String("CO/H2S"))
        return AnyCO(Supported) && Supports(Supported, H2S_SupportedIndex);
    // Each single-gas setup in this table is tied to exactly one supported-gas bit.
    static const struct {
        const char* Name;
        int Code;
    } single[] = {{"H2S", H2S_SupportedIndex}, {"SO2", SO2_SupportedIndex},   {"CL2", CL2_SupportedIndex},
                  {"NO2", NO2_SupportedIndex}, {"NH3", NH3_SupportedIndex},   {"CLO2", CLO2_SupportedIndex},
                  {"PH3", PH3_SupportedIndex}, {"HCN", HCN_SupportedIndex}};
    for (const auto& s : single)
        if (Item == QLatin1String(s.Name))
            return Supports(Supported, s.Code);
    // Any name not matched above, such as an unknown mix, counts as served, so the filter never
    // drops it.
    return true;
}

QStringList FilterGasSetups(QStringList Items, uint32_t Supported)
{
    // Each pass starts again from the first item after a deletion; the last
    // remaining item is never deleted.
    bool deleted = true;
    while (deleted) {
        deleted = false;
        for (int k = 0; k < Items.size(); ++k) {
            // The size test is what keeps the last item. Example: with {"H2S","CO"} and no bits
            // set, the first pass removes "H2S", and the next pass keeps "CO" because it is alone,
            // even though it is not served.
            if (!GasSetupServed(Items[k], Supported) && Items.size() > 1) {
                Items.removeAt(k);
                deleted = true;
                // The scan restarts after a removal because removeAt shifts every later item down
                // by one.
                break;
            }
        }
    }
    return Items;
}

// --- stored values on the page ----------------------------------------------------------------

int LowFlowIndex(int Stored)
{
    // Example: stored 11 gives index 0, and stored 51 gives index 40, the last of the 41 items; 10
    // or 52 give -1.
    const int index = Stored - LowFlowOffset;
    return index >= 0 && index < LowFlowItems ? index : -1;
}

// Days 1 to 180 map to index days - 1, so 30 gives 29; 0, negatives and 181 upward all fall back
// to index 29.
int CalIntervalIndex(int Days) { return Days >= 1 && Days <= CalIntervalDays ? Days - 1 : CalIntervalFallbackIndex; }

int AudioSensitivityIndex(int Span)
{
    // Only the four odd spans have an item; AudioSpanOfIndex is the reverse mapping.
    switch (Span) {
    case 3: return 0;
    case 5: return 1;
    case 7: return 2;
    case 9: return 3;
    default: return -1;
    }
}

uint16_t AudioSpanOfIndex(int Index)
{
    static const uint16_t spans[] = {3, 5, 7, 9};
    // An index of -1 (no selection) or past the end gives span 3, the same as index 0.
    return Index >= 0 && Index < 4 ? spans[Index] : 3;
}

// Clamps into Min to Max. Example: 120 on an 80 to 100 slider gives 100, and 50 gives 80.
int SliderPosition(int Value, int Min, int Max) { return Value < Min ? Min : Value > Max ? Max : Value; }

// --- texts --------------------------------------------------------------------------------------

QString DockFirmwareText(int FirmwareVersion)
{
    // The hundreds become the major part, and the remainder is padded to two digits: 605 gives
    // "6.05" and 1210 gives "12.10".
    return QStringLiteral("%1.%2").arg(FirmwareVersion / 100).arg(FirmwareVersion % 100, 2, 10, QLatin1Char('0'));
}

QString BatteryText(int Hundredths) { return FormatScaled(Hundredths, 100, 2) + QStringLiteral(" volts"); }

// Strictly below 200 hundredths; exactly 200 is not low.
bool BatteryLow(int Hundredths) { return Hundredths < 200; }

QString PINStatusText(bool CheckPIN, bool WritePIN)
{
    // CheckPIN wins when both flags are set; when neither is set the result is empty, which clears
    // the status.
    if (CheckPIN)
        return QStringLiteral("PIN Lock Enabled");
    if (WritePIN)
        return QStringLiteral("PIN Lock Writing Enabled");
    return QString();
}

QString AudioSpanRangeText(int Found)
{
    // Found is the out-of-range value read from the record, and the text names
    // AudioSpanReplacement as the value put in its place.
    return QStringLiteral(
               "ERROR: The Audio Span testing parameter is out of range(%1). This will cause errors when testing the "
               "audio alarms until this is corrected. The Audio Span has been set to %2.  Please update the dock "
               "configuration with \"Set Config\" button to correct the problem.")
        .arg(Found)
        .arg(AudioSpanReplacement);
}

QString AudioMinRangeText(int Found)
{
    return QStringLiteral(
               "ERROR: The Audio Min testing parameter is out of range(%1). This will cause errors when testing the "
               "audio alarms until this is corrected. The Audio Min has been set to the default.  Please update the "
               "dock configuration with \"Set Config\" button to correct the problem.")
        .arg(Found);
}

// --- the dock serial prompt -------------------------------------------------------------------

bool SerialNeedsPrompt(uint32_t Serial) { return Serial == 0 || Serial > 99999; }

// Example: cancel gives "00000", which parses to 0 and is Invalid; "123" is Accepted with serial
// 123; "abc" or a blank answer is Ignored.
TSerialAnswer SerialPromptAnswer(const std::optional<QString>& Answer)
{
    // Cancel leaves the prompt's default, "00000", as the answer.
    const std::optional<qint64> n = WholeNumber(Answer.value_or(SerialPromptDefault));
    if (!n)
        return {TSerialAnswer::Ignored, 0};
    // Only 1 to 99999 is accepted, which is the range SerialNeedsPrompt treats as not needing a
    // prompt.
    if (*n >= 1 && *n <= 99999)
        return {TSerialAnswer::Accepted, uint32_t(*n)};
    return {TSerialAnswer::Invalid, 0};
}

// --- login ----------------------------------------------------------------------------------------

TLoginAction LoginAction(uint8_t LoginResult, uint16_t AccessLevel)
{
    // Result 0 proceeds only for access levels 300 and 900, and any other level gets NoRights.
    // Result 1 is NotValid, and every other result does nothing.
    switch (LoginResult) {
    case 0: return AccessLevel == 300 || AccessLevel == 900 ? TLoginAction::Proceed : TLoginAction::NoRights;
    case 1: return TLoginAction::NotValid;
    default: return TLoginAction::Nothing;
    }
}

// --- write-back -------------------------------------------------------------------------------------

std::optional<qint64> WholeNumber(const QString& Text)
{
    // Blanks around the number are dropped first, so " 42 " parses as 42.
    const QString t = Text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (int k = 0; k < t.size(); ++k) {
        const QChar c = t[k];
        // Only ASCII digits are allowed, with one sign permitted in the first position only; this
        // keeps out decimals, inner spaces and digits of other scripts.
        if (!(c.isDigit() && c.unicode() < 128) && !(k == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'))))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // A lone sign, or a number too large for qint64, fails the conversion and gives nullopt.
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

namespace {

// One edit and the range of its field.
struct TCheckedEdit {
    QString Caption;
    // Points at the page's text, so the edit must not outlive the TDockPageControls it reads.
    const QString* Text;
    // Largest accepted value; the smallest is always 0.
    qint64 Max;
    // When set, a blank edit counts as 0 instead of being refused.
    bool EmptyIsZero = false;
    // Filled by Check on success and read later by the copy step.
    qint64 Value = 0;
};

// Example: caption "Pump Flow" with Max 255 gives "Pump Flow must be a whole number from 0 to 255.
// ...".
QString RefusalText(const TCheckedEdit& E)
{
    return QStringLiteral("%1 must be a whole number from 0 to %2. The configuration was not sent to the dock.")
        .arg(E.Caption)
        .arg(E.Max);
}

bool Check(TCheckedEdit& E)
{
    if (E.EmptyIsZero && E.Text->trimmed().isEmpty()) {
        E.Value = 0;
        return true;
    }
    const std::optional<qint64> n = WholeNumber(*E.Text);
    // Negative numbers are refused here even though WholeNumber accepts a sign.
    if (!n || *n < 0 || *n > E.Max)
        return false;
    E.Value = *n;
    return true;
}

}  // namespace

// The record is copied first, so a refusal returns Stored unchanged; every step after the checks
// writes straight into that copy.
TWriteBackResult WriteBackDockPage(const TDockConfigRecord& Stored, const TDockPageControls& Page, uint16_t RunMode)
{
    using namespace dockconfig;
    TWriteBackResult out;
    out.Record = Stored;
    TDockConfigRecord& c = out.Record;
    const bool advanced = WritesAdvanced(RunMode);
    // kept tests whether a control still shows a value the display could not show; its field then
    // keeps the stored value.
    const auto kept = [&](TShownControl Control) { return Page.KeepStored.test(size_t(Control)); };
    constexpr qint64 Byte = 255;
    constexpr qint64 Word = 65535;

    // Every edit is checked before anything is copied.
    TCheckedEdit serial{QStringLiteral("Serial #"), &Page.SerialText, std::numeric_limits<uint32_t>::max()};
    // The PIN is the only edit that may be left blank, meaning 0.
    TCheckedEdit pin{QStringLiteral("Access PIN"), &Page.PINText, Word, true};
    TCheckedEdit pumpFlow{QStringLiteral("Pump Flow"), &Page.PumpFlowText, Byte};
    TCheckedEdit visualSpan{QStringLiteral("Visual Span"), &Page.VisualSpanText, Word};
    TCheckedEdit audioSpan{QStringLiteral("Audio Span"), &Page.AudioSpanText, Word};
    TCheckedEdit audioMin{QStringLiteral("Audio Min"), &Page.AudioMinText, Word};
    TCheckedEdit bumpLow{QStringLiteral("Bump Low"), &Page.BumpLowText, Byte};
    TCheckedEdit bumpHigh{QStringLiteral("Bump High"), &Page.BumpHighText, Byte};
    TCheckedEdit recordCount{QStringLiteral("Record Count"), &Page.RecordCountText, Word};
    TCheckedEdit firstRecord{QStringLiteral("First Record"), &Page.FirstRecordText, Word};
    TCheckedEdit nextRecord{QStringLiteral("Next Record"), &Page.NextRecordText, Word};
    TCheckedEdit micGain{QStringLiteral("Mic Gain"), &Page.MicGainText, Byte};
    // The order of this list is the order of the checks, so the first failing edit in this order
    // is the one the refusal names.
    std::vector<TCheckedEdit*> edits{&serial, &pin, &pumpFlow};
    if (advanced)
        edits.insert(edits.end(), {&visualSpan, &audioSpan, &audioMin, &bumpLow, &bumpHigh, &recordCount,
                                   &firstRecord, &nextRecord, &micGain});
    // On the first failure Refused is set, and Record is still the untouched copy of Stored.
    for (TCheckedEdit* e : edits)
        if (!Check(*e)) {
            out.Refused = RefusalText(*e);
            return out;
        }
    std::array<int, 4> gas{};
    for (int k = 0; k < 4; ++k) {
        // The converted value is kept in gas, so the range check here and the copy below use the
        // same number.
        gas[size_t(k)] = FinalizeGasValueLevel(Page.GasValue[size_t(k)], Page.GasCode[size_t(k)]);
        // Only slots that count and are not in KeepStored are range checked, so an unused slot
        // holding a bad value cannot refuse the write.
        const bool written = Page.GasCounts[size_t(k)] && !kept(TShownControl(int(TShownControl::Gas1) + k));
        if (written && (gas[size_t(k)] < 0 || gas[size_t(k)] > Word)) {
            out.Refused = QStringLiteral("The Gas[%1] value does not fit the dock configuration. The configuration "
                                         "was not sent to the dock.")
                              .arg(k + 1);
            return out;
        }
    }

    // The option bit follows the checkbox, but the interval is written only when it is enabled and
    // not kept; list index 29 becomes 30 days.
    if (Page.CalIntervalEnabled) {
        c.SetOptionBit(UseCal_IntervalIndex, true);
        if (!kept(TShownControl::CalInterval))
            c.DockCalInterval = uint8_t(Page.CalIntervalIndex + 1);
    } else {
        c.SetOptionBit(UseCal_IntervalIndex, false);
    }
    for (int k = 0; k < 4; ++k) {
        if (!Page.GasCounts[size_t(k)] || kept(TShownControl(int(TShownControl::Gas1) + k)))
            continue;
        // The range check above kept every written value within 0 to 65535, so this cast keeps the
        // value whole.
        c.CalConcentration[size_t(k)] = uint16_t(gas[size_t(k)]);
        // Gas code 0 marks the O2 slot, and its value is reported back in O2Concentration.
        if (Page.GasCode[size_t(k)] == 0)
            out.O2Concentration = gas[size_t(k)];
    }
    for (int k = 0; k < 4; ++k)
        if (!kept(TShownControl(int(TShownControl::Bump1) + k)))
            c.BumpDuration[size_t(k)] = uint8_t(Page.BumpDuration[size_t(k)]);
    c.SetOptionBit(Enable_O2BumpIndex, Page.EnableO2Bump);
    // Written in every run mode; the value was checked against the full uint32 range.
    c.DockSerial = uint32_t(serial.Value);
    if (!kept(TShownControl::PIN))
        c.AccessPIN = uint16_t(pin.Value);
    c.SetOptionBit(WritePINIndex, Page.WritePIN);
    c.SetOptionBit(CheckPINIndex, Page.CheckPIN);
    c.SetOptionBit(CheckForInstRemovedIndex, Page.CheckInstrRemoved);
    // A pump flow below 30 is raised to 30: 12 is written as 30, while 45 stays 45.
    c.PumpFlow = uint8_t(std::max<qint64>(pumpFlow.Value, 30));
    if (!kept(TShownControl::LCDContrast))
        c.LCDContrast = uint8_t(Page.LCDContrast);
    if (!kept(TShownControl::AudioSensitivity))
        c.AudioSpan = AudioSpanOfIndex(Page.AudioSensitivityIndex);
    if (!kept(TShownControl::AudioMinimum))
        c.AudioMinimum = uint16_t(Page.AudioMinimum);
    // Non-shop modes stop here. In shop modes, the AudioSpan and AudioMinimum just taken from the
    // list and slider are overwritten by the advanced edits below.
    if (!advanced)
        return out;

    c.VisualSpan = uint16_t(visualSpan.Value);
    c.AudioSpan = uint16_t(audioSpan.Value);
    c.AudioMinimum = uint16_t(audioMin.Value);
    c.BumpLow = uint8_t(bumpLow.Value);
    c.BumpHigh = uint8_t(bumpHigh.Value);
    c.RecordCount = uint16_t(recordCount.Value);
    c.FirstRecord = uint16_t(firstRecord.Value);
    c.NextRecord = uint16_t(nextRecord.Value);
    if (!kept(TShownControl::PumpLowFlow))
        c.PumpLowFlow = uint8_t(Page.PumpLowFlowIndex + LowFlowOffset);
    c.MicrophoneGain = uint8_t(micGain.Value);
    // The protocol version is not among the checked edits, so a blank or out-of-range entry keeps
    // the stored value instead of refusing the write-back.
    if (const std::optional<qint64> proto = WholeNumber(Page.ProtoVerText); proto && *proto >= 0 && *proto <= Byte)
        c.ProtocolVersion = uint8_t(*proto);
    // Each page checkbox sets the supported-gas bit whose code is its position.
    for (int code = 0; code < int(Page.SupportedGas.size()); ++code)
        c.SetGasBit(code, Page.SupportedGas[size_t(code)]);
    return out;
}

}  // namespace dockpage
