/*
 * Turns a fixed byte array into a Latin-1 string of exactly its length, keeping embedded zero
 * bytes as characters.
 */
#include "shell/CharArrayToString.h"

QString CharArrayToString(std::span<const char> Chars)
{
    return QString::fromLatin1(Chars.data(), static_cast<qsizetype>(Chars.size()));
}

QString CharArrayToString(std::span<const uint8_t> Chars)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(Chars.data()),
                               static_cast<qsizetype>(Chars.size()));
}
