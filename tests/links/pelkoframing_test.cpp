/*
 * Tests the Pelko framing helpers. BuildFrame puts a message between 0xE6 and 0xE7 and escapes any
 * of 0xE6, 0xE7 and 0xE8 as 0xE8 followed by that byte minus 0x20. The Dravelin kind appends a
 * big-endian 16-bit sum before the end byte, escaped the same way, and Unframe reverses all of
 * this and reports a status. Other tests cover the IrDA pieces, the message index digit and its
 * reply checks, and the response time-out units. TFrameAssembler cuts frames out of a byte stream
 * within a 1024-byte bound.
 */
#include "links/PelkoFraming.h"
#include "support/Bytes.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include <random>

using namespace pelko;
using testing_support::Bytes;

namespace {

// Spaces between the hex bytes make a failure easy to read byte by byte.
QByteArray Hex(const QByteArray& A) { return A.toHex(' '); }

}  // namespace

// Wire is both BuildFrame's expected output and, for framed kinds, Unframe's input.
struct FrameCase {
    const char* Name;
    TPelkoType Kind;
    QByteArray Msg;
    QByteArray Wire;
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, BuildsTheWireBytesAndTakesTheMessageBack)
{
    const FrameCase& c = GetParam();
    EXPECT_EQ(Hex(BuildFrame(c.Kind, c.Msg)), Hex(c.Wire));
    // Unframed kinds such as tpPelkoLite and tpPelko6 pass the message through unchanged, so there
    // is nothing to take back.
    if (IsFramedKind(c.Kind)) {
        const TUnframed back = Unframe(c.Kind, c.Wire);
        EXPECT_EQ(back.Status, TUnframeStatus::Ok);
        EXPECT_EQ(Hex(back.Message), Hex(c.Msg));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Framing, FrameTable,
    ::testing::Values(
        FrameCase{"plain", tpQuilant, "ENQ", Bytes({0xE6, 'E', 'N', 'Q', 0xE7})},
        FrameCase{"escapes", tpQuilant, Bytes({0x01, 0xE6, 0xE7, 0xE8, 0x02}),
                  Bytes({0xE6, 0x01, 0xE8, 0xC6, 0xE8, 0xC7, 0xE8, 0xC8, 0x02, 0xE7})},
        FrameCase{"empty", tpBrevascope, QByteArray(), Bytes({0xE6, 0xE7})},
        FrameCase{"dravelin example", tpDravelin, "ABC", Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC6, 0xE7})},
        // 0xE6 + 0x01 = 0x00E7: the low sum byte is escaped like a message byte.
        FrameCase{"dravelin sum escaped", tpDravelin, Bytes({0xE6, 0x01}),
                  Bytes({0xE6, 0xE8, 0xC6, 0x01, 0x00, 0xE8, 0xC7, 0xE7})},
        // 0xFF * 258 = 0x100FE: the sum is taken modulo 65536.
        FrameCase{"dravelin sum wraps", tpDravelin, QByteArray(258, '\xFF'),
                  Bytes({0xE6}) + QByteArray(258, '\xFF') + Bytes({0x00, 0xFE, 0xE7})},
        FrameCase{"unframed kind", tpPelkoLite, Bytes({'R', 0xE6, 0xE7}), Bytes({'R', 0xE6, 0xE7})},
        FrameCase{"unframed pelko6", tpPelko6, "ABC0xyz", "ABC0xyz"}),
    [](const auto& Info) {
        // Test names may only hold letters, digits and underscores, so "dravelin sum escaped"
        // becomes "dravelin_sum_escaped".
        std::string n = Info.param.Name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Framing, EveryByteValueRoundTrips)
{
    // A fixed seed keeps the shuffles, and so any failure, reproducible.
    std::mt19937 gen(7);
    for (TPelkoType kind : {tpBrevascope, tpQuilant, tpDravelin}) {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        for (int round = 0; round < 20; ++round) {
            QByteArray msg = all;
            std::shuffle(msg.begin(), msg.end(), gen);
            // Lengths run from 0 to 19 * 13 = 247, so the empty message is covered but never all
            // 256 values.
            msg.truncate(round * 13);
            const QByteArray wire = BuildFrame(kind, msg);
            // Only the first and the last byte are frame bytes.
            EXPECT_EQ(wire.count('\xE6'), 1);
            EXPECT_EQ(wire.count('\xE7'), 1);
            const TUnframed back = Unframe(kind, wire);
            ASSERT_EQ(back.Status, TUnframeStatus::Ok);
            EXPECT_EQ(back.Message, msg);
        }
    }
}

