/*
 * Checks the codecs for the instrument's logs: exact-size decoding and re-encoding of 10-byte
 * events, 64-byte session headers and 8-byte datalog records; the byte layout of each request; the
 * parsing of count, event, header and record replies; and the 1-based tables that hold the
 * results. Span views a QByteArray as bytes for the decoders. HeaderWire sets a distinct value in
 * every header field read, so each accessor can be matched to its offset.
 */
#include "links/QuilantLogRecords.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quilantlog;
using testing_support::Bytes;

namespace {

std::span<const uint8_t> Span(const QByteArray& A)
{
    // The view points into A's buffer, so it is valid only while A lives unchanged.
    return {reinterpret_cast<const uint8_t*>(A.constData()), size_t(A.size())};
}

// An event entry: start 0x12345678, peak 300, average -2, duration 65.
const QByteArray EventWire = Bytes({0x78, 0x56, 0x34, 0x12, 0x2C, 0x01, 0xFE, 0xFF, 0x41, 0x00});

// A 64-byte session header with every field the system reads set.
QByteArray HeaderWire()
{
    QByteArray h(64, '\0');
    // Writes v little endian. Negative values keep their low 16 bits, so -3 becomes 0xFD, 0xFF.
    auto put16 = [&](int at, int v) { h[at] = char(v & 0xFF); h[at + 1] = char((v >> 8) & 0xFF); };
    put16(0, 0x0102);
    put16(2, -3);
    put16(4, 10);                                          // records
    h[6] = 0x11; h[7] = 0x22; h[8] = 0x33; h[9] = 0x44;    // start 0x44332211
    h[10] = 0x55; h[11] = 0x66; h[12] = 0x77; h[13] = 0x08;  // stop 0x08776655
    h[14] = 0x40; h[15] = 0xE2; h[16] = 0x01; h[17] = 0x00;  // serial 123456
    put16(18, 60);
    put16(20, 0xA55A);
    put16(22, -5); put16(24, 250); put16(26, 20); put16(28, 15); put16(30, 35);
    put16(32, -10); put16(34, 45);
    put16(36, 200); put16(38, 100); put16(40, 50); put16(42, 150);
    // Four bytes at offsets 52 to 55 are returned as the SoftwareVersion text.
    h[52] = '6'; h[53] = '.'; h[54] = '3'; h[55] = 'a';
    put16(56, 0x8001);
    // Offset 60 is the single-byte sensor code.
    h[60] = 2;
    return h;
}

TEST(QuilantLogRecords, EventDecodesLittleEndian)
{
    // 0x012C is 300, 0xFFFE is -2 as a signed 16-bit value, and 0x41 is 65.
    const auto e = DecodeEvent(Span(EventWire));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->StartTime, 0x12345678u);
    EXPECT_EQ(e->PeakReading, 300);
    EXPECT_EQ(e->AvgReading, -2);
    EXPECT_EQ(e->Duration, 65);
    // Encoding the decoded event gives back the same 10 bytes.
    const auto back = EncodeEvent(*e);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()), 10), EventWire);
}

TEST(QuilantLogRecords, DecodersRefuseWrongSizes)
{
    // Decoders take only their exact size: 9 or 11 bytes for an event, 63 for a header, 7 for a
    // record.
    EXPECT_FALSE(DecodeEvent(Span(EventWire.left(9))));
    EXPECT_FALSE(DecodeEvent(Span(EventWire + 'x')));
    EXPECT_FALSE(DecodeSessionHeader(Span(HeaderWire().left(63))));
    EXPECT_FALSE(DecodeDatalogRecord(Span(Bytes({1, 2, 3, 4, 5, 6, 7}))));
}

