#pragma once

#include <QString>

// Checks a dotted IPv4 address (four parts of one to three digits, each 0 to
// 255, nothing else) and on success rewrites Text in canonical form (no
// leading zeros). On failure Text is unchanged and the result is false.
// The same reading as every dock address (ParseDottedDecimal,
// links/DottedAddress.h).
bool ValidateIPAddress(QString& Text);
