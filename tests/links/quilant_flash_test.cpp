// The instrument firmware files, pages, acknowledgements and loader chunks:
// pure functions over bytes.

#include "FlashImages.h"
#include "links/QuilantFlash.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using namespace quilantflash;
using flash_testing::Pattern;
using testing_support::Bytes;

namespace {

// --- files -------------------------------------------------------------------------

struct SizeCase {
    // True picks the GX layout, which takes 49154-byte files; false picks the older layout, which
    // takes 32258-byte files.
    bool GXMode;
    int Size;
    bool Accepted;
};

class FlashFileSizes : public ::testing::TestWithParam<SizeCase> {};

// Each layout accepts only its own exact size: one byte more or less, the other layout's size, or
// an empty file is refused.
TEST_P(FlashFileSizes, OnlyTheLayoutsExactSize)
{
    const SizeCase& c = GetParam();
    const QByteArray file = Pattern(c.Size, 1);
    EXPECT_EQ(ReadFields(AsBytes(file), c.GXMode).has_value(), c.Accepted);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FlashFileSizes,
                         ::testing::Values(SizeCase{false, 32257, false}, SizeCase{false, 32258, true},
                                           SizeCase{false, 32259, false}, SizeCase{false, 49154, false},
                                           SizeCase{false, 0, false}, SizeCase{true, 32257, false},
                                           SizeCase{true, 32258, false}, SizeCase{true, 32259, false},
                                           SizeCase{true, 49153, false}, SizeCase{true, 49154, true},
                                           SizeCase{true, 49155, false}));

TEST(QuilantFlashFile, OlderFields)
{
    QByteArray file = Pattern(32258, 2);
    // The older layout keeps a 19-character date at 32196, four version characters at 32216 and
    // the type byte at 32222.
    file.replace(32196, 19, "2010-04-21 10:11:12");
    file.replace(32216, 4, "6.12");
    file[32222] = 'B';
    auto f = ReadFields(AsBytes(file), false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->VersionText, "6.12");
    EXPECT_EQ(f->Type, 'B');
    EXPECT_EQ(f->DateText, "2010-04-21 10:11:12");

    // In the older layout a type byte of 0xFF is read as a space.
    file[32222] = char(0xFF);
    f = ReadFields(AsBytes(file), false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Type, ' ');
}

TEST(QuilantFlashFile, GXFields)
{
    QByteArray file = Pattern(49154, 3);
    file.replace(49092, 19, "2012-01-02 03:04:05");
    // The GX version is a 16-bit number stored low byte first at 49112: 0x03B6 is 950, which reads
    // as "9.5".
    file[49112] = char(0xB6);
    file[49113] = char(0x03);
    // The byte at 49114 comes back as Extra, and the type sits at 49116.
    file[49114] = 'x';
    file[49116] = 'S';
    auto f = ReadFields(AsBytes(file), true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->VersionText, "9.5");
    EXPECT_EQ(f->Type, 'S');
    EXPECT_EQ(f->Extra, 'x');
    EXPECT_EQ(f->DateText, "2012-01-02 03:04:05");

    // 0xFF is a type like any other in a GX file.
    file[49116] = char(0xFF);
    EXPECT_EQ(ReadFields(AsBytes(file), true)->Type, char(0xFF));
}

TEST(QuilantFlashFile, GXVersionTexts)
{
    // The number is in hundredths and trailing zeros are dropped: 900 becomes "9" and 905 becomes
    // "9.05".
    EXPECT_EQ(GXVersionText(950), "9.5");
    EXPECT_EQ(GXVersionText(900), "9");
    EXPECT_EQ(GXVersionText(1012), "10.12");
    EXPECT_EQ(GXVersionText(905), "9.05");
}

// --- pages -----------------------------------------------------------------------------

TEST(QuilantFlashPages, PageHoldsItsBytesAndTheirSumHighByteFirst)
{
    const QByteArray file = Pattern(32258, 4);
    // An older-layout page is 62 file bytes from the given offset followed by a two-byte sum, 64
    // bytes in all.
    const QByteArray page = BuildPage(AsBytes(file), 62, 62);
    ASSERT_EQ(page.size(), 64);
    EXPECT_EQ(page.left(62), file.mid(62, 62));
    unsigned sum = 0;
    for (int k = 62; k < 124; ++k)
        sum += uint8_t(file[k]);
    // The sum of the data bytes is stored with its high byte first.
    EXPECT_EQ(uint8_t(page[62]), (sum >> 8) & 0xFF);
    EXPECT_EQ(uint8_t(page[63]), sum & 0xFF);

    // A GX page of 126 bytes of 0xFF sums to 32130 = 0x7D82; 300 such bytes
    // (76500) wrap at 65536.
    const QByteArray ones(126, char(0xFF));
    // A GX page carries 126 data bytes, so it is 128 bytes long.
    const QByteArray gx = BuildPage(AsBytes(ones), 0, 126);
    EXPECT_EQ(gx.right(2), Bytes({0x7D, 0x82}));
    // 300 × 255 = 76500, which exceeds 65535, so only 76500 − 65536 = 10964 is kept.
    EXPECT_EQ(PageSum(AsBytes(QByteArray(300, char(0xFF)))), uint16_t((300 * 255) & 0xFFFF));
}

TEST(QuilantFlashPages, LastOlderPageCarriesZerosAfterTheFile)
{
    const QByteArray file = Pattern(32258, 5);
    // Page 520 starts at 520 × 62 = 32240, which leaves 18 file bytes; the other 44 data bytes are
    // zeros.
    EXPECT_EQ(PageOffset(520, 62), 32240);
    const QByteArray page = BuildPage(AsBytes(file), 32240, 62);
    EXPECT_EQ(page.left(18), file.mid(32240, 18));
    EXPECT_EQ(page.mid(18, 44), QByteArray(44, '\0'));
    // The zero padding adds nothing, so the sum equals the sum of the 18 real bytes.
    EXPECT_EQ(PageSum(AsBytes(page.left(62))), PageSum(AsBytes(file.mid(32240))));
    EXPECT_EQ(uint16_t(uint8_t(page[62]) << 8 | uint8_t(page[63])), PageSum(AsBytes(file.mid(32240))));
}

TEST(QuilantFlashPages, LastGXPageCarriesZerosAfterTheFile)
{
    const QByteArray file = Pattern(49154, 6);
    // Page 390 starts at 390 × 126 = 49140, which leaves 14 file bytes followed by 112 zeros.
    EXPECT_EQ(PageOffset(390, 126), 49140);
    const QByteArray page = BuildPage(AsBytes(file), 49140, 126);
    EXPECT_EQ(page.left(14), file.mid(49140, 14));
    EXPECT_EQ(page.mid(14, 112), QByteArray(112, '\0'));
}

TEST(QuilantFlashPages, PageCounts)
{
    for (bool gx : {false, true}) {
        const TFlashLayout& l = LayoutFor(gx);
        int pages = 0;
        // Counting whole and partial pages gives 521 older pages (520 × 62 = 32240 < 32258) and
        // 391 GX pages (390 × 126 = 49140 < 49154).
        for (int offset = 0; offset < l.FileSize; offset += l.PageDataSize)
            ++pages;
        EXPECT_EQ(pages, gx ? 391 : 521);
        EXPECT_EQ(l.PageCount, pages);
    }
}

TEST(QuilantFlashPages, PageMessage)
{
    const QByteArray data(64, 'd');
    // The page number follows "WEP" with its high byte first: 300 is 1, 44 and 520 is 2, 8.
    EXPECT_EQ(PageMessage(300, data), QByteArray("WEP") + Bytes({1, 44}) + data);
    EXPECT_EQ(PageMessage(0, data).left(5), QByteArray("WEP") + Bytes({0, 0}));
    EXPECT_EQ(PageMessage(520, data).left(5), QByteArray("WEP") + Bytes({2, 8}));
}

// --- acknowledgements ----------------------------------------------------------------------

struct AckCase {
    const char* Name;
    QByteArray Reply;
    int Page;
    // Result is nullopt when the reply is not an acknowledgement at all.
    std::optional<int> Result;
};

class PageAcks : public ::testing::TestWithParam<AckCase> {};

TEST_P(PageAcks, Result)
{
    EXPECT_EQ(PageAckResult(GetParam().Reply, GetParam().Page), GetParam().Result);
}

// The cases find "ACK" even after other bytes and need exactly two number bytes after it. A
// matching number gives 0. Ack 5 gives 5 for page 6, and ack 6 gives 5 for page 5. Ack 5 for page
// 7 and ack 1 for page 0 give −1.
INSTANTIATE_TEST_SUITE_P(
    Replies, PageAcks,
    ::testing::Values(AckCase{"Same", QByteArray("ACK") + Bytes({0, 5}), 5, 0},
                      AckCase{"OneBelow", QByteArray("ACK") + Bytes({0, 5}), 6, 5},
                      AckCase{"TwoBelow", QByteArray("ACK") + Bytes({0, 5}), 7, -1},
                      AckCase{"OneAbove", QByteArray("ACK") + Bytes({0, 6}), 5, 5},
                      AckCase{"OneAboveZero", QByteArray("ACK") + Bytes({0, 1}), 0, -1},
                      AckCase{"HighByte", QByteArray("ACK") + Bytes({1, 44}), 300, 0},
                      AckCase{"AfterOtherBytes", QByteArray("xxACK") + Bytes({2, 8}), 520, 0},
                      AckCase{"OneByteOnly", QByteArray("ACK") + Bytes({5}), 5, std::nullopt},
                      AckCase{"ThreeBytes", QByteArray("ACK") + Bytes({0, 5, 0}), 5, std::nullopt},
                      AckCase{"NoAck", QByteArray("NAK") + Bytes({0, 5}), 5, std::nullopt},
                      AckCase{"Empty", QByteArray(), 5, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// --- loader ------------------------------------------------------------------------------------

TEST(QuilantFlashLoader, FourChunksTheLastFilledWithZeros)
{
    // The loader is 480 bytes long, sent as four 128-byte chunks.
    const QByteArray loader = Pattern(LoaderSize, 7);
    QByteArray all;
    for (int k = 0; k < LoaderChunks; ++k) {
        const QByteArray chunk = LoaderChunk(AsBytes(loader), k);
        ASSERT_EQ(chunk.size(), 128) << k;
        all += chunk;
        const QByteArray msg = LoaderChunkMessage(k, chunk);
        // Chunk k is tagged with the byte k + 3 after "WAE", so the chunks carry tags 3 to 6.
        EXPECT_EQ(msg.left(4), QByteArray("WAE") + char(k + 3));
        EXPECT_EQ(msg.mid(4), chunk);
    }
    EXPECT_EQ(all.left(480), loader);
    EXPECT_EQ(all.mid(480), QByteArray(32, '\0'));
    // The last chunk starts at 3 × 128 = 384 and holds the loader's final 96 bytes, then 32 zeros.
    EXPECT_EQ(LoaderChunk(AsBytes(loader), 3).left(96), loader.mid(384));
}

}  // namespace
