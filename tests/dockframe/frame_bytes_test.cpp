// The frame's byte-array routines: text into a fixed array with its zero,
// and the text of an array up to its zero.

#include "dockframe/DockFrame.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(StrToArray, CopiesTheTextAndOneZeroAndNeverWritesPastTheArray)
{
    const struct {
        const char* Text;
        QByteArray Expected;  // the whole array of 8 bytes afterwards (filled with '#' before)
    } rows[] = {
        {"", QByteArray("\0#######", 8)},
        {"ABC", QByteArray("ABC\0####", 8)},
        {"ABCDEFG", QByteArray("ABCDEFG\0", 8)},
        {"ABCDEFGH", QByteArray("ABCDEFG\0", 8)},        // cut so that the zero fits
        {"ABCDEFGHIJKLMNOP", QByteArray("ABCDEFG\0", 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        std::array<uint8_t, 10> buffer;
        buffer.fill('#');
        // The routine gets the first 8 bytes only; the guard bytes after them stay.
        TfraDockInfo::StrToArray(std::span<uint8_t>(buffer.data(), 8), QString::fromLatin1(row.Text));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buffer.data()), 8), row.Expected);
        EXPECT_EQ(buffer[8], '#');
        EXPECT_EQ(buffer[9], '#');
    }
    std::array<uint8_t, 1> one{'#'};
    TfraDockInfo::StrToArray(one, QStringLiteral("X"));
    EXPECT_EQ(one[0], 0);
    TfraDockInfo::StrToArray(std::span<uint8_t>(), QStringLiteral("X"));  // nothing to write, nothing written
}

TEST(ByteArrayToStr, ReadsUpToTheFirstZeroAtMostCountPlusOneCharacters)
{
    const std::array<uint8_t, 6> name{'D', 'o', 'c', 'k', 0, 'X'};
    EXPECT_EQ(TfraDockInfo::ByteArrayToStr(name, 24), "Dock");
    EXPECT_EQ(TfraDockInfo::ByteArrayToStr(name, 2), "Doc");  // count + 1 characters
    EXPECT_EQ(TfraDockInfo::ByteArrayToStr(name, 0), "D");
    const std::array<uint8_t, 3> full{'A', 'B', 'C'};
    EXPECT_EQ(TfraDockInfo::ByteArrayToStr(full, 100), "ABC");  // never past the array
    const std::array<uint8_t, 2> latin{0xE9, 0};
    EXPECT_EQ(TfraDockInfo::ByteArrayToStr(latin, 5), QString(QChar(0xE9)));
}

}  // namespace