TEST(QuilantLogRecords, SessionHeaderFieldsByHeaderOffset)
{
    // The decoded record keeps "CK" ahead of the 64 header bytes, so header offset k is at
    // Stored[k + 2]. Each accessor below reads its field by header offset.
    const auto h = DecodeSessionHeader(Span(HeaderWire()));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Stored[0], 'C');
    EXPECT_EQ(h->Stored[1], 'K');
    EXPECT_EQ(h->Stored[2 + 4], 10);  // header offset 4 is stored at 6
    EXPECT_EQ(h->FirstValue(), 0x0102);
    EXPECT_EQ(h->SecondValue(), -3);
    EXPECT_EQ(h->NumOfPts(), 10);
    EXPECT_EQ(h->StartTime(), 0x44332211u);
    EXPECT_EQ(h->StopTime(), 0x08776655u);
    EXPECT_EQ(h->SerialNumber(), 123456u);
    EXPECT_EQ(h->SampleInterval(), 60);
    EXPECT_EQ(h->Settings(), 0xA55A);
    EXPECT_EQ(h->MinReading(), -5);
    EXPECT_EQ(h->MaxReading(), 250);
    EXPECT_EQ(h->AvgReading(), 20);
    EXPECT_EQ(h->TWA(), 15);
    EXPECT_EQ(h->STEL(), 35);
    EXPECT_EQ(h->TempMin(), -10);
    EXPECT_EQ(h->TempMax(), 45);
    EXPECT_EQ(h->DangerAlarm(), 200);
    EXPECT_EQ(h->WarnAlarm(), 100);
    EXPECT_EQ(h->TwaAlarm(), 50);
    EXPECT_EQ(h->StelAlarm(), 150);
    EXPECT_EQ(h->SoftwareVersion(), QByteArray("6.3a"));
    EXPECT_EQ(h->AlarmFlags(), 0x8001);
    EXPECT_EQ(h->SensorCode(), 2);
}

TEST(QuilantLogRecords, DatalogRecordDecodes)
{
    // Session 7, then 0x81, then 0x03E8 = 1000, 0xFFF6 = -10 and 0x0064 = 100, all little endian.
    const QByteArray w = Bytes({7, 0x81, 0xE8, 0x03, 0xF6, 0xFF, 0x64, 0x00});
    const auto r = DecodeDatalogRecord(Span(w));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (TDatalogRecord{7, 0x81, 1000, -10, 100}));
    const auto back = EncodeDatalogRecord(*r);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()), 8), w);
}

// Counts and clears are three letters only; the event request adds its first entry and count, the
// header request its session.
TEST(QuilantLogRecords, RequestBytes)
{
    EXPECT_EQ(CountEventsRequest(), QByteArray("CKE"));
    EXPECT_EQ(EventPacketRequest(4, 3), QByteArray("DED") + Bytes({4, 3}));
    EXPECT_EQ(CountSessionsRequest(), QByteArray("CKD"));
    EXPECT_EQ(SessionHeaderRequest(3), QByteArray("RSS") + Bytes({3}));
    // The record number goes high byte first: 300 is 1, 44.
    EXPECT_EQ(RecordPacketRequest(2, 300, 8), QByteArray("DSD") + Bytes({2, 1, 44, 8}));
    EXPECT_EQ(RecordPacketRequest(1, 1, 4), QByteArray("DSD") + Bytes({1, 0, 1, 4}));
    EXPECT_EQ(ClearEventsRequest(), QByteArray("CLE"));
    EXPECT_EQ(ClearDataloggerRequest(), QByteArray("CLD"));
}

