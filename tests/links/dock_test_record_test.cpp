/*
 * Checks that the 34-byte dock test record is decoded from and encoded back to its wire bytes,
 * that the stored-record download is cut into whole records, that the download buffer stops at
 * 65535 bytes, and how packed dock times become wall-clock times. FixtureRecord builds one known
 * record that most tests decode, re-encode or join into downloads. The time table also checks that
 * only invalid dates produce a recorded message.
 */
#include "links/DeviceTime.h"
#include "links/DockTestRecord.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <vector>

using namespace docktest;

namespace {

// A test record as the dock sends it, written byte by byte at wire positions.
std::vector<uint8_t> FixtureRecord(uint32_t Serial = 123456)
{
    // Multi-byte fields go most significant byte first; the default serial 123456 is 0x0001E240,
    // so bytes 0 to 3 are 00 01 E2 40.
    std::vector<uint8_t> w(34, 0);
    w[0] = uint8_t(Serial >> 24); w[1] = uint8_t(Serial >> 16);
    w[2] = uint8_t(Serial >> 8);  w[3] = uint8_t(Serial);      // SerialNumber
    w[4] = 0x4D; w[5] = 0x62; w[6] = 0xB0; w[7] = 0xF0;         // DateTime $4D62B0F0
    w[8] = 0x03; w[9] = 0x85;                                   // FirmwareVersion 901
    w[10] = 0x00; w[11] = 0x32;                                 // STEL 50
    w[12] = 0x00; w[13] = 0x64;                                 // TWA 100
    w[14] = 0x00; w[15] = 0xC8;                                 // AlarmLevel2 200
    w[16] = 0x01; w[17] = 0x2C;                                 // AlarmLevel1 300
    w[18] = 10;                                                 // InstrumentType
    w[19] = 2;                                                  // SensorCode
    w[20] = 0x0C; w[21] = 0x18;                                 // BatteryOrLifetime
    w[22] = 0x89;                                               // PassFail
    w[23] = 0x80;                                               // Flags
    // Signed fields are two's complement: 0xFF9C is 65436, less 65536 gives -100; 0xFF38 at bytes
    // 30 and 31 gives -200 the same way.
    w[24] = 0xFF; w[25] = 0x9C;                                 // OldSpan -100
    w[26] = 0x01; w[27] = 0xF4;                                 // GasValue 500
    w[28] = 0x7F; w[29] = 0xFF;                                 // PossibleSpan 32767
    w[30] = 0xFF; w[31] = 0x38;                                 // BumpResponse -200
    w[32] = 45;                                                 // BumpTime
    w[33] = 12;                                                 // T63
    return w;
}

// Expected times are built with the same DeviceWallClock conversion, so the table compares dates
// and times, not time-zone handling.
QDateTime At(int Y, int M, int D, int h, int m, int s)
{
    return DeviceWallClock(QDate(Y, M, D), QTime(h, m, s));
}

}  // namespace

TEST(DockTestRecord, FieldsComeFromTheirWireBytes)
{
    const auto r = DecodeTestRecord(FixtureRecord());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->SerialNumber, 123456u);
    EXPECT_EQ(r->DateTime, 0x4D62B0F0u);
    EXPECT_EQ(r->FirmwareVersion, 901);
    EXPECT_EQ(r->STEL, 50);
    EXPECT_EQ(r->TWA, 100);
    EXPECT_EQ(r->AlarmLevel2, 200);
    EXPECT_EQ(r->AlarmLevel1, 300);
    EXPECT_EQ(r->InstrumentType, 10);
    EXPECT_EQ(r->SensorCode, 2);
    EXPECT_EQ(r->BatteryOrLifetime, 0x0C18);
    EXPECT_EQ(r->PassFail, 0x89);  // the 23rd wire byte
    EXPECT_EQ(r->Flags, 0x80);
    EXPECT_EQ(r->OldSpan, -100);
    EXPECT_EQ(r->GasValue, 500);
    EXPECT_EQ(r->PossibleSpan, 32767);
    EXPECT_EQ(r->BumpResponse, -200);
    EXPECT_EQ(r->BumpTime, 45);
    EXPECT_EQ(r->T63, 12);
}

// Serial 0xFEDCBA98 has a non-zero value in every byte and the top bit set, so the round trip
// covers all four serial bytes as unsigned.
TEST(DockTestRecord, EncodeGivesTheWireBytesBack)
{
    const auto wire = FixtureRecord(0xFEDCBA98);
    const auto r = DecodeTestRecord(wire);
    ASSERT_TRUE(r);
    const auto back = EncodeTestRecord(*r);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), wire);
}

