/*
 * Stateless helpers for dock frames: padding of LCD lines, reversal of buffers, packing and
 * unpacking of the 7-byte dock clock, and mapping of Qt socket errors to the Winsock numbers the
 * dock events report. DecodeClock and EncodeClock use the same byte layout, except that the
 * decoder ignores byte 5.
 */
#include "links/DockFrames.h"
#include "links/DeviceTime.h"

#include <algorithm>

namespace dockframes {

QByteArray FormatLCDText(const QByteArray& Text)
{
    // For example, "Hi" gets 14 blanks and becomes 16 bytes; a 20-byte text keeps only its first
    // 16 bytes.
    QByteArray line = Text.left(16);
    if (line.size() < 16)
        line.append(16 - line.size(), ' ');
    return line;
}

void ReverseBytes(uint8_t* Buffer, int Count)
{
    // A null buffer, or a count of 0 or 1, leaves the buffer as it is.
    if (Buffer && Count > 1)
        std::reverse(Buffer, Buffer + Count);
}

void ReverseBytes(QByteArray& Buffer)
{
    std::reverse(Buffer.begin(), Buffer.end());
}

std::optional<QDateTime> DecodeClock(const QByteArray& Bytes)
{
    if (Bytes.size() < ClockBytes)
        return std::nullopt;
    // Each byte is read as unsigned, so 0xFF gives 255 and not -1.
    auto b = [&](int k) { return int(uint8_t(Bytes[k])); };
    // Byte 5 is not read. QDate and QTime reject a month of 13, a day past the month's end or an
    // hour of 24, and the result is then nullopt.
    const QDate date(2000 + b(6), b(4), b(3));
    const QTime time(b(2), b(1), b(0));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DeviceWallClock(date, time);
}

QByteArray EncodeClock(const QDateTime& Value)
{
    const QDate d = Value.date();
    const QTime t = Value.time();
    // Starts as 7 zero bytes, so the unused byte 5 is zero even before it is set.
    QByteArray out(ClockBytes, '\0');
    out[0] = char(t.second());
    out[1] = char(t.minute());
    out[2] = char(t.hour());
    out[3] = char(d.day());
    out[4] = char(d.month());
    out[5] = 0;
    // Only the low 8 bits of the year difference survive, so a negative difference wraps: -1 &
    // 0xFF = 255.
    out[6] = char(uint8_t((d.year() - 2000) & 0xFF));
    return out;
}

int WinsockError(QAbstractSocket::SocketError Error)
{
    // Every Proxy* error maps to the same number as a refused connection, and every Ssl* error to
    // a reset.
    switch (Error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;        // WSAECONNREFUSED
    // The 0 here lets SocketError skip the error report, because a peer's close arrives through
    // the disconnected signal instead.
    case QAbstractSocket::RemoteHostClosedError: return 0;             // a close, reported as such
    case QAbstractSocket::HostNotFoundError: return 11001;             // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError: return 10013;             // WSAEACCES
    case QAbstractSocket::SocketResourceError: return 10055;           // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError: return 10060;            // WSAETIMEDOUT
    case QAbstractSocket::DatagramTooLargeError: return 10040;         // WSAEMSGSIZE
    case QAbstractSocket::NetworkError: return 10050;                  // WSAENETDOWN
    case QAbstractSocket::AddressInUseError: return 10048;             // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;  // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;  // WSAEOPNOTSUPP
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;   // WSAEINPROGRESS
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return 10061;
    case QAbstractSocket::OperationError: return WsaNotConnected;      // WSAENOTCONN
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return 10054;        // WSAECONNRESET
    case QAbstractSocket::TemporaryError: return 10035;                // WSAEWOULDBLOCK
    case QAbstractSocket::UnknownSocketError: break;
    }
    // UnknownSocketError, and any value the switch does not list, ends up here.
    return 10022;  // WSAEINVAL
}

}  // namespace dockframes
