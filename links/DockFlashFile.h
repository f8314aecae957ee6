#pragma once
// The dock flash file: the single-gas dock's firmware image, exactly 131072
// bytes, sent to the dock whole. The PC reads three fields from its first
// 2049 bytes (the header):
//
//   offset 2000, 2 bytes   firmware version x 100, big-endian, unsigned
//   offset 2002, 2 bytes   file-kind marker $7A $A8
//   offset 2012, <= 37     date text, ends at a zero byte or at byte 2049
//
// Each reader takes the bytes of a file (the header or the whole image) and
// refuses bytes too short for its field instead of reading past their end.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace dockflash {

inline constexpr int FileSize = 131072;
inline constexpr int MaxReadSize = 262144;  // a whole-file read asks for this much
inline constexpr int HeaderSize = 2049;
inline constexpr int VersionOffset = 2000;
inline constexpr int MarkerOffset = 2002;
inline constexpr uint8_t Marker0 = 0x7A;
inline constexpr uint8_t Marker1 = 0xA8;
inline constexpr int DateOffset = 2012;
inline constexpr int DateFieldSize = HeaderSize - DateOffset;  // 37

// The firmware version x 100; nullopt when Bytes end before the field does.
std::optional<int> Version(std::span<const uint8_t> Bytes);
// True when the marker is there; nullopt when Bytes end before it does.
std::optional<bool> HasMarker(std::span<const uint8_t> Bytes);
// The date text; nullopt when Bytes end before the whole 37-byte field.
std::optional<QString> DateText(std::span<const uint8_t> Bytes);

inline std::span<const uint8_t> AsBytes(const QByteArray& Data)
{
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
}

}  // namespace dockflash
