#pragma once
// Pure helpers of the dock command protocol: the LCD text format, the clock
// bytes, byte reversal and the Winsock numbers of socket errors. Nothing here
// does I/O. (The control input itself is joined into frames by
// links/DockControlAssembler.h.)

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace dockframes {

// The text of an LCD line: exactly 16 characters, padded with blanks or cut.
QByteArray FormatLCDText(const QByteArray& Text);

// Reverses Count bytes from Buffer in place.
void ReverseBytes(uint8_t* Buffer, int Count);
void ReverseBytes(QByteArray& Buffer);

// Clock bytes of the dock: second, minute, hour, day, month, not used, year - 2000.
inline constexpr int ClockBytes = 7;
// The dock clock as a device time (DeviceTime.h); nullopt for an impossible
// date or time, or fewer than 7 bytes.
std::optional<QDateTime> DecodeClock(const QByteArray& Bytes);
// The year goes as (year - 2000) mod 256; the unused byte is 0.
QByteArray EncodeClock(const QDateTime& Value);

// Big-endian 16-bit value at Offset (the caller checks the length).
inline uint16_t BigEndian16(const QByteArray& B, int Offset)
{
    return uint16_t(uint8_t(B[Offset]) << 8 | uint8_t(B[Offset + 1]));
}

// The Winsock error number that a Windows socket reports for the same
// condition (10061 connection refused, 10060 timed out ...); 0 for a close by
// the peer, which is no error but a close.
int WinsockError(QAbstractSocket::SocketError Error);
inline constexpr int WsaNotConnected = 10057;
// WSAEADDRNOTAVAIL: the remote address is no valid address.
inline constexpr int WsaAddressNotAvailable = 10049;

}  // namespace dockframes
