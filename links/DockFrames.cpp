#include "links/DockFrames.h"
#include "links/DeviceTime.h"

#include <algorithm>

namespace dockframes {

std::vector<TControlItem> ScanControlMessage(const QByteArray& Message, const TEventDataLength& EventLength,
                                             const TReplyDataLength& ReplyLength)
{
    std::vector<TControlItem> items;
    const int n = int(Message.size());
    int i = 0;
    int events = 0;
    bool haveAck = false;
    while (i < n) {
        const int pe = int(Message.indexOf("EVT", i));
        const int pa = haveAck ? -1 : int(Message.indexOf("ACK", i));
        const int pn = haveAck ? -1 : int(Message.indexOf("NAK", i));
        int p = -1;
        for (int q : {pe, pa, pn})
            if (q >= 0 && (p < 0 || q < p))
                p = q;
        if (p < 0)
            break;

        if (p == pe) {
            TControlItem ev;
            ev.What = TControlItem::Event;
            ev.Pos = p;
            ++events;
            ev.Raise = events <= MaxEventsPerMessage;
            if (p + 3 >= n) {
                ev.Cut = true;
                items.push_back(ev);
                break;
            }
            ev.Code = Message[p + 3];
            const QByteArray after = Message.mid(p + 4);
            const std::optional<int> len = EventLength(ev.Code, after);
            if (!len || *len > after.size()) {
                // Cut off at the end of the message: nothing to raise; the
                // bytes after its code are looked at as they come.
                ev.Cut = true;
                i = p + 4;
            } else {
                ev.Data = after.left(*len);
                i = p + 4 + *len;
            }
            items.push_back(ev);
        } else if (p == pa) {
            TControlItem ack;
            ack.What = TControlItem::Ack;
            ack.Pos = p;
            haveAck = true;
            const QByteArray after = Message.mid(p + 3);
            const std::optional<int> len = ReplyLength(after);
            if (!len || *len > after.size()) {
                ack.Short = true;
                ack.Data = after;
                items.push_back(ack);
                break;
            }
            ack.Data = after.left(*len);
            items.push_back(ack);
            i = p + 3 + *len;
        } else {
            TControlItem nak;
            nak.What = TControlItem::Nak;
            nak.Pos = p;
            items.push_back(nak);
            i = p + 3;
        }
    }
    if (haveAck)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const TControlItem& it) { return it.What == TControlItem::Nak; }),
                    items.end());
    else {
        // Only the first refusal counts.
        bool seen = false;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const TControlItem& it) {
                                       if (it.What != TControlItem::Nak)
                                           return false;
                                       const bool drop = seen;
                                       seen = true;
                                       return drop;
                                   }),
                    items.end());
    }
    return items;
}

QByteArray FormatLCDText(const QByteArray& Text)
{
    QByteArray line = Text.left(16);
    if (line.size() < 16)
        line.append(16 - line.size(), ' ');
    return line;
}

void ReverseBytes(uint8_t* Buffer, int Count)
{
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
    auto b = [&](int k) { return int(uint8_t(Bytes[k])); };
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
    QByteArray out(ClockBytes, '\0');
    out[0] = char(t.second());
    out[1] = char(t.minute());
    out[2] = char(t.hour());
    out[3] = char(d.day());
    out[4] = char(d.month());
    out[5] = 0;
    out[6] = char(uint8_t((d.year() - 2000) & 0xFF));
    return out;
}

int WinsockError(QAbstractSocket::SocketError Error)
{
    switch (Error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;        // WSAECONNREFUSED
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
    return 10022;  // WSAEINVAL
}

}  // namespace dockframes
