// The dock test record ("GTR", "STD"), the stored-record buffer an "STD"
// download fills, and the packed date and time the records carry.
// Checks: a record survives decode and encode, the buffer keeps exactly the
// bytes appended up to its size and hands out only whole records, and the
// packed time's parts stay in range.

#include "FuzzSupport.h"

#include "links/DeviceTime.h"
#include "links/DockTestRecord.h"
#include "links/PackedTime.h"

#include <algorithm>

namespace {

void CheckRecord(std::span<const uint8_t> Wire)
{
    const auto record = docktest::DecodeTestRecord(Wire);
    FUZZ_CHECK(record.has_value() == (Wire.size() == size_t(docktest::RecordSize)));
    if (!record)
        return;
    const auto again = docktest::EncodeTestRecord(*record);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), Wire.begin()));
    for (int index = -1; index < 9; ++index)
        FUZZ_CHECK(record->PassFailBit(index) == (index >= 0 && index < 8 && ((record->PassFail >> index) & 1)));
    FUZZ_CHECK(record->VibratorInstalled() == ((record->Flags & 0x80) != 0));
}

void CheckPackedTime(uint32_t Packed)
{
    const packedtime::TPackedParts p = packedtime::SplitPackedTime(Packed);
    FUZZ_CHECK(p.Year >= 1990 && p.Year <= 1990 + 63);
    FUZZ_CHECK(p.Month >= 1 && p.Month <= 12);
    FUZZ_CHECK(p.Day >= 1 && p.Day <= 31);
    FUZZ_CHECK(p.Hour >= 0 && p.Hour <= 23);
    FUZZ_CHECK(p.Minute >= 0 && p.Minute <= 59);
    FUZZ_CHECK(p.Second >= 0 && p.Second <= 59);
    const auto value = docktest::DecodePackedDateTime(Packed);
    FUZZ_CHECK(value.has_value() == QDate(p.Year, p.Month, p.Day).isValid());
    FUZZ_CHECK(value == packedtime::DecodePackedTime(Packed));
    const QDateTime shown = FromNorvaleTime(Packed);
    if (value) {
        // A device time holds the fields as written, valid in every zone.
        FUZZ_CHECK(value->isValid() && value->timeSpec() == Qt::UTC);
        FUZZ_CHECK(value->date() == QDate(p.Year, p.Month, p.Day));
        FUZZ_CHECK(value->time() == QTime(p.Hour, p.Minute, p.Second));
        FUZZ_CHECK(shown == *value);
    } else {
        // The fallback is a device time too: 1 January 1900, 01:00, as shown.
        FUZZ_CHECK(shown == DeviceWallClock(QDate(1900, 1, 1), QTime(1, 0, 0)));
        FUZZ_CHECK(shown.date() == QDate(1900, 1, 1) && shown.time() == QTime(1, 0, 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const uint32_t packed = in.ConsumeIntegral<uint32_t>();
    // Bytes already in the buffer before the pieces (lets short inputs reach its end).
    const int prefill = in.ConsumeIntegralInRange<int>(0, docktest::StoredBufferSize + 40);
    std::vector<QByteArray> pieces;
    while (in.remaining_bytes() > 0 && pieces.size() < 64)
        pieces.push_back(fuzzsupport::Piece(in, 512));

    CheckPackedTime(packed);

    docktest::TStoredRecordBuffer buffer;
    QByteArray expected;
    {
        const QByteArray zeros(prefill, '\0');
        const bool fits = buffer.Append(zeros);
        FUZZ_CHECK(fits == (prefill <= docktest::StoredBufferSize));
        expected = zeros.left(docktest::StoredBufferSize);
    }
    for (const QByteArray& piece : pieces) {
        CheckRecord(fuzzsupport::Span(piece));
        const bool room = expected.size() + piece.size() <= docktest::StoredBufferSize;
        FUZZ_CHECK(buffer.Append(piece) == room);
        expected += piece.left(docktest::StoredBufferSize - expected.size());
    }
    FUZZ_CHECK(buffer.Size() == expected.size());
    const std::span<const uint8_t> bytes = buffer.Bytes();
    FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), fuzzsupport::Span(expected).begin()));

    const int count = buffer.RecordCount();
    FUZZ_CHECK(count == expected.size() / docktest::RecordSize);
    const std::vector<TDockTestRecord> all = docktest::SplitStoredRecords(bytes);
    FUZZ_CHECK(int(all.size()) == count);
    for (int n : {-1, 0, 1, count / 2, count - 1, count, count + 1}) {
        const auto r = buffer.Record(n);
        FUZZ_CHECK(r.has_value() == (n >= 0 && n < count));
        if (r) {
            FUZZ_CHECK(*r == all[size_t(n)]);
            FUZZ_CHECK(*r == docktest::DecodeTestRecord(bytes.subspan(size_t(n) * docktest::RecordSize,
                                                                       docktest::RecordSize)));
        }
    }
    buffer.Clear();
    FUZZ_CHECK(buffer.Size() == 0 && buffer.RecordCount() == 0 && !buffer.Record(0));
    return 0;
}
