/*
 * Converts the dock's 34-byte test records between wire bytes and TDockTestRecord, and collects
 * the bytes of a stored-record download. One field table, Layout, drives both decoding and
 * encoding, with the reversedrecord reader or writer placing each field. TStoredRecordBuffer is
 * filled by Append after a Clear and hands its bytes to StoredTestRecord, which caps them at
 * StoredBufferSize and yields only whole records. FromNorvaleTime turns a failed packed-time
 * decode into a message and a fixed fallback time.
 */
#include "links/DockTestRecord.h"
#include "links/DeviceTime.h"
#include "links/PackedTime.h"
#include "links/ReversedRecord.h"

#include "platform/Dialogs.h"

#include <algorithm>
#include <type_traits>

namespace docktest {
namespace {

// PC offsets of the fields.
constexpr int OffT63 = 0;
constexpr int OffBumpTime = 1;
constexpr int OffBumpResponse = 2;
constexpr int OffPossibleSpan = 4;
constexpr int OffGasValue = 6;
constexpr int OffOldSpan = 8;
constexpr int OffFlags = 10;
constexpr int OffPassFail = 11;
constexpr int OffBatteryOrLifetime = 12;
constexpr int OffSensorCode = 14;
constexpr int OffInstrumentType = 15;
constexpr int OffAlarmLevel1 = 16;
constexpr int OffAlarmLevel2 = 18;
constexpr int OffTWA = 20;
constexpr int OffSTEL = 22;
constexpr int OffFirmwareVersion = 24;
constexpr int OffDateTime = 26;
// Each field's size is the gap to the next offset, and the last field runs to RecordSize:
// SerialNumber at 30 takes 4 bytes, which by the header's rule lie at wire bytes 0 to 3.
constexpr int OffSerialNumber = 30;

using Reader = reversedrecord::TReader<RecordSize>;
using Writer = reversedrecord::TWriter<RecordSize>;

// Decoding and encoding share this one table, so the two directions cannot disagree on an offset;
// when encoding, Rec is const TDockTestRecord.
template <class Rec, class Codec>
void Layout(Rec& R, Codec& C)
{
    C.Number(OffT63, R.T63);
    C.Number(OffBumpTime, R.BumpTime);
    C.Number(OffBumpResponse, R.BumpResponse);
    C.Number(OffPossibleSpan, R.PossibleSpan);
    C.Number(OffGasValue, R.GasValue);
    C.Number(OffOldSpan, R.OldSpan);
    C.Number(OffFlags, R.Flags);
    C.Number(OffPassFail, R.PassFail);
    C.Number(OffBatteryOrLifetime, R.BatteryOrLifetime);
    C.Number(OffSensorCode, R.SensorCode);
    C.Number(OffInstrumentType, R.InstrumentType);
    C.Number(OffAlarmLevel1, R.AlarmLevel1);
    C.Number(OffAlarmLevel2, R.AlarmLevel2);
    C.Number(OffTWA, R.TWA);
    C.Number(OffSTEL, R.STEL);
    C.Number(OffFirmwareVersion, R.FirmwareVersion);
    C.Number(OffDateTime, R.DateTime);
    C.Number(OffSerialNumber, R.SerialNumber);
}

}  // namespace

std::optional<TDockTestRecord> DecodeTestRecord(std::span<const uint8_t> Wire)
{
    // Any other length is refused before the reader touches a byte.
    if (Wire.size() != size_t(RecordSize))
        return std::nullopt;
    TDockTestRecord record;
    Reader reader{Wire};
    Layout(record, reader);
    return record;
}

std::array<uint8_t, RecordSize> EncodeTestRecord(const TDockTestRecord& Record)
{
    std::array<uint8_t, RecordSize> wire{};
    Writer writer{wire};
    Layout(Record, writer);
    return wire;
}

int StoredRecordCount(int Count)
{
    // Integer division drops a partial record: 100 bytes give 2 records and 32 leftover bytes, and
    // zero or negative counts give 0.
    return Count > 0 ? Count / RecordSize : 0;
}

std::optional<TDockTestRecord> StoredTestRecord(std::span<const uint8_t> Downloaded, int N)
{
    // Only the first StoredBufferSize bytes count: 65535 / 34 gives 1927 records, so N runs from 0
    // to 1926 and the 17 bytes after them are never read.
    if (N < 0 || N >= StoredRecordCount(int(std::min<size_t>(Downloaded.size(), StoredBufferSize))))
        return std::nullopt;
    return DecodeTestRecord(Downloaded.subspan(size_t(N) * RecordSize, RecordSize));
}

std::vector<TDockTestRecord> SplitStoredRecords(std::span<const uint8_t> Downloaded)
{
    std::vector<TDockTestRecord> records;
    const size_t whole = Downloaded.size() / RecordSize;
    records.reserve(whole);
    for (size_t n = 0; n < whole; ++n)
        records.push_back(*DecodeTestRecord(Downloaded.subspan(n * RecordSize, RecordSize)));
    return records;
}

TStoredRecordBuffer::TStoredRecordBuffer() : Buffer(StoredBufferSize, 0) {}

// Bytes past Count are still zero from construction or an earlier Clear, because Append writes
// only at Count, so only the first Count bytes need zeroing.
void TStoredRecordBuffer::Clear()
{
    // Zeroed as well, so nothing of an earlier download is left to be read.
    std::fill(Buffer.begin(), Buffer.begin() + Count, uint8_t(0));
    Count = 0;
}

bool TStoredRecordBuffer::Append(std::span<const uint8_t> Piece)
{
    for (uint8_t byte : Piece) {
        // The check is made per byte, so a piece that overflows keeps its leading bytes: with
        // Count at 65530, a 10-byte piece stores 5 bytes and returns false.
        if (Count >= StoredBufferSize)
            return false;
        Buffer[size_t(Count++)] = byte;
    }
    return true;
}

bool TStoredRecordBuffer::Append(const QByteArray& Piece)
{
    return Append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Piece.constData()),
                                           size_t(Piece.size())));
}

std::span<const uint8_t> TStoredRecordBuffer::Bytes() const
{
    return std::span<const uint8_t>(Buffer.data(), size_t(Count));
}

std::optional<TDockTestRecord> TStoredRecordBuffer::Record(int N) const
{
    // The 65535-byte cap and the bounds on N come from StoredTestRecord.
    return StoredTestRecord(Bytes(), N);
}

std::optional<QDateTime> DecodePackedDateTime(uint32_t Packed)
{
    return packedtime::DecodePackedTime(Packed);
}

}  // namespace docktest

bool TDockTestRecord::PassFailBit(int Index) const
{
    // Indexes outside 0 to 7 read false instead of shifting past the byte.
    return Index >= 0 && Index < 8 && (PassFail & (1u << Index)) != 0;
}

bool TDockTestRecord::VibratorInstalled() const
{
    return (Flags & (1u << docktest::VibratorInstalledIndex)) != 0;
}

QDateTime FromNorvaleTime(uint32_t Packed)
{
    if (auto value = docktest::DecodePackedDateTime(Packed))
        return *value;
    // The fields are split again only so the message can show them, in month/day/year order.
    const packedtime::TPackedParts p = packedtime::SplitPackedTime(Packed);
    platform::Dialogs().ShowMessage(
        QString("Error converting date time in FromNorvaleTime Date= %1/%2/%3 %4:%5:%6")
            .arg(p.Month).arg(p.Day).arg(p.Year).arg(p.Hour).arg(p.Minute).arg(p.Second),
        platform::MsgKind::Error);
    return DeviceWallClock(QDate(1900, 1, 1), QTime(1, 0, 0));
}
