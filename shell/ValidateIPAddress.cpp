/*
 * Validates by parsing to a 32-bit value, and on success rewrites Text from that value.
 */
#include "shell/ValidateIPAddress.h"

#include "links/DottedAddress.h"

bool ValidateIPAddress(QString& Text)
{
    const std::optional<quint32> address = ParseDottedDecimal(Text);
    if (!address)
        return false;
    Text = DottedDecimalText(*address);
    return true;
}
