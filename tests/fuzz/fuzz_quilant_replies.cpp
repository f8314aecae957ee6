// Replies to the instrument's commands and its two configuration pages.
// Checks: every decoder reads only from the data after the first "ACK",
// refuses data too short for it, and gives back what the data hold; page
// fields written at any offset read back, and offsets outside the page
// change nothing.

#include "FuzzSupport.h"

#include "links/QuilantFlash.h"
#include "links/QuilantPages.h"
#include "links/QuilantProtocol.h"

#include <cmath>

namespace {

uint32_t Le32(const QByteArray& D)
{
    // Reads the first four bytes as a little-endian number: bytes 01 02 00 00 give 513. It is used
    // only after a decoder has accepted the data.
    return uint32_t(uint8_t(D[0])) | uint32_t(uint8_t(D[1])) << 8 | uint32_t(uint8_t(D[2])) << 16 |
           uint32_t(uint8_t(D[3])) << 24;
}

// Writes Value at Offset in widths of one, two and four bytes and as bits. A write that fits
// inside the page reads back, and one that does not reads as 0: at offset PageSize - 1, U8 reads
// the value but U16 reads 0. An offset where not even one byte fits must leave the page as it was.
void CheckPage(quilantpage::TEEPage& Page, int Offset, uint32_t Value)
{
    const quilantpage::TEEPage before = Page;
    auto fits = [](int O, int W) { return O >= 0 && O + W <= quilantpage::PageSize; };

    Page.SetU8(Offset, uint8_t(Value));
    FUZZ_CHECK(Page.U8(Offset) == (fits(Offset, 1) ? uint8_t(Value) : 0));
    Page.SetU16(Offset, uint16_t(Value));
    FUZZ_CHECK(Page.U16(Offset) == (fits(Offset, 2) ? uint16_t(Value) : 0));
    FUZZ_CHECK(Page.I16(Offset) == int16_t(Page.U16(Offset)));
    Page.SetU32(Offset, Value);
    FUZZ_CHECK(Page.U32(Offset) == (fits(Offset, 4) ? Value : 0));
    // The top four bits of Value, less one: 0x30000000 gives bit 2. Bit8 is checked only for bits
    // 0 to 7.
    const int bit = int(Value >> 28) - 1;  // -1 .. 14
    Page.SetBit8(Offset, bit, true);
    if (fits(Offset, 1) && bit >= 0 && bit <= 7)
        FUZZ_CHECK(Page.Bit8(Offset, bit));
    Page.SetBit16(Offset, bit, false);
    if (fits(Offset, 2) && bit >= 0)
        FUZZ_CHECK(!Page.Bit16(Offset, bit));
    if (!fits(Offset, 1))
        FUZZ_CHECK(Page == before);
    FUZZ_CHECK(Page.ToByteArray().size() == quilantpage::PageSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    // Offsets reach eight bytes past each end of the page; page numbers go below 0 and above what
    // two bytes can hold.
    const int offset = in.ConsumeIntegralInRange<int>(-8, quilantpage::PageSize + 8);
    const uint32_t value = in.ConsumeIntegral<uint32_t>();
    const int pageNumber = in.ConsumeIntegralInRange<int>(-2, 70000);
    const QByteArray reply = fuzzsupport::Bytes(in.ConsumeRemainingBytes<uint8_t>());

    // The data is everything after the first "ACK". n is its length, or -1 with no "ACK", so every
    // size test below fails for such replies.
    const auto data = quilant::AckData(reply);
    FUZZ_CHECK(data.has_value() == quilant::HasAck(reply));
    if (data)
        FUZZ_CHECK(reply.endsWith(*data) && reply.indexOf("ACK") + 3 + data->size() == reply.size());
    const qsizetype n = data ? data->size() : -1;

    if (const auto who = quilant::DecodeWhoAnswer(reply)) {
        FUZZ_CHECK(*who >= 0 && n > 0);
        FUZZ_CHECK(data->toInt() == *who);
    }
    const auto seconds = quilant::DecodeSecondsCount(reply);
    FUZZ_CHECK(seconds.has_value() == (n >= quilant::SecondsCountDataSize));
    if (seconds)
        FUZZ_CHECK(*seconds == Le32(*data));
    const auto alarm = quilant::DecodeAlarmTime(reply);
    FUZZ_CHECK(alarm.has_value() == (n >= quilant::AlarmTimeDataSize));
    if (alarm)
        FUZZ_CHECK(*alarm == Le32(*data));

    if (const auto text = quilant::DecodeFirmwareText(reply)) {
        FUZZ_CHECK(!text->isEmpty() && n > 0);
        FUZZ_CHECK(QString::fromLatin1(*data).contains(*text));
        const double version = quilant::FirmwareVersionOf(*text);
        FUZZ_CHECK(std::isfinite(version));
        (void)quilant::AsksFlashVariant(*text);
    }
    const auto variant = quilant::DecodeFlashVariant(reply);
    FUZZ_CHECK(variant.has_value() == (n > 0));
    if (variant)
        FUZZ_CHECK(*variant == (*data)[0]);

    const auto page = quilant::DecodePageReply(reply);
    FUZZ_CHECK(page.has_value() == (n >= quilant::PageDataSize));
    TUnitEEImage unit;
    TSensorEEImage sensor;
    // An empty array stands for no page reply, and Assign refuses it; the sensor image takes the
    // whole reply when it holds a full page.
    FUZZ_CHECK(unit.Assign(page.value_or(QByteArray())) == page.has_value());
    FUZZ_CHECK(sensor.Assign(reply) == (reply.size() >= quilantpage::PageSize));
    if (page)
        FUZZ_CHECK(unit.ToByteArray() == page->left(quilantpage::PageSize));
    (void)quilantpage::PackedTimeErrorText(unit.FullCalDate());
    {
        // A moment of the PC (local time) plus the instrument's seconds, as a
        // device time: the PC's wall clock then, valid whatever the zone.
        const QDateTime powerOn(QDate(2020, 1, 1), QTime(0, 0));
        // LastSpanCal 90 must give 2020-01-01 00:01:30 marked as UTC, the local wall-clock fields
        // carried over unchanged.
        const QDateTime at = quilantpage::SecondsSincePowerOn(powerOn, sensor.LastSpanCal());
        const QDateTime local = powerOn.addSecs(qint64(sensor.LastSpanCal()));
        FUZZ_CHECK(at.isValid() && at.timeSpec() == Qt::UTC);
        FUZZ_CHECK(at.date() == local.date() && at.time() == local.time());
    }
    CheckPage(unit, offset, value);
    CheckPage(sensor, offset, value);

    const auto clock = quilant::DecodeClockBytes(reply);
    FUZZ_CHECK(clock.has_value() == (n >= quilant::ClockDataSize));
    if (clock) {
        // Data byte 0 is the second and byte 6 the year past 2000.
        FUZZ_CHECK(clock->Second == uint8_t((*data)[0]) && clock->Year == 2000 + uint8_t((*data)[6]));
        if (const auto moment = quilant::ClockDateTime(*clock)) {
            // A device time is valid in every zone and holds the fields as written.
            FUZZ_CHECK(moment->isValid() && moment->timeSpec() == Qt::UTC);
            FUZZ_CHECK(moment->date() == QDate(clock->Year, clock->Month, clock->Day));
            FUZZ_CHECK(moment->time() == QTime(clock->Hour, clock->Minute, clock->Second));
            const QByteArray set = quilant::SetClockRequest(*moment);
            FUZZ_CHECK(set.size() == 3 + quilant::ClockDataSize && set.startsWith("STC"));
            // The request is "STC" and the clock bytes; bytes 0 to 4 and 6 must match the data,
            // and byte 5 is not compared.
            for (int k : {0, 1, 2, 3, 4, 6})
                FUZZ_CHECK(set[3 + k] == (*data)[k]);
        }
    }

    const auto gas = quilant::DecodeGasReading(reply);
    if (gas)
        FUZZ_CHECK(n >= 3 && (*data)[0] == 'R' && *gas == (uint8_t((*data)[1]) << 8 | uint8_t((*data)[2])));
    const auto counts = quilant::DecodeCounts(reply);
    if (counts)
        FUZZ_CHECK(n >= 3 && QByteArray("BST").contains((*data)[0]));

    // The acknowledgement of a firmware page.
    const auto ack = quilantflash::PageAckResult(reply, pageNumber);
    // An acknowledgement needs exactly two data bytes, a big-endian page number. A match gives 0;
    // otherwise the result is -1 or the smaller of the two numbers when positive: 5 acknowledged
    // for page 7 gives 5 or -1.
    if (ack) {
        FUZZ_CHECK(data && n == 2);
        const int acknowledged = uint8_t((*data)[0]) * 256 + uint8_t((*data)[1]);
        if (acknowledged == pageNumber)
            FUZZ_CHECK(*ack == 0);
        else
            FUZZ_CHECK(*ack == -1 || (*ack > 0 && *ack == std::min(acknowledged, pageNumber)));
    }
    return 0;
}
