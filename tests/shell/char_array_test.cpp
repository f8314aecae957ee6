/*
 * Checks that CharArrayToString turns a fixed char or byte array into a QString of the same
 * length, with one character per element, keeping embedded and trailing zero elements instead of
 * stopping at the first one.
 */
#include "shell/CharArrayToString.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(CharArrayToString, KeepsEveryElementZerosIncluded)
{
    const std::array<char, 8> name{'C', 'O', '/', 'H', '2', 'S', '\0', '\0'};
    const QString text = CharArrayToString(name);
    EXPECT_EQ(text.size(), 8);
    EXPECT_EQ(text, QString("CO/H2S") + QChar(0) + QChar(0));

    const std::array<char, 5> inner{'a', '\0', 'b', '\0', 'c'};
    EXPECT_EQ(CharArrayToString(inner), QString("a") + QChar(0) + "b" + QChar(0) + "c");

    const std::array<char, 3> zeros{};
    EXPECT_EQ(CharArrayToString(zeros), QString(3, QChar(0)));
    // An empty span gives an empty string.
    EXPECT_EQ(CharArrayToString(std::span<const char>()), QString());
}

TEST(CharArrayToString, BytesAreSingleByteCharacters)
{
    // Bytes above 0x7F come out as the QChar of the same code (0xE9 gives U+00E9), so each byte is
    // one character and is never read as part of a multi-byte sequence.
    const std::array<uint8_t, 4> bytes{0x41, 0xE9, 0xFF, 0x00};
    const QString text = CharArrayToString(bytes);
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text[0], QChar(0x41));
    EXPECT_EQ(text[1], QChar(0xE9));
    EXPECT_EQ(text[2], QChar(0xFF));
    EXPECT_EQ(text[3], QChar(0));
}

}  // namespace
