/*
 * Decodes one received ICMP message into facts about an echo reply, and waits with poll for a
 * socket to become readable; the two are free functions with no shared state. ParseEchoReply skips
 * the IPv4 header when asked. It then checks the type, the sequence and the optional identifier
 * before it reports the data size, TTL and TOS. WaitReadable works out the time left on each pass,
 * so an interrupted poll or one that ends early still keeps the overall deadline.
 */
#include "links/IcmpSocket.h"

#include <algorithm>
#include <cerrno>

namespace icmpsocket {

std::optional<TEchoReplyInfo> ParseEchoReply(std::span<const quint8> Message, bool WithIpHeader,
                                             quint16 Sequence, std::optional<quint16> Identifier)
{
    TEchoReplyInfo info;
    std::span<const quint8> icmp = Message;
    if (WithIpHeader) {
        if (Message.size() < size_t(MinIpHeaderSize))
            return std::nullopt;
        if ((Message[0] >> 4) != 4)
            return std::nullopt;
        // The low nibble counts 32-bit words: a first byte of 0x45 is version 4 with 5 words, a
        // 20-byte header; options make the header longer and are skipped with it.
        const size_t headerLength = size_t(Message[0] & 0x0F) * 4;
        if (headerLength < size_t(MinIpHeaderSize) || Message.size() < headerLength)
            return std::nullopt;
        info.Tos = Message[1];
        info.Ttl = Message[8];
        icmp = Message.subspan(headerLength);
    }
    if (icmp.size() < size_t(IcmpHeaderSize) || icmp[0] != EchoReplyType)
        return std::nullopt;
    const quint16 id = quint16(icmp[4] << 8 | icmp[5]);
    const quint16 seq = quint16(icmp[6] << 8 | icmp[7]);
    if (seq != Sequence || (Identifier && id != *Identifier))
        return std::nullopt;
    info.DataSize = quint16(std::min<size_t>(icmp.size() - size_t(IcmpHeaderSize), 0xFFFF));
    return info;
}

TWaitResult WaitReadable(int Fd, std::chrono::steady_clock::time_point Deadline, int* Error, TPollFunction Poll)
{
    for (;;) {
        const auto remaining = Deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero())
            return TWaitResult::TimedOut;
        // Rounded up, so that the wait never ends before the deadline.
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        pollfd p{Fd, POLLIN, 0};
        // The poll time-out is capped at one minute per pass so that it fits an int; a longer wait
        // simply polls again.
        const int ready = Poll(&p, 1, int(std::min<long long>(left, 60000)));
        if (ready > 0)
            return TWaitResult::Readable;
        if (ready < 0) {
            const int e = errno;
            if (e == EINTR)
                continue;
            if (Error)
                *Error = e;
            return TWaitResult::Failed;
        }
        // 0: poll's own time-out; the deadline check above ends the wait.
    }
}

}  // namespace icmpsocket
