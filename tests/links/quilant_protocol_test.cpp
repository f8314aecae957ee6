// Requests and reply decoders of the instrument command set: literal wire
// bytes, the data counted from the first "ACK", and short replies refused.

#include "links/DeviceTime.h"
#include "links/QuilantProtocol.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using namespace quilant;
using testing_support::Bytes;

namespace {
}  // namespace

TEST(QuilantProtocol, RequestsOnTheWire)
{
    // Each request is three letters followed by a page byte: 1 for the unit page, 2 for the sensor
    // page and 7 for the alarm time.
    EXPECT_EQ(ReadPageRequest(UnitPageByte), Bytes({'R', 'A', 'E', 1}));
    EXPECT_EQ(ReadPageRequest(SensorPageByte), Bytes({'R', 'A', 'E', 2}));
    EXPECT_EQ(ReadPageRequest(AlarmTimeByte), Bytes({'R', 'A', 'E', 7}));
    EXPECT_EQ(WritePageRequest(2, QByteArray(64, '\x11')), Bytes({'W', 'A', 'E', 2}) + QByteArray(64, '\x11'));
    EXPECT_EQ(ReadCountsRequest(4), Bytes({'R', 'A', 'C', 4}));
    // The clock bytes are second, minute, hour, day, month, a 0, then the year less 2000: 2010
    // gives 10.
    EXPECT_EQ(SetClockRequest(QDateTime(QDate(2010, 6, 7), QTime(8, 9, 10))),
              Bytes({'S', 'T', 'C', 10, 9, 8, 7, 6, 0, 10}));
    // The year byte is the year less 2000, modulo 256.
    EXPECT_EQ(SetClockRequest(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))).right(1), Bytes({0xFF}));
}

TEST(QuilantProtocol, DataBeginsAfterTheFirstAck)
{
    EXPECT_EQ(AckData("ACK"), QByteArray());
    // Bytes before the first "ACK" are dropped, and a later "ACK" stays part of the data.
    EXPECT_EQ(AckData("xxACKdataACK"), QByteArray("dataACK"));
    // Without an "ACK" there is no value at all. A bare "ACK" gives empty data.
    EXPECT_FALSE(AckData("NAK").has_value());
    EXPECT_FALSE(AckData("AC").has_value());
}

TEST(QuilantProtocol, PageReplyNeeds64DataBytes)
{
    const QByteArray page(64, '\x5A');
    EXPECT_EQ(DecodePageReply("ACK" + page), page);               // 67 characters
    // At least 64 bytes must follow the "ACK", and any extra bytes are returned as well.
    EXPECT_EQ(DecodePageReply("ACK" + page + "zz"), page + "zz");  // the whole data
    EXPECT_FALSE(DecodePageReply("ACK" + page.left(63)).has_value());  // 66
    // 67 characters but the data start two later: only 62 data bytes.
    EXPECT_FALSE(DecodePageReply("xxACK" + page.left(62)).has_value());
    EXPECT_FALSE(DecodePageReply("NAK" + page).has_value());
}

TEST(QuilantProtocol, NumbersOfTheReplies)
{
    EXPECT_EQ(DecodeAlarmTime(Bytes({'A', 'C', 'K', 0x04, 0x03, 0x02, 0x01})), 0x01020304u);
    EXPECT_FALSE(DecodeAlarmTime(Bytes({'A', 'C', 'K', 0x04, 0x03, 0x02})).has_value());
    // Counted from the "ACK", only 3 data bytes follow, so this reply is refused even though it is
    // 7 bytes long.
    EXPECT_FALSE(DecodeAlarmTime(Bytes({'x', 'A', 'C', 'K', 0x04, 0x03, 0x02})).has_value());
    EXPECT_EQ(DecodeSecondsCount(Bytes({'A', 'C', 'K', 0x10, 0x0E, 0x00, 0x00})), 3600u);
    EXPECT_FALSE(DecodeSecondsCount(Bytes({'A', 'C', 'K', 0x10})).has_value());

    // A gas reading needs the letter R and is read high byte first and unsigned: 0xFFFE is 65534.
    EXPECT_EQ(DecodeGasReading(Bytes({'A', 'C', 'K', 'R', 0xFF, 0xFE})), 65534);
    EXPECT_EQ(DecodeGasReading(Bytes({'A', 'C', 'K', 'R', 0x01, 0x02})), 0x0102);
    EXPECT_FALSE(DecodeGasReading(Bytes({'A', 'C', 'K', 'B', 0x01, 0x02})).has_value());
    EXPECT_FALSE(DecodeGasReading(Bytes({'A', 'C', 'K', 'R', 0x01})).has_value());
    for (char letter : {'B', 'S', 'T'})
        EXPECT_EQ(DecodeCounts(Bytes({'A', 'C', 'K', letter, 0x0B, 0xCC})), 3020) << letter;
    EXPECT_FALSE(DecodeCounts(Bytes({'A', 'C', 'K', 'R', 0x0B, 0xCC})).has_value());
    EXPECT_FALSE(DecodeCounts(Bytes({'A', 'C', 'K', 'S'})).has_value());
}

