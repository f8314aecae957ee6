#pragma once
// The rules of the dock configuration page as pure functions: which gas
// setups a dock can serve, how stored values map onto the page's lists and
// sliders, the texts the page shows, what a login verdict allows, and the
// write-back of the page's controls into the configuration record. No
// widgets, no I/O; TDockConfigPage (DockConfigPage.h) reads the controls and
// applies the results.

#include "links/DockConfigRecord.h"

#include <QString>
#include <QStringList>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace dockpage {

// --- run modes ---------------------------------------------------------------------

// Shop and QC modes (100, 101, 102, 999): the advanced group, the bump
// duration sliders and an editable serial are shown.
bool ShowsAdvanced(uint16_t RunMode);
// Shop modes (100, 101, 102): the advanced values are written back and Set
// Config asks for no login.
bool WritesAdvanced(uint16_t RunMode);

// --- the gas setup list --------------------------------------------------------------

// Whether a dock with the supported-gas bits Supported can serve the gas
// setup named Item ("CO", "CO/H2S" ...); names the table does not know are
// always served.
bool GasSetupServed(const QString& Item, uint32_t Supported);
// The setups of the list that remain: every one the dock cannot serve is
// dropped, front first, while more than one is left.
QStringList FilterGasSetups(QStringList Items, uint32_t Supported);

// --- stored values on the page ----------------------------------------------------------

inline constexpr int BumpSliderMin = 6;
inline constexpr int BumpSliderMax = 30;
inline constexpr int AudioMinSliderMin = 80;
inline constexpr int AudioMinSliderMax = 100;
inline constexpr int AudioMinSliderStart = 90;
inline constexpr int ContrastMax = 100;
inline constexpr int CalIntervalDays = 180;
inline constexpr int CalIntervalFallbackIndex = 29;  // "30"
inline constexpr int LowFlowItems = 41;               // "10" to "50"
inline constexpr int LowFlowOffset = 11;              // stored value = index + 11
// Audio span and minimum above this are out of range and replaced in memory.
inline constexpr int AudioLimit = 700;
inline constexpr uint16_t AudioSpanReplacement = 9;
inline constexpr uint16_t AudioMinimumReplacement = 90;

// Index of cbo_PumpLowFlow for a stored low-flow value; -1 (no item) outside 11-51.
int LowFlowIndex(int Stored);
// Index of cboDockCalInterval for stored days: days - 1 for 1-180, else 29.
int CalIntervalIndex(int Days);
// Index of cboAudioSensitivity for a span: 3, 5, 7, 9 give 0-3; -1 for any other.
int AudioSensitivityIndex(int Span);
// The span an item of cboAudioSensitivity stands for: 3, 5, 7, 9; 3 for no item.
uint16_t AudioSpanOfIndex(int Index);
// A value shown on a slider of Min to Max: the nearer end when outside.
int SliderPosition(int Value, int Min, int Max);

// --- texts ----------------------------------------------------------------------------------

// "612" -> "6.12".
QString DockFirmwareText(int FirmwareVersion);
// Battery value in hundredths of a volt -> "2.87 volts".
QString BatteryText(int Hundredths);
// Below 2.00 V the memory backup battery needs replacing.
bool BatteryLow(int Hundredths);
inline const QString BatteryLowHint = QStringLiteral(
    "Memory backup battery is too low.\n\rPlease contact Kestrane Radizivurizoruv to get replaced or test records "
    "will be lost when dock is powered down.");
// "PIN Lock Enabled", "PIN Lock Writing Enabled" or empty.
QString PINStatusText(bool CheckPIN, bool WritePIN);
// The box shown when the stored audio span or minimum is out of range.
QString AudioSpanRangeText(int Found);
QString AudioMinRangeText(int Found);

// --- the dock serial prompt -----------------------------------------------------------------

inline const QString SerialPromptCaption = QStringLiteral("Dock Serial Number Out of Range");
inline const QString SerialPromptText =
    QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock");
