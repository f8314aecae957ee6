/*
 * Runs ValidateIPAddress over a table of addresses. It checks the result and that valid text is
 * rewritten in place without leading zeros, while invalid text stays as it was.
 */
#include "shell/ValidateIPAddress.h"

#include <gtest/gtest.h>

namespace {

// One case: the input, the expected result and the text the call should leave behind.
struct IPCase {
    QString Text;
    bool Valid;
    QString After;  // the text after the call
};

class ValidateIPAddressCase : public ::testing::TestWithParam<IPCase> {};

TEST_P(ValidateIPAddressCase, ChecksAndRewrites)
{
    QString text = GetParam().Text;
    EXPECT_EQ(ValidateIPAddress(text), GetParam().Valid);
    EXPECT_EQ(text, GetParam().After);
}

// Good expects the canonical rewrite, and Bad expects the text unchanged.
IPCase Good(const QString& Text, const QString& Canonical) { return {Text, true, Canonical}; }
IPCase Bad(const QString& Text) { return {Text, false, Text}; }

// Rejected cases cover parts above 255 and parts of four digits even when their value fits
// ("0001", "0255"), surrounding spaces or newline, a sign, and empty, missing or extra parts.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ValidateIPAddressCase,
    ::testing::Values(Good("010.001.000.255", "10.1.0.255"), Good("127.0.0.1", "127.0.0.1"),
                      Good("0.0.0.0", "0.0.0.0"), Good("255.255.255.255", "255.255.255.255"),
                      Good("000.000.000.000", "0.0.0.0"), Bad("1.2.3"), Bad("1..2.3"), Bad("256.1.1.1"),
                      Bad("1.1.1.256"), Bad(".1.2.3"), Bad("1.2.3."), Bad("1.2.3.4567"), Bad("1234.1.1.1"),
                      Bad("1.2.3.4 "), Bad(" 1.2.3.4"), Bad(""), Bad("1.2.3.4.5"), Bad("1.2.3.-4"),
                      Bad("a.b.c.d"), Bad("1.2.3.4\n"), Bad("0001.1.1.1"), Bad("1.2.3.1000"),
                      Bad("192.168.001.0255")));

}  // namespace
