// Dock addresses: only four decimal parts are an address. Every other form
// that the C library or Qt would read as some address (octal, hexadecimal,
// short and single-number forms, a trailing dot, blanks) is none, so that no
// dock table text reaches a machine its owner did not name.

#include "links/DottedAddress.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct AddressCase {
    QString Text;
    std::optional<QString> Canonical;  // nullopt: no dock address
};

class DockAddressCase : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DockAddressCase, IsReadAsFourDecimalPartsOrNotAtAll)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(DockAddressText(c.Text), c.Canonical);
    const std::optional<quint32> parsed = ParseDottedDecimal(c.Text);
    EXPECT_EQ(parsed.has_value(), c.Canonical.has_value());
    if (parsed)
        EXPECT_EQ(DottedDecimalText(*parsed), *c.Canonical);
}

AddressCase Good(const QString& Text, const QString& Canonical) { return {Text, Canonical}; }
AddressCase Bad(const QString& Text) { return {Text, std::nullopt}; }

INSTANTIATE_TEST_SUITE_P(
    Texts, DockAddressCase,
    ::testing::Values(
        // Addresses; leading zeros are decimal ("010" is ten, not eight).
        Good("192.168.10.5", "192.168.10.5"), Good("192.168.010.005", "192.168.10.5"),
        Good("127.0.0.010", "127.0.0.10"), Good("127.000.000.002", "127.0.0.2"), Good("0.0.0.0", "0.0.0.0"),
        Good("000.000.000.000", "0.0.0.0"), Good("255.255.255.255", "255.255.255.255"),
        // A part of four digits (octal or not), hexadecimal, short forms and a
        // single number: the C library reads each as some address.
        Bad("192.168.0010.5"), Bad("0177.0.0.1"), Bad("0x7f.1"), Bad("0x7f.0.0.1"), Bad("127.1"),
        Bad("127.0.1"), Bad("2130706433"), Bad("1.2.3.0x4"),
        // Out of range, a part too many or missing, empty parts.
        Bad("256.0.0.1"), Bad("1.2.3.256"), Bad("1.2.3.4."), Bad(".1.2.3.4"), Bad("1.2.3.4.5"), Bad("1.2.3"),
        Bad("1..2.3"), Bad("1.2.3.1000"),
        // Blanks, signs, line ends, host names, digits of other scripts.
        Bad(" 127.0.0.2"), Bad("127.0.0.2 "), Bad("127.0.0. 2"), Bad("+1.2.3.4"), Bad("1.2.3.-4"),
        Bad("127.0.0.2\n"), Bad("localhost"), Bad("dock7.plant"), Bad(""),
        Bad(QStringLiteral(u"\uFF11\uFF12\uFF17.0.0.1")), Bad(QStringLiteral(u"127.0.0.\u0661"))));

}  // namespace