// Msg stays empty for every status other than Ok.
struct UnframeCase {
    const char* Name;
    TPelkoType Kind;
    QByteArray Buffer;
    TUnframeStatus Status;
    QByteArray Msg;
};

class UnframeTable : public ::testing::TestWithParam<UnframeCase> {};

TEST_P(UnframeTable, Takes)
{
    const UnframeCase& c = GetParam();
    const TUnframed r = Unframe(c.Kind, c.Buffer);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(Hex(r.Message), Hex(c.Msg));
}

// Noise before the start byte is skipped, and bytes after the end byte are ignored. An escape at
// the buffer's end is NoFrame, since more bytes may follow, but an escape right before 0xE7 is
// BadEscape. A Dravelin frame needs two sum bytes, and "ABC" with sum 00 C7 instead of 00 C6 gives
// BadSum.
INSTANTIATE_TEST_SUITE_P(
    Unframing, UnframeTable,
    ::testing::Values(
        UnframeCase{"noise before start", tpQuilant, Bytes({0x00, 0x55, 0xE6, 'A', 0xE7, 'x'}), TUnframeStatus::Ok, "A"},
        UnframeCase{"no start", tpQuilant, Bytes({'A', 0xE7}), TUnframeStatus::NoFrame, {}},
        UnframeCase{"no end", tpQuilant, Bytes({0xE6, 'A', 'B'}), TUnframeStatus::NoFrame, {}},
        UnframeCase{"escape at buffer end", tpQuilant, Bytes({0xE6, 'A', 0xE8}), TUnframeStatus::NoFrame, {}},
        UnframeCase{"escape before end", tpQuilant, Bytes({0xE6, 'A', 0xE8, 0xE7}), TUnframeStatus::BadEscape, {}},
        UnframeCase{"empty buffer", tpQuilant, QByteArray(), TUnframeStatus::NoFrame, {}},
        UnframeCase{"dravelin no bytes", tpDravelin, Bytes({0xE6, 0xE7}), TUnframeStatus::TooShortForSum, {}},
        UnframeCase{"dravelin one byte", tpDravelin, Bytes({0xE6, 0x00, 0xE7}), TUnframeStatus::TooShortForSum, {}},
        UnframeCase{"dravelin sum only", tpDravelin, Bytes({0xE6, 0x00, 0x00, 0xE7}), TUnframeStatus::Ok, {}},
        UnframeCase{"dravelin bad sum", tpDravelin, Bytes({0xE6, 0x41, 0x42, 0x43, 0x00, 0xC7, 0xE7}),
                    TUnframeStatus::BadSum, {}}),
    [](const auto& Info) {
        std::string n = Info.param.Name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(Framing, IrdaPiecesOfA95ByteQuilantFrame)
{
    QByteArray frame(95, 'x');
    frame[0] = '\xE6';
    frame[94] = '\xE7';
    // 95 bytes split into 40, 40 and 15, and each piece is led by one zero byte.
    const auto pieces = IrdaPieces(tpQuilant, frame, false);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], QByteArray(1, '\0') + frame.mid(0, 40));
    EXPECT_EQ(pieces[1], QByteArray(1, '\0') + frame.mid(40, 40));
    EXPECT_EQ(pieces[2], QByteArray(1, '\0') + frame.mid(80, 15));
    EXPECT_EQ(pieces[0].size(), 41);
    EXPECT_EQ(pieces[2].size(), 16);
}

