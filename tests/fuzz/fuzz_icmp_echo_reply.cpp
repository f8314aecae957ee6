// One received ICMP message as a raw socket (IPv4 header first) or a datagram
// socket (the ICMP message only) hands it over, read for the echo with a
// given sequence number and, when given, identifier.
// Checks: a result only for an IPv4 echo reply to that echo whose headers lie
// inside the message; what it tells comes from the bytes where the headers
// put them; another sequence number or identifier is refused; nothing outside
// the message is read (the message is a buffer of exactly its size).

#include "FuzzSupport.h"

#include "links/IcmpSocket.h"

#include <optional>
#include <vector>

using icmpsocket::ParseEchoReply;
using icmpsocket::TEchoReplyInfo;

namespace {

// What the message holds, read here step by step from the layouts.
std::optional<TEchoReplyInfo> Expected(const std::vector<quint8>& M, bool WithIpHeader, quint16 Sequence,
                                       std::optional<quint16> Identifier)
{
    TEchoReplyInfo info;
    size_t at = 0;
    if (WithIpHeader) {
        if (M.size() < 20 || (M[0] & 0xF0) != 0x40)
            return std::nullopt;
        const size_t ihl = size_t(M[0] & 0x0F) * 4;  // header length in 32-bit words
        if (ihl < 20 || ihl > M.size())
            return std::nullopt;
        info.Tos = M[1];
        info.Ttl = M[8];
        at = ihl;
    }
    if (M.size() - at < 8 || M[at] != 0)  // type 0: echo reply
        return std::nullopt;
    if (quint16(M[at + 6] * 256 + M[at + 7]) != Sequence)
        return std::nullopt;
    if (Identifier && quint16(M[at + 4] * 256 + M[at + 5]) != *Identifier)
        return std::nullopt;
    info.DataSize = quint16(std::min<size_t>(M.size() - at - 8, 0xFFFF));
    return info;
}

bool Same(const std::optional<TEchoReplyInfo>& A, const std::optional<TEchoReplyInfo>& B)
{
    if (A.has_value() != B.has_value())
        return false;
    return !A || (A->DataSize == B->DataSize && A->Ttl == B->Ttl && A->Tos == B->Tos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const bool withIp = in.ConsumeBool();
    const quint16 sequence = in.ConsumeIntegral<quint16>();
    const bool checkId = in.ConsumeBool();
    const quint16 id = in.ConsumeIntegral<quint16>();
    const std::optional<quint16> identifier = checkId ? std::optional<quint16>(id) : std::nullopt;
    // A heap buffer of exactly the message's size: a read past it is an
    // address-sanitizer finding.
    const std::vector<quint8> message = in.ConsumeRemainingBytes<quint8>();
    const std::span<const quint8> view(message.data(), message.size());

    const auto reply = ParseEchoReply(view, withIp, sequence, identifier);
    FUZZ_CHECK(Same(reply, Expected(message, withIp, sequence, identifier)));
    if (!withIp && reply)
        FUZZ_CHECK(reply->Ttl == 0 && reply->Tos == 0);
    if (reply) {
        // The same message is no reply to the next echo, nor to another
        // identifier; without an identifier to check, any identifier does.
        FUZZ_CHECK(!ParseEchoReply(view, withIp, quint16(sequence + 1), identifier));
        if (identifier)
            FUZZ_CHECK(!ParseEchoReply(view, withIp, sequence, quint16(*identifier + 1)));
        FUZZ_CHECK(ParseEchoReply(view, withIp, sequence, std::nullopt).has_value());
        // A datagram socket hands over only the ICMP message: read as one,
        // what follows the IPv4 header gives the same echo.
        if (withIp) {
            const size_t ihl = size_t(message[0] & 0x0F) * 4;
            const auto inner = ParseEchoReply(view.subspan(ihl), false, sequence, identifier);
            FUZZ_CHECK(inner && inner->DataSize == reply->DataSize);
        }
    }
    // Every shorter message (a cut datagram) is read without reading past it.
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(19), size_t(20), size_t(27), size_t(28)}) {
        if (cut >= message.size())
            break;
        const std::vector<quint8> shorter(message.begin(), message.begin() + std::ptrdiff_t(cut));
        FUZZ_CHECK(Same(ParseEchoReply(std::span<const quint8>(shorter.data(), shorter.size()), withIp, sequence,
                                       identifier),
                        Expected(shorter, withIp, sequence, identifier)));
    }
    return 0;
}