TEST(QuilantLogRecords, CountReplies)
{
    // ParseCountReply accepts only "ACK" at the very start, followed by exactly one count byte,
    // four bytes in all.
    struct Case {
        QByteArray Reply;
        std::optional<uint8_t> Count;
    } cases[] = {
        {QByteArray("ACK") + Bytes({5}), 5},
        {QByteArray("ACK") + Bytes({0}), 0},
        {QByteArray("ACK") + Bytes({255}), 255},
        {QByteArray("ACK"), std::nullopt},         // no count byte: not read past the reply
        {QByteArray("xACK"), std::nullopt},
        {QByteArray("ACK") + Bytes({1, 2}), std::nullopt},  // longer than 4
        {QByteArray("NAK") + Bytes({1}), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCountReply(c.Reply), c.Count) << c.Reply.toHex().constData();

    // The "Not a Datalogger" reply is not a count reply. It is recognised on its own, and its
    // trailing byte gives the count.
    const QByteArray blackbox = QByteArray("ACKNot a Datalogger") + Bytes({3});
    EXPECT_FALSE(ParseCountReply(blackbox));
    EXPECT_TRUE(IsNotDataloggerReply(blackbox));
    EXPECT_EQ(NotDataloggerCount(blackbox), 3);
    EXPECT_FALSE(IsNotDataloggerReply("ACK"));
    // A bare "ACK" confirms a clear.
    EXPECT_TRUE(IsClearedReply("ACK"));
    EXPECT_FALSE(IsClearedReply("NAK"));
}

TEST(QuilantLogRecords, EventPacketParses)
{
    // "ACK", the first event 4, the count 2, then two 10-byte entries.
    const QByteArray reply = QByteArray("ACK") + Bytes({4, 2}) + EventWire + EventWire;
    const TEventPacket p = ParseEventPacket(reply);
    EXPECT_EQ(p.Kind, TPacketKind::Data);
    EXPECT_EQ(p.FirstEvent, 4);
    ASSERT_EQ(p.Entries.size(), 2u);
    EXPECT_EQ(p.Entries[1].StartTime, 0x12345678u);

    EXPECT_EQ(ParseEventPacket("ACKDataNotFound").Kind, TPacketKind::DataNotFound);
    EXPECT_EQ(ParseEventPacket("NAK").Kind, TPacketKind::Failed);
}

TEST(QuilantLogRecords, EventPacketShorterThanItsCountFails)
{
    const QByteArray cases[] = {
        QByteArray("ACK"),                                                  // nothing after ACK
        QByteArray("ACK") + Bytes({1}),                                     // no count
        QByteArray("ACK") + Bytes({1, 2}) + EventWire,                      // 2 announced, 1 held
        QByteArray("ACK") + Bytes({1, 1}) + EventWire.left(9),              // entry cut short
        QByteArray("ACK") + Bytes({1, 255}) + EventWire,                    // count far beyond
    };
    for (const auto& r : cases) {
        const TEventPacket p = ParseEventPacket(r);
        EXPECT_EQ(p.Kind, TPacketKind::Failed) << r.toHex().constData();
        // A failed packet hands back no entries, even when some whole entries were present.
        EXPECT_TRUE(p.Entries.empty());
    }
}

TEST(QuilantLogRecords, SessionHeaderPacketStoredFromSecondLetterOfAck)
{
    // The reply is accepted with a byte ahead of "ACK" and extra bytes after the header. The
    // header decodes the same as the 64 bytes alone.
    const QByteArray reply = QByteArray("xACK") + HeaderWire() + "tail";
    const TSessionHeaderPacket p = ParseSessionHeaderPacket(reply);
    ASSERT_EQ(p.Kind, TPacketKind::Data);
    EXPECT_EQ(p.Header, *DecodeSessionHeader(Span(HeaderWire())));

    EXPECT_EQ(ParseSessionHeaderPacket("ACKInvalid Session Number").Kind, TPacketKind::InvalidSession);
    // 63 header bytes, a bare "ACK", or a NAK each give Failed.
    EXPECT_EQ(ParseSessionHeaderPacket(QByteArray("ACK") + HeaderWire().left(63)).Kind, TPacketKind::Failed);
    EXPECT_EQ(ParseSessionHeaderPacket("ACK").Kind, TPacketKind::Failed);
    EXPECT_EQ(ParseSessionHeaderPacket("NAK" + HeaderWire()).Kind, TPacketKind::Failed);
}

TEST(QuilantLogRecords, RecordPacketFirstNumberLowByteFirst)
{
    const QByteArray rec = Bytes({1, 0, 10, 0, 5, 0, 7, 0});
    // In replies the first record goes low byte first: 44, 1 is 300. Requests put the high byte
    // first.
    const QByteArray reply = QByteArray("ACK") + Bytes({44, 1, 2}) + rec + rec;
    const TRecordPacket p = ParseRecordPacket(reply);
    ASSERT_EQ(p.Kind, TPacketKind::Data);
    EXPECT_EQ(p.FirstRecord, 300);
    ASSERT_EQ(p.Records.size(), 2u);
    EXPECT_EQ(p.Records[0], (TDatalogRecord{1, 0, 10, 5, 7}));

    EXPECT_EQ(ParseRecordPacket("ACKInvalid Session Number").Kind, TPacketKind::InvalidSession);
    EXPECT_EQ(ParseRecordPacket("ACKDataNotFound").Kind, TPacketKind::DataNotFound);
    EXPECT_EQ(ParseRecordPacket("NAK").Kind, TPacketKind::Failed);
    EXPECT_EQ(ParseRecordPacket(QByteArray("ACK") + Bytes({1, 0})).Kind, TPacketKind::Failed);
    // A count of 3 with only two records is Failed. A count of 0 with nothing after it parses as
    // Data.
    EXPECT_EQ(ParseRecordPacket(QByteArray("ACK") + Bytes({1, 0, 3}) + rec + rec).Kind, TPacketKind::Failed);
    EXPECT_EQ(ParseRecordPacket(QByteArray("ACK") + Bytes({1, 0, 0})).Kind, TPacketKind::Data);
}

TEST(QuilantLogRecords, HeaderRecordCountLimited)
{
    // Patches the record count at header offsets 4 and 5.
    auto withCount = [](int n) {
        QByteArray h = HeaderWire();
        h[4] = char(n & 0xFF);
        h[5] = char((n >> 8) & 0xFF);
        return *DecodeSessionHeader(Span(h));
    };
    EXPECT_EQ(LimitedRecordCount(withCount(10)), 10);
    EXPECT_EQ(LimitedRecordCount(withCount(8184)), 8184);
    EXPECT_EQ(LimitedRecordCount(withCount(9000)), 8184);
    // Counts are capped at 8184, and a negative count becomes 0.
    EXPECT_EQ(LimitedRecordCount(withCount(-1)), 0);
}

TEST(QuilantLogRecords, TablesStayWithinTheirRoom)
{
    TInstrumentEventList events;
    // The event list keeps appending past 40 entries. At is 1-based, so 0 and Count + 1 are empty.
    for (int i = 0; i < 40; ++i)  // more than the instrument's 25-entry log
        events.Append({uint32_t(i), 0, 0, 0});
    EXPECT_EQ(events.Count(), 40);
    EXPECT_EQ(events.At(40)->StartTime, 39u);
    EXPECT_FALSE(events.At(0));
    EXPECT_FALSE(events.At(41));

    TSessionHeaderList headers;
    headers.Resize(2);
    TSessionHeaderRecord h;
    h.Stored[2] = 9;
    // Set accepts only positions 1 to the size given by Resize.
    EXPECT_FALSE(headers.Set(0, h));
    EXPECT_TRUE(headers.Set(2, h));
    EXPECT_FALSE(headers.Set(3, h));
    EXPECT_EQ(headers.At(2)->FirstValue(), 9);
    headers.Truncate(1);
    EXPECT_EQ(headers.Count(), 1);
    // Truncate only shrinks; asking for 5 leaves the count at 1.
    headers.Truncate(5);
    EXPECT_EQ(headers.Count(), 1);

    TDatalogRecordList records;
    EXPECT_FALSE(records.Set(0, {}));
    // Record positions run from 1 to 8184. Setting the last one makes Size 8184, while slots never
    // set stay empty.
    EXPECT_TRUE(records.Set(8184, {1, 0, 0, 0, 0}));
    EXPECT_FALSE(records.Set(8185, {}));
    EXPECT_EQ(records.Size(), 8184);
    EXPECT_EQ(records.At(8184)->Session, 1);
    EXPECT_FALSE(records.At(5));  // room, but never stored
}

}  // namespace
