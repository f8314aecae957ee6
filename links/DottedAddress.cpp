/*
 * Parses strict four-part dotted decimal addresses into a 32-bit value and writes that value back
 * as canonical text, so DockAddressText normalizes any typed or stored form.
 */
#include "links/DottedAddress.h"

#include <QStringList>

std::optional<quint32> ParseDottedDecimal(const QString& Text)
{
    const QStringList parts = Text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        quint32 value = 0;
        for (const QChar c : part) {
            // Only ASCII digits pass, so digits from other scripts are refused.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    return address;
}

QString DottedDecimalText(quint32 Address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((Address >> 24) & 0xFF)
        .arg((Address >> 16) & 0xFF)
        .arg((Address >> 8) & 0xFF)
        .arg(Address & 0xFF);
}

std::optional<QString> DockAddressText(const QString& Text)
{
    const std::optional<quint32> address = ParseDottedDecimal(Text);
    if (!address)
        return std::nullopt;
    return DottedDecimalText(*address);
}