inline const QString SerialPromptDefault = QStringLiteral("00000");
inline const QString InvalidSerialText =
    QStringLiteral("Invalid Dock Serial Number! Please restart the program to enter the correct serial number");
// A stored serial the page asks about: 0 or above 99999.
bool SerialNeedsPrompt(uint32_t Serial);
// What an answer to the prompt does. Cancel answers with the default text.
struct TSerialAnswer {
    enum Kind { Accepted, Invalid, Ignored } What = Ignored;
    uint32_t Serial = 0;  // Accepted: 1-99999
};
TSerialAnswer SerialPromptAnswer(const std::optional<QString>& Answer);

// --- login ----------------------------------------------------------------------------------

inline const QString NoRightsText =
    QStringLiteral("The User ID does not have Administrative Level rights to modify the Dock Configuration.");
inline const QString NotValidText = QStringLiteral("User ID and Password are not valid");
// What a login verdict allows: go on, say the user has no rights, say the
// login was not valid, or do nothing (cancelled).
enum class TLoginAction { Proceed, NoRights, NotValid, Nothing };
TLoginAction LoginAction(uint8_t LoginResult, uint16_t AccessLevel);

// --- write-back -------------------------------------------------------------------------------

// Controls whose stored value the page could not show (a value outside a
// slider or list, a PIN of more than four digits, a concentration outside
// its spin range). While such a control still shows what the display put
// there, its field keeps the stored value.
enum class TShownControl : int {
    CalInterval, Gas1, Gas2, Gas3, Gas4, Bump1, Bump2, Bump3, Bump4, PIN,
    AudioSensitivity, AudioMinimum, LCDContrast, PumpLowFlow, Count
};
using TShownSet = std::bitset<size_t(TShownControl::Count)>;

// The page's controls as Set Config reads them.
struct TDockPageControls {
    bool CalIntervalEnabled = false;
    int CalIntervalIndex = -1;
    // Gas slots 1-4: the spin value and the gas code of the slot's name;
    // a slot that does not count (slot 1 without a name, slots 2-4 not
    // enabled, not visible or without a name) is not written.
    std::array<double, 4> GasValue{};
    std::array<uint8_t, 4> GasCode{};
    std::array<bool, 4> GasCounts{};
    std::array<int, 4> BumpDuration{};
    bool EnableO2Bump = false;
    QString SerialText;
    QString PINText;
    bool WritePIN = false;
    bool CheckPIN = false;
    bool CheckInstrRemoved = false;
    QString PumpFlowText;
    int LCDContrast = 0;
    int AudioSensitivityIndex = -1;
    int AudioMinimum = 0;
    // The advanced group (written in the shop modes only).
    QString VisualSpanText;
    QString AudioSpanText;
    QString AudioMinText;
    QString BumpLowText;
    QString BumpHighText;
    QString RecordCountText;
    QString FirstRecordText;
    QString NextRecordText;
    QString MicGainText;
    QString ProtoVerText;
    int PumpLowFlowIndex = -1;
    std::array<bool, 13> SupportedGas{};
    // Controls that still show a value the display could not show.
    TShownSet KeepStored;
};

struct TWriteBackResult {
    // Empty when the write-back went through; otherwise the text that tells
    // which edit was refused, and Record is the stored record unchanged.
    QString Refused;
    TDockConfigRecord Record;
    // The concentration written into a slot whose gas name is "O2".
    std::optional<int> O2Concentration;
};

// Parses a whole number typed into an edit; blanks around it are allowed.
std::optional<qint64> WholeNumber(const QString& Text);

// Copies the controls into a copy of Stored in the order of the write-back
// table. Every edit is checked first: one that is not a whole number or does
// not fit its field refuses the whole write-back.
TWriteBackResult WriteBackDockPage(const TDockConfigRecord& Stored, const TDockPageControls& Page, uint16_t RunMode);

}  // namespace dockpage