// Asked for whole frames, the Quilant kind still gets one piece with the zero lead. Brevascope and
// Dravelin get the frame without a lead, and unframed Pelko6 data is passed as is.
TEST(Framing, IrdaPiecesByKindAndWholeFrames)
{
    const QByteArray frame = BuildFrame(tpQuilant, "RTC");
    const QByteArray lead(1, '\0');
    struct Case {
        TPelkoType Kind;
        bool Whole;
        std::vector<QByteArray> Pieces;
    } cases[] = {
        {tpQuilant, true, {lead + frame}},
        {tpBrevascope, true, {frame}},
        {tpDravelin, true, {frame}},
        {tpBrevascope, false, {lead + frame}},
        {tpDravelin, false, {lead + frame}},
        {tpPelko6, false, {"ABC0"}},
        {tpPelko6, true, {"ABC0"}},
    };
    for (const Case& c : cases) {
        const QByteArray input = IsFramedKind(c.Kind) ? frame : QByteArray("ABC0");
        EXPECT_EQ(IrdaPieces(c.Kind, input, c.Whole), c.Pieces) << int(c.Kind) << " whole=" << c.Whole;
    }
    // Exactly 40 and 80 bytes give one and two full pieces.
    EXPECT_EQ(IrdaPieces(tpQuilant, QByteArray(40, 'a'), false).size(), 1u);
    EXPECT_EQ(IrdaPieces(tpQuilant, QByteArray(80, 'a'), false).size(), 2u);
}

TEST(Framing, IndexDigitStartsAtZeroAndWrapsAfterTen)
{
    // '9' is followed by '0', so the first stamped message of a link carries '0'.
    char index = '9';  // a new link
    QString carried;
    for (int i = 0; i < 12; ++i) {
        index = NextMessageIndex(index);
        const auto stamped = StampMessageIndex("RAE?x", index);
        ASSERT_TRUE(stamped.has_value());
        carried.append(QChar(stamped->at(3)));
        EXPECT_EQ(stamped->left(3), QByteArray("RAE"));
        EXPECT_EQ(stamped->mid(4), QByteArray("x"));
    }
    EXPECT_EQ(carried, QString("012345678901"));  // the eleventh carries '0' again
    // '\0' is also followed by '0'.
    EXPECT_EQ(NextMessageIndex('\0'), '0');
    // StampMessageIndex replaces the fourth byte, so anything shorter than four bytes gives no
    // value.
    EXPECT_FALSE(StampMessageIndex("ENQ", '1').has_value());
    EXPECT_FALSE(StampMessageIndex(QByteArray(), '1').has_value());
    EXPECT_EQ(StampMessageIndex("ABCD", '7'), QByteArray("ABC7"));
}

TEST(Framing, IndexedRepliesOnTheInfraredPort)
{
    struct Case {
        QByteArray Chunk;
        char Index;
        TIndexedReply Expect;
    } cases[] = {
        {"ACK3data", '3', TIndexedReply::Deliver},
        {"ACK4data", '3', TIndexedReply::WrongIndex},
        {"NAK", '3', TIndexedReply::Nak},
        {"NAK9", '3', TIndexedReply::Nak},
        {"NAK3", '3', TIndexedReply::Deliver},
        {"NA", '3', TIndexedReply::TooShort},
        {"", '3', TIndexedReply::TooShort},
        {"ACK", '3', TIndexedReply::TooShort},
    };
    // A reply is delivered when the fourth byte matches the index. "ACK" with another index is
    // WrongIndex, while "NAK" with no index or another index is Nak. Below four bytes the result
    // is TooShort, except that "NAK" alone is Nak.
    for (const Case& c : cases)
        EXPECT_EQ(CheckIndexedReply(c.Chunk, c.Index), c.Expect) << c.Chunk.constData();
}

TEST(Framing, ResponseTimeOutUnits)
{
    struct Case {
        int TimeOut;
        std::optional<int> Ms;
    } cases[] = {
        {30, 30000}, {-500, 500}, {0, std::nullopt}, {1, 1000}, {-1, 1},
        {3000000, INT_MAX}, {INT_MIN, INT_MAX},
    };
    // Positive values are seconds and negative ones milliseconds, and 0 gives no time-out. 3000000
    // seconds overflows an int and INT_MIN has no positive negation, so both clamp to INT_MAX.
    for (const Case& c : cases)
        EXPECT_EQ(ResponseTimeoutMs(c.TimeOut), c.Ms) << c.TimeOut;
}

