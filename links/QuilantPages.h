#pragma once
// The two 64-byte configuration pages of the single-gas and the disposable
// instrument (the unit page and the sensor page) and the packed date and time
// the instrument uses in its pages and logs. Numbers are little-endian, signed
// 16-bit unless marked otherwise. Everything here is pure: the page types
// keep the bytes as the instrument sent them and read or write fields at
// named offsets; bytes the system does not use go back unchanged.

#include "links/PackedTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quilantpage {

inline constexpr int PageSize = 64;

// Offsets of the unit page.
namespace unitoff {
inline constexpr int InstrumentType = 0;      // u8: 9 single-gas, 10 disposable
inline constexpr int FirmwareVersion = 2;     // i16: version x 10
inline constexpr int Options = 4;             // u16: option bits
inline constexpr int SamplingInterval = 6;    // i16: datalog interval, seconds
inline constexpr int SecurityBeepInterval = 14;  // i16: seconds
inline constexpr int Status = 16;             // u8: status bits
inline constexpr int QCField18 = 18;          // i16: QC file only
inline constexpr int SerialNumber = 22;       // u32
inline constexpr int SensorCode = 34;         // u16: the low byte is the gas code
inline constexpr int StelTime = 44;           // u8: minutes
inline constexpr int BumpReminder = 45;       // u8: days
inline constexpr int FullCalDate = 46;        // u32: packed date and time
inline constexpr int QCField50 = 50;          // i16: QC file only
inline constexpr int QCField52 = 52;          // i16: QC file only
inline constexpr int QCField54 = 54;          // u8: QC file only
inline constexpr int CalDueReminder = 55;     // u8: days
inline constexpr int QCPair = 56;             // 6.3 on: u8 at 56 and 57; older: u16 at 56 and 58
inline constexpr int AccessPIN = 58;          // u16 (6.3 on)
inline constexpr int AlarmTone = 60;          // u8 (GX instruments)
}  // namespace unitoff

// Offsets of the sensor page.
namespace sensoroff {
inline constexpr int QCField0 = 0;            // i16: QC file only (an alarm level)
inline constexpr int WarningAlarm = 2;        // i16 (oxygen: ceiling alarm)
inline constexpr int DangerAlarm = 4;         // i16 (oxygen: low alarm)
inline constexpr int TwaAlarm = 6;            // i16
inline constexpr int StelAlarm = 8;           // i16
inline constexpr int QCField10 = 10;          // i16 each: QC file only
inline constexpr int QCField12 = 12;
inline constexpr int QCField14 = 14;
inline constexpr int QCField16 = 16;
inline constexpr int CalGasValue = 18;        // i16
inline constexpr int LastZeroCal = 20;        // u32: packed date and time
inline constexpr int LastSpanCal = 24;        // u32: packed date and time
inline constexpr int StatusWord = 32;         // u16: sensor status bits
inline constexpr int QCField42 = 42;          // i16 each: QC file only
inline constexpr int QCField44 = 44;
inline constexpr int QCField46 = 46;
inline constexpr int QCField48 = 48;
inline constexpr int QCField58 = 58;          // i16: QC file only (an alarm level)
}  // namespace sensoroff

// Bit numbers of the unit page's option word.
namespace optionbit {
inline constexpr int StandardClamping = 1;
inline constexpr int AlternateClamping = 2;
inline constexpr int AlarmLatchEnabled = 3;
inline constexpr int TwaAlarmEnabled = 4;
inline constexpr int PeakAlarmEnabled = 5;
inline constexpr int StelAlarmEnabled = 7;
inline constexpr int GasIndicatorModeFER = 8;
inline constexpr int IsRussian = 9;
inline constexpr int AlarmAckEnabled = 10;
inline constexpr int KarstShipMode = 11;
inline constexpr int DeadBattery = 12;
inline constexpr int VibrPowerSavemode = 13;
inline constexpr int MaxSensorResolution = 15;
}  // namespace optionbit

// Bit numbers of the unit page's status byte.
namespace statusbit {
inline constexpr int DLStatus = 0;
inline constexpr int NeverTurnOffMode = 1;
inline constexpr int VibratorInstalled = 2;
inline constexpr int CalDueLockOut = 6;
}  // namespace statusbit

// Bit numbers of the sensor page's status word.
namespace sensorbit {
inline constexpr int NeedsZeroCal = 0;
inline constexpr int NeedsSpanCal = 1;
}  // namespace sensorbit

// A 64-byte page with little-endian access at an offset. Offsets outside the
// page read as 0 and are not written.
class TEEPage {
public:
    TEEPage() { Data.fill(0); }