TEST(QuilantProtocol, ClockReply)
{
    const auto bytes = DecodeClockBytes(Bytes({'A', 'C', 'K', 5, 4, 3, 2, 1, 6, 9}));
    ASSERT_TRUE(bytes.has_value());
    // The bytes are second, minute, hour, day and month, followed by 6 and then year 9, giving
    // 2009-01-02 03:04:05. The 6 does not appear in the date.
    EXPECT_EQ(ClockDateTime(*bytes), DeviceWallClock(QDate(2009, 1, 2), QTime(3, 4, 5)));
    EXPECT_FALSE(DecodeClockBytes(Bytes({'A', 'C', 'K', 5, 4, 3, 2, 1, 6})).has_value());
    struct Case {
        const char* Name;
        QByteArray Reply;
    };
    const Case impossible[] = {
        {"month 13", Bytes({'A', 'C', 'K', 0, 0, 12, 1, 13, 0, 9})},
        {"31 April", Bytes({'A', 'C', 'K', 0, 0, 12, 31, 4, 0, 9})},
        {"hour 24", Bytes({'A', 'C', 'K', 0, 0, 24, 1, 1, 0, 9})},
        {"second 60", Bytes({'A', 'C', 'K', 60, 0, 0, 1, 1, 0, 9})},
        {"day 0", Bytes({'A', 'C', 'K', 0, 0, 0, 0, 1, 0, 9})},
    };
    // DecodeClockBytes accepts any ten bytes, and the impossible dates are refused only by
    // ClockDateTime.
    for (const Case& c : impossible) {
        const auto b = DecodeClockBytes(c.Reply);
        ASSERT_TRUE(b.has_value()) << c.Name;
        EXPECT_FALSE(ClockDateTime(*b).has_value()) << c.Name;
    }
}

TEST(QuilantProtocol, WhoAnswer)
{
    EXPECT_EQ(DecodeWhoAnswer("ACK9"), 9);
    EXPECT_EQ(DecodeWhoAnswer("ACK10"), 10);
    EXPECT_FALSE(DecodeWhoAnswer("ACK").has_value());
    EXPECT_FALSE(DecodeWhoAnswer("ACKQN").has_value());
    // The whole rest must be decimal digits that fit, so trailing text and a too-long number are
    // both refused.
    EXPECT_FALSE(DecodeWhoAnswer("ACK9x").has_value());
    EXPECT_FALSE(DecodeWhoAnswer("ACK99999999999999999999").has_value());
    EXPECT_FALSE(DecodeWhoAnswer("NAK").has_value());
}

TEST(QuilantProtocol, FirmwareText)
{
    struct Case {
        QByteArray Reply;
        std::optional<QString> Text;
        bool AsksVariant;
        double Version;
    };
    // The expected values fit a test on the characters: a first character above '7', or '7' with a
    // third character above '5', asks for the flash variant.
    const Case cases[] = {
        {"ACK7.5", "7.5", false, 7.5},
        {"ACK7.6", "7.6", true, 7.6},
        {"ACK8.0", "8.0", true, 8.0},
        {"ACK9.0", "9.0", true, 9.0},
        {"ACK10.2", "10.2", false, 10.2},
        {"ACK9.5a", "9.5", true, 9.5},
        {"ACK \t6.3 \r\n", "6.3", false, 6.3},
        {"ACK7", "7", false, 7.0},  // no third character: not above '5'
        {"ACK", std::nullopt, false, 0},
        {"ACK  \r", std::nullopt, false, 0},
        {"ACKa", std::nullopt, false, 0},
        {"NAK7.5", std::nullopt, false, 0},
        // Texts that read as a number but are no version (found by fuzzing).
        {"ACKinfa", "inf", true, 0},
        {"ACKnanx", "nan", true, 0},
        {"ACK-infz", "-inf", false, 0},
        {"ACK1e999z", "1e999", false, 0},
    };
    for (const Case& c : cases) {
        const std::optional<QString> text = DecodeFirmwareText(c.Reply);
        EXPECT_EQ(text, c.Text) << c.Reply.constData();
        if (!text)
            continue;
        EXPECT_EQ(AsksFlashVariant(*text), c.AsksVariant) << c.Reply.constData();
        EXPECT_DOUBLE_EQ(FirmwareVersionOf(*text), c.Version) << c.Reply.constData();
    }
    EXPECT_EQ(FirmwareVersionOf("x.y"), 0.0);
    // The variant is the single character after the "ACK", and a bare "ACK" has none.
    EXPECT_EQ(DecodeFlashVariant("ACKB"), 'B');
    EXPECT_FALSE(DecodeFlashVariant("ACK").has_value());
}
