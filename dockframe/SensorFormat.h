#pragma once
// The sensor code table and the small formatters every part of the dock frame
// uses: sensor names, resolutions and units, alarm levels, alarm tones,
// firmware versions, serial numbers and gas values. Pure functions: no
// widgets, no I/O. The frame wraps the ones it shows in an edit
// (FormatAlarmLevel, FormatAlarmTone, FormatGasValueLevel, the gas-value spin
// edits) around the text and settings computed here.
//
// Sensor (gas) codes, one byte: 0 O2, 1 CO, 2 H2S, 3 SO2, 4 CO-, 5 Cl2,
// 6 ClO2, 7 NH3, 8 NO2, 9 PH3, 10 HCN, 11 CO+, 12 SO2 of the high range,
// 13 LEL; any other code is unknown. Levels are integers in units of
// 1/resolution (resolution 100 for ClO2 and PH3, 10 for the others).
//
// Decimal numbers are written with a point and rounded half away from zero
// on their exact decimal value (levels are integers over a power of ten).

#include "links/DockConfigRecord.h"

#include <QString>

#include <cstdint>

// --- the sensor code table ----------------------------------------------------

// "O2" ... "LEL"; "Unknown (" + code + ")" for codes 14-255.
QString GetSensorName(uint8_t Code);
// The sensor type number of the other instrument family (the datalog and
// event tables' senid column); 0 for unknown codes.
int GetPelko6SensorType(uint8_t Code);
// Resolution and decimals look at the code without its top bit (Code AND
// 127): 134 answers as 6. Codes whose low seven bits are 12 or more have
// resolution 10 and 0 decimals.
int GetSensorResolution(uint8_t Code);
int GetSensorDecPts(uint8_t Code);
// The spin-edit step: 0.1, 0.01 for codes 6 and 9, 1.0 for codes 12 and up.
float GetSensorIncr(uint8_t Code);
// "%" for O2, "ppm" for every other code.
QString GetSensorSuffix(uint8_t Code);

// --- formatters ------------------------------------------------------------------

// An alarm level for a sensor: "Disabled" for 0 (the frame then colours its
// edit green); otherwise level / resolution with two decimals for codes 6
// and 9 and one for every other code, followed, when WithUnit is set, by
// " %" for code 0 and " ppm" otherwise.
inline const QString AlarmDisabledText = QStringLiteral("Disabled");
QString FormatAlarmLevelText(int Level, uint8_t Code, bool WithUnit);
// The same, always with the unit.
QString FormatAlarmLevel2(int Level, uint8_t Code);
// Tone 0 "Two Tone", any other "Trill".
QString FormatAlarmToneText(int Tone);
// Firmware version word to text: GX "%2.2f" of Version / 100, otherwise
// "%2.1f" of Version / 10, followed by Suffix (63 -> "6.3", GX 901 -> "9.01").
// The serial is not used.
QString FormatFWVersionToStr(uint32_t Serial, int Version, const QString& Suffix, bool GX);
// "%5.5d".
QString FormatDockSerNum(qint64 Serial);
// Serials 1-99999 "%5.5d", every other value (0 included) "%9.9d".
QString FormatInstrSerNum(uint32_t Serial);

// Value / Divisor (a power of ten) with Decimals decimals, rounded half away
// from zero: FormatScaled(-25, 100, 1) is "-0.3".
QString FormatScaled(qint64 Value, int Divisor, int Decimals);

// --- gas values ----------------------------------------------------------------------

// A gas value for a gas code: value / resolution with one decimal, followed,
// when WithUnit is set, by " %" for code 0 (O2) and " ppm" otherwise.
QString FormatGasValueLevel(int Value, uint8_t Code, bool WithUnit);

// How a gas-value spin edit is set up for a concentration in device units:
// limits first widened to -999999..999999, then Minimum and Maximum (in that
// order), Decimals, Increment, Suffix, then Value.
struct TGasValueSpinSettings {
    double Value = 0;
    double Minimum = 0;
    double Maximum = 0;
    int Decimals = 0;
    double Increment = 1;
    QString Suffix;  // " %" or " ppm"
};
inline constexpr double GasSpinWideLimit = 999999;
TGasValueSpinSettings InitializeGasValueLevel(int Value, int LowerLimit, int UpperLimit, uint8_t Code);
// A spin edit's value back in device units: value x resolution to the
// nearest integer, halves to the even neighbour.
int FinalizeGasValueLevel(double SpinValue, uint8_t Code);

// Gas code of a gas name, compared exactly: "O2" 0, "CO" 1, "H2S" 2, "SO2" 3,
// "CO-" 4, "CL2" 5, "CLO2" 6, "NH3" 7, "NO2" 8, "PH3" 9, "HCN" 10, "CO+" 11;
// any other text 1.
int GetSensorIDFromName(const QString& Name);
// The calibration gas concentration of the first of the dock's six gas slots
// whose gas code is Code; 0 when none is. Empty slots (gas code 255) hold no
// gas and never match.
int GetDockCalGasCont(const TDockConfigRecord& Config, uint8_t Code);
// A limit of the bump response range: Percent of the calibration gas
// concentration, in unsigned arithmetic on the 16-bit concentration with
// the quotient taken as a signed 16-bit value (as the dock computes it).
int16_t BumpRangeLimit(int Concentration, int Percent);