    std::span<const uint8_t, PageSize> Bytes() const { return Data; }
    QByteArray ToByteArray() const;
    uint8_t& operator[](int Offset) { return Data[static_cast<size_t>(Offset)]; }
    uint8_t operator[](int Offset) const { return Data[static_cast<size_t>(Offset)]; }

    // Replaces the whole page with the first 64 bytes of Source; false (and
    // nothing changed) when Source is shorter.
    bool Assign(std::span<const uint8_t> Source);
    bool Assign(const QByteArray& Source);

    uint8_t U8(int Offset) const;
    uint16_t U16(int Offset) const;
    int16_t I16(int Offset) const { return static_cast<int16_t>(U16(Offset)); }
    uint32_t U32(int Offset) const;
    void SetU8(int Offset, uint8_t Value);
    void SetU16(int Offset, uint16_t Value);
    void SetI16(int Offset, int16_t Value) { SetU16(Offset, static_cast<uint16_t>(Value)); }
    void SetU32(int Offset, uint32_t Value);

    // One bit of the u8 or u16 field at Offset.
    bool Bit8(int Offset, int Bit) const { return (U8(Offset) >> Bit) & 1u; }
    void SetBit8(int Offset, int Bit, bool Value);
    bool Bit16(int Offset, int Bit) const { return (U16(Offset) >> Bit) & 1u; }
    void SetBit16(int Offset, int Bit, bool Value);

    bool operator==(const TEEPage&) const = default;

private:
    static bool Fits(int Offset, int Width) { return Offset >= 0 && Offset + Width <= PageSize; }
    std::array<uint8_t, PageSize> Data;
};

}  // namespace quilantpage

// The unit page ("RAE"/"WAE" with page byte 1).
class TUnitEEImage : public quilantpage::TEEPage {
public:
    uint8_t InstrumentType() const { return U8(quilantpage::unitoff::InstrumentType); }
    void SetInstrumentType(uint8_t V) { SetU8(quilantpage::unitoff::InstrumentType, V); }
    int16_t FirmwareVersion() const { return I16(quilantpage::unitoff::FirmwareVersion); }
    void SetFirmwareVersion(int16_t V) { SetI16(quilantpage::unitoff::FirmwareVersion, V); }
    uint16_t Options() const { return U16(quilantpage::unitoff::Options); }
    void SetOptions(uint16_t V) { SetU16(quilantpage::unitoff::Options, V); }
    int16_t SamplingInterval() const { return I16(quilantpage::unitoff::SamplingInterval); }
    void SetSamplingInterval(int16_t V) { SetI16(quilantpage::unitoff::SamplingInterval, V); }
    int16_t SecurityBeepInterval() const { return I16(quilantpage::unitoff::SecurityBeepInterval); }
    void SetSecurityBeepInterval(int16_t V) { SetI16(quilantpage::unitoff::SecurityBeepInterval, V); }
    uint8_t Status() const { return U8(quilantpage::unitoff::Status); }
    void SetStatus(uint8_t V) { SetU8(quilantpage::unitoff::Status, V); }
    int16_t QCField18() const { return I16(quilantpage::unitoff::QCField18); }
    uint32_t SerialNumber() const { return U32(quilantpage::unitoff::SerialNumber); }
    void SetSerialNumber(uint32_t V) { SetU32(quilantpage::unitoff::SerialNumber, V); }
    uint16_t SensorWord() const { return U16(quilantpage::unitoff::SensorCode); }
    // The gas of the fitted sensor: the low byte of the sensor word.
    uint8_t SensorCode() const { return U8(quilantpage::unitoff::SensorCode); }
    uint8_t StelTime() const { return U8(quilantpage::unitoff::StelTime); }
    void SetStelTime(uint8_t V) { SetU8(quilantpage::unitoff::StelTime, V); }
    uint8_t BumpReminder() const { return U8(quilantpage::unitoff::BumpReminder); }
    void SetBumpReminder(uint8_t V) { SetU8(quilantpage::unitoff::BumpReminder, V); }
    uint32_t FullCalDate() const { return U32(quilantpage::unitoff::FullCalDate); }
    int16_t QCField50() const { return I16(quilantpage::unitoff::QCField50); }
    int16_t QCField52() const { return I16(quilantpage::unitoff::QCField52); }
    uint8_t QCField54() const { return U8(quilantpage::unitoff::QCField54); }
    uint8_t CalDueReminder() const { return U8(quilantpage::unitoff::CalDueReminder); }
    void SetCalDueReminder(uint8_t V) { SetU8(quilantpage::unitoff::CalDueReminder, V); }
    // The two QC values at 56: firmware 6.3 and later keep them as bytes 56
    // and 57 (each times 10), older firmware as the words at 56 and 58.
    uint8_t QCByte56() const { return U8(quilantpage::unitoff::QCPair); }
    uint8_t QCByte57() const { return U8(quilantpage::unitoff::QCPair + 1); }
    uint16_t QCWord56() const { return U16(quilantpage::unitoff::QCPair); }
    uint16_t QCWord58() const { return U16(quilantpage::unitoff::QCPair + 2); }
    uint16_t AccessPIN() const { return U16(quilantpage::unitoff::AccessPIN); }
    void SetAccessPIN(uint16_t V) { SetU16(quilantpage::unitoff::AccessPIN, V); }
    uint8_t AlarmTone() const { return U8(quilantpage::unitoff::AlarmTone); }
    void SetAlarmTone(uint8_t V) { SetU8(quilantpage::unitoff::AlarmTone, V); }

