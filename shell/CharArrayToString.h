#pragma once

#include <QString>

#include <cstdint>
#include <span>

// Every element of a fixed character array in order, zero bytes included: the
// result is as long as the array. Bytes are single-byte (Latin-1) characters.
QString CharArrayToString(std::span<const char> Chars);
QString CharArrayToString(std::span<const uint8_t> Chars);
