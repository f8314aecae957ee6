// The echo backend of this system: one ICMP socket per echo, so that echoes
// running at the same time share nothing. An ICMP datagram socket needs no
// privilege where the machine's ping group range admits the user; otherwise a
// raw ICMP socket is tried (it needs the raw-socket capability).

#include "links/Icmp.h"
#include "links/IcmpSocket.h"

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <vector>

namespace {

using icmpsocket::IcmpHeaderSize;
// This bit of TEchoRequest.Flags turns on path-MTU discovery "do" on the socket, so an echo too
// big for the path fails in sendto with EMSGSIZE instead of being split.
constexpr int IpFlagDontFragment = 0x02;  // of the request's IP option flags

// Shared by every backend and thread; fetch_add gives each echo its own sequence, wrapping from
// 65535 to 0.
std::atomic<quint16> NextSequence{1};
// Identifiers for raw-socket echoes start at the low 16 bits of the process id and step by one per
// echo.
std::atomic<quint16> NextIdentifier{static_cast<quint16>(::getpid())};

// The Internet checksum: sum the big-endian 16-bit words, pad an odd last byte with a zero low
// byte, fold the carries back in, then invert. For example, 08 00 00 00 00 01 00 01 sums to 0x0802
// and gives 0xF7FD. The checksum bytes must be zero while summing.
quint16 Checksum(const quint8* Data, size_t Length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < Length; i += 2)
        sum += quint32(Data[i]) << 8 | Data[i + 1];
    if (Length & 1)
        sum += quint32(Data[Length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

// Closes the socket whenever the echo returns, by any path after the socket was opened.
class SocketCloser {
public:
    explicit SocketCloser(int Fd) : Fd(Fd) {}
    ~SocketCloser()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int Fd;
};

// Maps a sendto errno to the dock error numbers; ENETDOWN counts as network unreachable, and
// anything unlisted counts as a general failure.
int SendErrorNumber(int Errno)
{
    switch (Errno) {
    case ENETUNREACH:
    case ENETDOWN:
        return IcmpDestNetUnreachable;
    case EHOSTUNREACH:
        return IcmpDestHostUnreachable;
    case EMSGSIZE:
        return IcmpPacketTooBig;
    default:
        return IcmpGeneralFailure;
    }
}

class SocketEchoBackend final : public TEchoBackend {
public:
    explicit SocketEchoBackend(TIcmpSocketMode Mode) : Mode(Mode) {}

    // Looks up IPv4 addresses only. It keeps the first address and the canonical name of the first
    // entry, or the text as given when the resolver names none. A blank or whitespace-only name
    // fails with IcmpHostNotFound without asking the resolver.
    TResolveResult Resolve(const QString& HostName) override
    {
        TResolveResult result;
        const QByteArray name = HostName.trimmed().toUtf8();
        if (name.isEmpty()) {
            result.Error = IcmpHostNotFound;
            return result;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
        if (rc != 0 || !list) {
            // EAI_AGAIN may clear up later. Unknown names and names without data both read as host
            // not found, and every other resolver error reads as no recovery.
            result.Error = rc == EAI_AGAIN ? IcmpTryAgain
                         : (rc == EAI_NONAME || rc == EAI_NODATA) ? IcmpHostNotFound
                                                                   : IcmpNoRecovery;
            if (list)
                ::freeaddrinfo(list);
            return result;
        }
        for (addrinfo* a = list; a; a = a->ai_next) {
            if (a->ai_family == AF_INET && a->ai_addr) {
                result.Address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
                result.Ok = true;
                break;
            }
        }
        result.Name = list->ai_canonname ? QString::fromUtf8(list->ai_canonname) : HostName;
        ::freeaddrinfo(list);
        // Reached when the look-up succeeded but the list held no usable IPv4 entry.
        if (!result.Ok)
            result.Error = IcmpNoData;
        return result;
    }

    TEchoResult SendEcho(const TEchoRequest& Request) override
    {
        TEchoResult result;
        bool raw = false;
        int fd = -1;
        int datagramErrno = 0;
        int rawErrno = 0;
        // The datagram socket comes first unless the mode is RawOnly. The raw socket is tried only
        // when no datagram socket was obtained and the mode allows raw.
        if (Mode != TIcmpSocketMode::RawOnly) {
            fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
            if (fd < 0)
                datagramErrno = errno;
        }
        if (fd < 0 && Mode != TIcmpSocketMode::DatagramOnly) {
            fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
            if (fd < 0)
                rawErrno = errno;
            else
                raw = true;
        }
        if (fd < 0) {
            // An errno of 0 means that kind of socket was not tried. So the result counts as
            // denied only when every kind that was tried failed for lack of permission or support;
            // the message then shows the raw error when there is one.
            auto notAllowed = [](int e) {
                return e == 0 || e == EPERM || e == EACCES || e == EPROTONOSUPPORT || e == EAFNOSUPPORT
                    || e == ESOCKTNOSUPPORT;
            };
            const bool denied = notAllowed(datagramErrno) && notAllowed(rawErrno);
            const int shown = rawErrno ? rawErrno : datagramErrno;
            result.Error = denied ? IcmpAccessDenied : IcmpGeneralFailure;
            result.Reply.Status = quint32(result.Error);
            result.Message = denied ? QString::fromLatin1(IcmpNoSocketText)
                                    : QStringLiteral("Unable to get ping handle: %1")
                                          .arg(qt_error_string(shown));
            return result;
        }
        SocketCloser closer(fd);

        const int ttl = Request.TTL;
        ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        if (Request.Flags & IpFlagDontFragment) {
            const int pmtu = IP_PMTUDISC_DO;
            ::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
        }
        const int on = 1;
        // A datagram socket delivers no IP header, so the reply TTL is requested as a control
        // message; a raw socket reads it from the header instead.
        if (!raw)
            ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);

        // The kernel puts its own identifier on a datagram socket's echoes and
        // hands it only the matching replies; a raw socket sees every ICMP
        // message and filters by identifier and sequence itself.
        const quint16 identifier = raw ? NextIdentifier.fetch_add(1) : 0;
        const quint16 sequence = NextSequence.fetch_add(1);
        // The vector starts zeroed, so the code byte and the checksum field are both zero when the
        // checksum is computed over the header and data.
        std::vector<quint8> packet(IcmpHeaderSize + size_t(Request.Data.size()));
        packet[0] = icmpsocket::EchoRequestType;
        packet[1] = 0;
        packet[4] = quint8(identifier >> 8);
        packet[5] = quint8(identifier);
        packet[6] = quint8(sequence >> 8);
        packet[7] = quint8(sequence);
        std::memcpy(packet.data() + IcmpHeaderSize, Request.Data.constData(), size_t(Request.Data.size()));
        const quint16 sum = Checksum(packet.data(), packet.size());
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(Request.Address);
        // The clock starts before sending, so the deadline and the round-trip time both include
        // the send; a negative timeout becomes 0, which times out at the first wait.
        const auto started = std::chrono::steady_clock::now();
        if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            result.Error = SendErrorNumber(errno);
            result.Reply.Status = quint32(result.Error);
            return result;
        }

        const auto deadline = started + std::chrono::milliseconds(std::max(Request.TimeoutMs, 0));
        // Large enough for any IPv4 datagram, IP header included.
        std::vector<quint8> buffer(65536);
        for (;;) {
            int pollError = 0;
            const icmpsocket::TWaitResult wait = icmpsocket::WaitReadable(fd, deadline, &pollError);
            if (wait == icmpsocket::TWaitResult::TimedOut)
                break;
            if (wait == icmpsocket::TWaitResult::Failed) {
                result.Error = IcmpGeneralFailure;
                result.Reply.Status = quint32(result.Error);
                result.Message = QStringLiteral("Waiting for the echo reply failed: %1").arg(qt_error_string(pollError));
                return result;
            }

            sockaddr_in from{};
            iovec iov{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[64];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(fd, &msg, 0);
            if (n < 0) {
                // Any other receive error ends the loop and is reported as a time-out.
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            const std::optional<icmpsocket::TEchoReplyInfo> reply = icmpsocket::ParseEchoReply(
                std::span<const quint8>(buffer.data(), std::min(size_t(n), buffer.size())), raw, sequence,
                raw ? std::optional<quint16>(identifier) : std::nullopt);
            // Replies to other echoes, or replies from another host, are dropped, and the wait
            // goes on until the deadline.
            if (!reply || ntohl(from.sin_addr.s_addr) != Request.Address)
                continue;
            quint8 replyTtl = reply->Ttl;
            // The last IP_TTL control message wins; without one, the TTL stays 0 as ParseEchoReply
            // left it.
            if (!raw)
                for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                        int value = 0;
                        std::memcpy(&value, CMSG_DATA(c), sizeof value);
                        replyTtl = quint8(value);
                    }
            // Whole milliseconds, truncated.
            const auto rtt = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            result.Replies = 1;
            result.Error = 0;
            result.Reply.Address = ntohl(from.sin_addr.s_addr);
            result.Reply.Status = 0;
            result.Reply.RoundTripTime = quint32(rtt.count());
            result.Reply.DataSize = reply->DataSize;
            result.Reply.Ttl = replyTtl;
            result.Reply.Tos = reply->Tos;
            return result;
        }
        // Reached only when the deadline passes or a receive fails.
        result.Error = IcmpRequestTimedOut;
        result.Reply.Status = IcmpRequestTimedOut;
        return result;
    }

private:
    TIcmpSocketMode Mode;
};

}  // namespace

std::shared_ptr<TEchoBackend> MakeSocketEchoBackend(TIcmpSocketMode Mode)
{
    return std::make_shared<SocketEchoBackend>(Mode);
}