// Only exactly 34 bytes decode: 33, 35 and an empty span are all refused.
TEST(DockTestRecord, DecodeChecksTheLength)
{
    const auto wire = FixtureRecord();
    EXPECT_FALSE(DecodeTestRecord(std::span<const uint8_t>(wire.data(), 33)));
    std::vector<uint8_t> longer = wire;
    longer.push_back(0);
    EXPECT_FALSE(DecodeTestRecord(longer));
    EXPECT_FALSE(DecodeTestRecord({}));
}

TEST(DockTestRecord, PassFailAndVibratorBits)
{
    TDockTestRecord r;
    // Only one bit is set per pass, so PassFailBit(i) must report bit i of PassFail and nothing
    // else.
    for (int index = PassFailSpannedAndPassedIndex; index <= PassFailGlobalIndex; ++index) {
        r.PassFail = uint8_t(1u << index);
        for (int other = 0; other < 8; ++other)
            EXPECT_EQ(r.PassFailBit(other), other == index) << index << " " << other;
    }
    r.PassFail = 0xFF;
    // Even with all eight bits set, indexes outside 0 to 7 report false.
    EXPECT_FALSE(r.PassFailBit(8));
    EXPECT_FALSE(r.PassFailBit(-1));
    // The vibrator is bit 7 of Flags: 0x7F sets every other bit and still reads false.
    r.Flags = 0x7F;
    EXPECT_FALSE(r.VibratorInstalled());
    r.Flags = 0x80;
    EXPECT_TRUE(r.VibratorInstalled());
}

TEST(DockTestRecord, StoredRecordsAreWholeRecordsOfTheDownload)
{
    std::vector<uint8_t> download;
    for (uint32_t n = 0; n < 10; ++n) {
        const auto rec = FixtureRecord(1000 + n);
        download.insert(download.end(), rec.begin(), rec.end());
    }
    // Ten records of 34 bytes each make 340 bytes.
    ASSERT_EQ(download.size(), 340u);
    EXPECT_EQ(StoredRecordCount(340), 10);
    const auto all = SplitStoredRecords(download);
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all.front().SerialNumber, 1000u);
    EXPECT_EQ(all.back().SerialNumber, 1009u);
    ASSERT_TRUE(StoredTestRecord(download, 9));
    EXPECT_EQ(StoredTestRecord(download, 9)->SerialNumber, 1009u);
    EXPECT_FALSE(StoredTestRecord(download, 10));
    EXPECT_FALSE(StoredTestRecord(download, -1));

    // A record cut off at the end is not a record.
    const std::span<const uint8_t> cut(download.data(), 339);
    // 339 bytes hold 9 whole records (9 * 34 = 306) and a tenth cut one byte short, which is
    // dropped. Fewer than 34 bytes hold none.
    EXPECT_EQ(StoredRecordCount(339), 9);
    EXPECT_EQ(SplitStoredRecords(cut).size(), 9u);
    EXPECT_FALSE(StoredTestRecord(cut, 9));
    EXPECT_EQ(StoredRecordCount(0), 0);
    EXPECT_EQ(StoredRecordCount(33), 0);
    EXPECT_TRUE(SplitStoredRecords({}).empty());
}

TEST(DockTestRecord, BufferHoldsOnlyThisDownload)
{
    TStoredRecordBuffer buffer;
    for (uint32_t n = 0; n < 10; ++n)
        EXPECT_TRUE(buffer.Append(FixtureRecord(n)));
    EXPECT_EQ(buffer.Size(), 340);
    EXPECT_EQ(buffer.RecordCount(), 10);

    // A second, shorter download: one record and half of another.
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_FALSE(buffer.Record(0));
    buffer.Append(FixtureRecord(77));
    const auto half = FixtureRecord(78);
    buffer.Append(std::span<const uint8_t>(half.data(), 17));
    // 34 + 17 = 51 bytes, which is one whole record plus a half that does not count.
    EXPECT_EQ(buffer.Size(), 51);
    EXPECT_EQ(buffer.RecordCount(), 1);
    ASSERT_TRUE(buffer.Record(0));
    EXPECT_EQ(buffer.Record(0)->SerialNumber, 77u);
    EXPECT_FALSE(buffer.Record(1));  // not the earlier download's second record
    EXPECT_FALSE(buffer.Record(9));

    buffer.Clear();
    EXPECT_EQ(buffer.RecordCount(), 0);
    EXPECT_FALSE(buffer.Record(0));
}