// --- the streaming assembler -------------------------------------------------

TEST(FrameAssembler, JoinsSplitsAndSeparatesFrames)
{
    const QByteArray f1 = BuildFrame(tpQuilant, "ACK1");
    // The escaped 0xE7 inside f2's message must not end the frame.
    const QByteArray f2 = BuildFrame(tpQuilant, Bytes({'A', 0xE7, 'K'}));
    struct Case {
        const char* Name;
        std::vector<QByteArray> Chunks;
        std::vector<QByteArray> Frames;
        // Counts partial frames dropped because a new start byte came before their end.
        int Interrupted;
    } cases[] = {
        {"one chunk", {f1}, {f1}, 0},
        {"three chunks", {f1.left(2), f1.mid(2, 2), f1.mid(4)}, {f1}, 0},
        {"two in one chunk", {f1 + f2}, {f1, f2}, 0},
        {"end and next start in one chunk", {f1.left(3), f1.mid(3) + f2.left(2), f2.mid(2)}, {f1, f2}, 0},
        {"noise between", {"zz" + f1 + "yy", "xx" + f2}, {f1, f2}, 0},
        {"interrupted by a new start", {f1.left(3), f2}, {f2}, 1},
        {"interrupted inside one chunk", {f1.left(3) + f2}, {f2}, 1},
        {"end without start", {Bytes({'A', 0xE7})}, {}, 0},
    };
    for (const Case& c : cases) {
        // A fresh assembler per case, with frames from all its chunks gathered in order.
        TFrameAssembler a;
        std::vector<QByteArray> got;
        int interrupted = 0;
        for (const QByteArray& chunk : c.Chunks) {
            auto r = a.Feed(chunk);
            got.insert(got.end(), r.Frames.begin(), r.Frames.end());
            interrupted += r.Interrupted;
            EXPECT_EQ(r.Overflows, 0) << c.Name;
        }
        EXPECT_EQ(got, c.Frames) << c.Name;
        EXPECT_EQ(interrupted, c.Interrupted) << c.Name;
    }
}

TEST(FrameAssembler, DropsAFrameLongerThanItsBoundAndRecovers)
{
    TFrameAssembler a;  // 1024 bytes
    QByteArray longest = Bytes({0xE6}) + QByteArray(1022, 'a') + Bytes({0xE7});
    // 1024 bytes, start and end bytes included, is the longest frame that is still delivered.
    ASSERT_EQ(longest.size(), 1024);
    auto r = a.Feed(longest);
    ASSERT_EQ(r.Frames.size(), 1u);

    QByteArray tooLong = Bytes({0xE6}) + QByteArray(1023, 'a') + Bytes({0xE7});
    r = a.Feed(tooLong.left(600));
    EXPECT_EQ(r.Overflows, 0);
    r = a.Feed(tooLong.mid(600));
    // The overflow is reported once the 1025th byte arrives, in the second chunk. Nothing is kept
    // afterwards.
    EXPECT_EQ(r.Overflows, 1);
    EXPECT_TRUE(r.Frames.empty());
    EXPECT_EQ(a.Pending(), 0);

    // Endless bytes without an end byte never grow the buffer past its bound.
    for (int i = 0; i < 10; ++i) {
        r = a.Feed(Bytes({0xE6}) + QByteArray(2047, 'b'));
        // A start byte followed by 2047 bytes without an end, fed repeatedly, never leaves more
        // than MaxFramedReceive bytes pending.
        EXPECT_LE(a.Pending(), MaxFramedReceive);
    }
    // After the overflows, a proper frame is assembled again.
    r = a.Feed(BuildFrame(tpQuilant, "OK"));
    ASSERT_EQ(r.Frames.size(), 1u);
    EXPECT_EQ(Unframe(tpQuilant, r.Frames[0]).Message, QByteArray("OK"));
}
