#pragma once
// Pure helpers of the dock command protocol: splitting a control message into
// its event frames and its reply, the LCD text format, the clock bytes, byte
// reversal and the Winsock numbers of socket errors. Nothing here does I/O.
//
// A control message from a dock holds, in order, any number of event frames
// ("EVT" + code + data), at most one reply ("ACK" + data of the command's
// kind, or "NAK") and more event frames. The scanner walks the message from
// its start: each frame is taken whole, so the bytes inside a reply's data or
// an event's data are never taken for another frame.

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dockframes {

inline constexpr int MaxEventsPerMessage = 10;

// One piece of a scanned control message, in message order.
struct TControlItem {
    enum Type { Event, Ack, Nak } What = Event;
    int Pos = 0;               // 0-based position of "EVT", "ACK" or "NAK"
    char Code = 0;             // event code (Event)
    QByteArray Data;           // event data, or the reply's data (Ack)
    bool Cut = false;          // Event: its code or data run past the end of the message
    bool Raise = true;         // Event: false for the eleventh and later events
    bool Short = false;        // Ack: fewer data bytes than the reply kind needs
};

// Length of an event's data given the bytes that follow its code: the count,
// or nullopt when the bytes present cannot tell (a length byte is missing).
using TEventDataLength = std::function<std::optional<int>(char Code, const QByteArray& After)>;
// Length of a reply's data given the bytes that follow "ACK": the count, or
// nullopt when too few bytes are present for the reply kind.
using TReplyDataLength = std::function<std::optional<int>(const QByteArray& After)>;

// Splits Message into its frames (see above). The reply is the first "ACK";
// a "NAK" counts only when no "ACK" is in the message. An event past the tenth
// is listed with Raise false. A reply whose data are short is the last item.
std::vector<TControlItem> ScanControlMessage(const QByteArray& Message, const TEventDataLength& EventLength,
                                             const TReplyDataLength& ReplyLength);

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

}  // namespace dockframes