TEST(DockTestRecord, BufferKeepsTheFirst65535Bytes)
{
    TStoredRecordBuffer buffer;
    // 70000 bytes in pieces of 1000: the 66th piece reaches the limit.
    std::vector<bool> results;
    for (int piece = 0; piece < 70; ++piece) {
        QByteArray data(1000, char(piece));
        // Pieces 0 to 64 fill 65000 bytes. Piece 65 fits only 535 of its bytes, and Append reports
        // false from then on.
        results.push_back(buffer.Append(data));
    }
    EXPECT_EQ(buffer.Size(), 65535);
    for (int piece = 0; piece < 70; ++piece)
        EXPECT_EQ(results[size_t(piece)], piece < 65) << piece;
    EXPECT_EQ(buffer.Bytes()[65534], 65);       // last byte kept: 66th piece
    // 65535 / 34 is 1927 whole records (65518 bytes), leaving 17 trailing bytes.
    EXPECT_EQ(buffer.RecordCount(), 65535 / 34);

    // Filling exactly up to the limit loses nothing; the next byte overflows.
    TStoredRecordBuffer exact;
    EXPECT_TRUE(exact.Append(QByteArray(65535, 'x')));
    EXPECT_EQ(exact.Size(), 65535);
    EXPECT_FALSE(exact.Append(QByteArray(1, 'y')));
    EXPECT_EQ(exact.Size(), 65535);
}

TEST(DockTestRecord, FromNorvaleTimeTable)
{
    auto& rec = testing_support::Recorder();
    // The year sits from bit 26 up as an offset from 1990: 19 gives 2009, 0 gives 1990, 63 gives
    // 2053. The month is in bits 22 to 25, the day in bits 17 to 21, and the seconds of the day in
    // bits 0 to 16.
    const uint32_t y2009 = 19u << 26;
    // Month or day 0 reads as 1, and months 13 to 15 read as 12. In the "seconds past a day" case,
    // 131071 seconds less 86400 leaves 44671, which is 12:24:31 on the same date. A date the
    // calendar lacks yields 1900-01-01 01:00:00 and a message giving month/day/year.
    struct Case {
        const char* What;
        uint32_t Packed;
        QDateTime Expected;
        QString Message;  // empty: none
    } cases[] = {
        {"ordinary", 0x4C000000u + (5u << 22) + (17u << 17) + 45296u, At(2009, 5, 17, 12, 34, 56), {}},
        {"day 0 month 0", y2009, At(2009, 1, 1, 0, 0, 0), {}},
        {"day 0", y2009 | (7u << 22), At(2009, 7, 1, 0, 0, 0), {}},
        {"month 13", y2009 | (13u << 22) | (25u << 17) | 3600u, At(2009, 12, 25, 1, 0, 0), {}},
        {"month 15", y2009 | (15u << 22) | (31u << 17), At(2009, 12, 31, 0, 0, 0), {}},
        {"year 1990", (3u << 22) | (2u << 17) | 59u, At(1990, 3, 2, 0, 0, 59), {}},
        {"year 2053", (63u << 26) | (6u << 22) | (30u << 17), At(2053, 6, 30, 0, 0, 0), {}},
        {"seconds past a day", y2009 | (1u << 22) | (1u << 17) | 0x1FFFFu,
         At(2009, 1, 1, 12, 24, 31), {}},
        {"leap day", (18u << 26) | (2u << 22) | (29u << 17), At(2008, 2, 29, 0, 0, 0), {}},
        {"31 April", y2009 | (4u << 22) | (31u << 17), At(1900, 1, 1, 1, 0, 0),
         "Error converting date time in FromNorvaleTime Date= 4/31/2009 0:0:0"},
        {"29 February 2009", y2009 | (2u << 22) | (29u << 17) | 45296u, At(1900, 1, 1, 1, 0, 0),
         "Error converting date time in FromNorvaleTime Date= 2/29/2009 12:34:56"},
        {"day 31 of month 0 (January) is fine", y2009 | (31u << 17), At(2009, 1, 31, 0, 0, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The recorder is cleared for each case, so the messages checked belong to that case
        // alone.
        rec.Clear();
        EXPECT_EQ(FromNorvaleTime(c.Packed), c.Expected);
        if (c.Message.isEmpty())
            EXPECT_TRUE(rec.Messages().isEmpty()) << rec.Messages().join("|").toStdString();
        else
            EXPECT_EQ(rec.Messages(), QStringList{c.Message});
        // DecodePackedDateTime gives a value exactly when FromNorvaleTime raised no message, that
        // is, when the packed date exists.
        EXPECT_EQ(DecodePackedDateTime(c.Packed).has_value(), c.Message.isEmpty());
    }
}
