#pragma once
// The single-gas dock's test record and its stored-record memory.
//
// A test record is 34 bytes. On the wire ("GTR" answer, "STD" download) its
// bytes come in reverse order: a field of n bytes at PC offset o occupies wire
// bytes 34 - o - n to 33 - o, numbers big-endian. The decoders here are pure
// functions over bytes that check lengths before reading.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace docktest {

inline constexpr int RecordSize = 34;
// The stored-record buffer of the dock component.
inline constexpr int StoredBufferSize = 65535;

// Indexes of the pass/fail bits (bit 1 shl index of PassFail).
enum PassFailIndex : int {
    PassFailSpannedAndPassedIndex = 0,
    PassFailSpannedAndFailedIndex = 1,
    PassFailZeroIndex = 2,
    PassFailBumpIndex = 3,
    PassFailVisualIndex = 4,
    PassFailVibratorIndex = 5,
    PassFailAudioIndex = 6,
    PassFailGlobalIndex = 7,
};
// Bit 7 of Flags.
inline constexpr int VibratorInstalledIndex = 7;

}  // namespace docktest

// The PC record; fields in PC offset order (offset in the comment).
struct TDockTestRecord {
    uint8_t T63 = 0;                  //  0
    uint8_t BumpTime = 0;             //  1
    int16_t BumpResponse = 0;         //  2
    int16_t PossibleSpan = 0;         //  4
    uint16_t GasValue = 0;            //  6  calibration gas concentration
    int16_t OldSpan = 0;              //  8
    uint8_t Flags = 0;                // 10  bit 7: vibrator installed
    uint8_t PassFail = 0;             // 11  pass/fail bits 0-7
    uint16_t BatteryOrLifetime = 0;   // 12
    uint8_t SensorCode = 0;           // 14
    uint8_t InstrumentType = 0;       // 15  9 single-gas, 10 disposable
    uint16_t AlarmLevel1 = 0;         // 16
    uint16_t AlarmLevel2 = 0;         // 18
    uint16_t TWA = 0;                 // 20
    uint16_t STEL = 0;                // 22
    uint16_t FirmwareVersion = 0;     // 24
    uint32_t DateTime = 0;            // 26  packed date and time
    uint32_t SerialNumber = 0;        // 30

    // Pass/fail bit Index (0-7); other indexes read false.
    bool PassFailBit(int Index) const;
    bool VibratorInstalled() const;

    bool operator==(const TDockTestRecord&) const = default;
};

namespace docktest {

// The record of 34 wire bytes; nullopt unless Wire is exactly 34 bytes.
std::optional<TDockTestRecord> DecodeTestRecord(std::span<const uint8_t> Wire);
// The 34 wire bytes of a record.
std::array<uint8_t, RecordSize> EncodeTestRecord(const TDockTestRecord& Record);

// Number of whole records in Count downloaded bytes; a record cut off at the
// end is not a record.
int StoredRecordCount(int Count);
// Record N of the stored records in Downloaded (the bytes that arrived, back
// to back in wire order); nullopt when N is negative or record N is not
// complete in Downloaded.
std::optional<TDockTestRecord> StoredTestRecord(std::span<const uint8_t> Downloaded, int N);
// Every whole record of Downloaded, in order.
std::vector<TDockTestRecord> SplitStoredRecords(std::span<const uint8_t> Downloaded);

// The buffer that an "STD" download fills: at most 65535 bytes from its start.
// Only bytes appended since the last Clear count; a record is only taken from
// them.
class TStoredRecordBuffer {
public:
    TStoredRecordBuffer();

    // Empties the buffer (start of a download).
    void Clear();
    // Appends a piece byte by byte. When the buffer is already full at a byte
    // of the piece, that byte and the rest of the piece are dropped and the
    // result is false (the caller reports the overflow); true otherwise.
    bool Append(std::span<const uint8_t> Piece);
    bool Append(const QByteArray& Piece);

    int Size() const { return Count; }
    std::span<const uint8_t> Bytes() const;
    int RecordCount() const { return StoredRecordCount(Count); }
    std::optional<TDockTestRecord> Record(int N) const;

private:
    std::vector<uint8_t> Buffer;
    int Count = 0;
};

// The packed date-time of the dock's and the instrument's records: bits 0-16
// seconds since midnight, 17-21 day (0 taken as 1), 22-25 month (0 taken as 1,
// above 12 as 12), 26-31 year - 1990. Nullopt for a day that the month does
// not have.
std::optional<QDateTime> DecodePackedDateTime(uint32_t Packed);

}  // namespace docktest

// DecodePackedDateTime for display and storage: an impossible date shows
// "Error converting date time in FromNorvaleTime Date= M/D/Y h:m:s" and gives
// 1900-01-01 01:00:00. Both are device times (DeviceTime.h): the fields as
// the dock wrote them, valid in every zone of the PC.
QDateTime FromNorvaleTime(uint32_t Packed);
