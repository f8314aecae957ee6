/*
 * Reads the version, marker and date fields of a dock flash image. Each reader first checks that
 * the span reaches its whole field, so short input yields nullopt instead of a read past the end.
 */
#include "links/DockFlashFile.h"

namespace dockflash {

std::optional<int> Version(std::span<const uint8_t> Bytes)
{
    if (Bytes.size() < size_t(VersionOffset + 2))
        return std::nullopt;
    // Big-endian: bytes 0x01 0x2C give 256 + 44 = 300.
    return int(Bytes[VersionOffset]) << 8 | int(Bytes[VersionOffset + 1]);
}

std::optional<bool> HasMarker(std::span<const uint8_t> Bytes)
{
    if (Bytes.size() < size_t(MarkerOffset + 2))
        return std::nullopt;
    return Bytes[MarkerOffset] == Marker0 && Bytes[MarkerOffset + 1] == Marker1;
}

std::optional<QString> DateText(std::span<const uint8_t> Bytes)
{
    if (Bytes.size() < size_t(HeaderSize))
        return std::nullopt;
    int len = 0;
    // The date ends at the first zero byte or after DateFieldSize bytes, whichever comes first.
    while (len < DateFieldSize && Bytes[DateOffset + len] != 0)
        ++len;
    return QString::fromLatin1(reinterpret_cast<const char*>(Bytes.data() + DateOffset), len);
}

}  // namespace dockflash