    bool OptionBit(int Bit) const { return Bit16(quilantpage::unitoff::Options, Bit); }
    void SetOptionBit(int Bit, bool V) { SetBit16(quilantpage::unitoff::Options, Bit, V); }
    bool StatusBit(int Bit) const { return Bit8(quilantpage::unitoff::Status, Bit); }
    void SetStatusBit(int Bit, bool V) { SetBit8(quilantpage::unitoff::Status, Bit, V); }
};

// The sensor page ("RAE"/"WAE" with page byte 2).
class TSensorEEImage : public quilantpage::TEEPage {
public:
    int16_t QCField0() const { return I16(quilantpage::sensoroff::QCField0); }
    int16_t WarningAlarm() const { return I16(quilantpage::sensoroff::WarningAlarm); }
    void SetWarningAlarm(int16_t V) { SetI16(quilantpage::sensoroff::WarningAlarm, V); }
    int16_t DangerAlarm() const { return I16(quilantpage::sensoroff::DangerAlarm); }
    void SetDangerAlarm(int16_t V) { SetI16(quilantpage::sensoroff::DangerAlarm, V); }
    int16_t TwaAlarm() const { return I16(quilantpage::sensoroff::TwaAlarm); }
    void SetTwaAlarm(int16_t V) { SetI16(quilantpage::sensoroff::TwaAlarm, V); }
    int16_t StelAlarm() const { return I16(quilantpage::sensoroff::StelAlarm); }
    void SetStelAlarm(int16_t V) { SetI16(quilantpage::sensoroff::StelAlarm, V); }
    int16_t QCField10() const { return I16(quilantpage::sensoroff::QCField10); }
    int16_t QCField12() const { return I16(quilantpage::sensoroff::QCField12); }
    int16_t QCField14() const { return I16(quilantpage::sensoroff::QCField14); }
    int16_t QCField16() const { return I16(quilantpage::sensoroff::QCField16); }
    int16_t CalGasValue() const { return I16(quilantpage::sensoroff::CalGasValue); }
    void SetCalGasValue(int16_t V) { SetI16(quilantpage::sensoroff::CalGasValue, V); }
    uint32_t LastZeroCal() const { return U32(quilantpage::sensoroff::LastZeroCal); }
    uint32_t LastSpanCal() const { return U32(quilantpage::sensoroff::LastSpanCal); }
    uint16_t StatusWord() const { return U16(quilantpage::sensoroff::StatusWord); }
    void SetStatusWord(uint16_t V) { SetU16(quilantpage::sensoroff::StatusWord, V); }
    int16_t QCField42() const { return I16(quilantpage::sensoroff::QCField42); }
    int16_t QCField44() const { return I16(quilantpage::sensoroff::QCField44); }
    int16_t QCField46() const { return I16(quilantpage::sensoroff::QCField46); }
    int16_t QCField48() const { return I16(quilantpage::sensoroff::QCField48); }
    int16_t QCField58() const { return I16(quilantpage::sensoroff::QCField58); }

    bool StatusBit(int Bit) const { return Bit16(quilantpage::sensoroff::StatusWord, Bit); }
    void SetStatusBit(int Bit, bool V) { SetBit16(quilantpage::sensoroff::StatusWord, Bit, V); }
};

namespace quilantpage {

// The packed date and time (see links/PackedTime.h).
using packedtime::TPackedParts;
using packedtime::SplitPackedTime;
using packedtime::DecodePackedTime;
// "Error converting date time in FromQuilantTime Date= M/D/Y h:m:s".
QString PackedTimeErrorText(uint32_t Value);
// What an impossible packed date converts to: 1 January 2000, 00:00:00 (a
// device time, DeviceTime.h, as the decoded ones).
QDateTime PackedTimeFallback();
// A disposable instrument's time: the PC's wall clock at PowerOn + Seconds,
// as a device time.
QDateTime SecondsSincePowerOn(const QDateTime& PowerOn, uint32_t Seconds);

}  // namespace quilantpage
