// The pieces of the ICMP socket backend that work without a socket: reading
// a received message (raw socket: with its IPv4 header; datagram socket:
// the ICMP message alone) and the wait for the socket.

#include "links/IcmpSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>
#include <optional>
#include <vector>

using namespace icmpsocket;

namespace {

std::vector<quint8> IcmpMessage(quint8 Type, quint16 Id, quint16 Seq, int DataSize)
{
    std::vector<quint8> m{Type, 0, 0x12, 0x34, quint8(Id >> 8), quint8(Id), quint8(Seq >> 8), quint8(Seq)};
    for (int i = 0; i < DataSize; ++i)
        m.push_back(quint8('a' + i % 26));
    return m;
}

// An IPv4 header of HeaderWords 32-bit words (5 without options) before Icmp.
std::vector<quint8> WithIpHeader(const std::vector<quint8>& Icmp, int HeaderWords = 5, quint8 Ttl = 63,
                                 quint8 Tos = 0x10, int Version = 4)
{
    std::vector<quint8> p(size_t(HeaderWords) * 4, 0);
    p[0] = quint8(Version << 4 | HeaderWords);
    p[1] = Tos;
    const size_t total = p.size() + Icmp.size();
    p[2] = quint8(total >> 8);
    p[3] = quint8(total);
    p[8] = Ttl;
    p[9] = 1;  // ICMP
    p[12] = 127, p[15] = 1;
    if (p.size() >= 20)  // a header cut below its 20 bytes has no destination address
        p[16] = 127, p[19] = 1;
    p.insert(p.end(), Icmp.begin(), Icmp.end());
    return p;
}

std::optional<TEchoReplyInfo> Parse(const std::vector<quint8>& M, bool Raw, quint16 Seq,
                                    std::optional<quint16> Id = std::nullopt)
{
    return ParseEchoReply(std::span<const quint8>(M.data(), M.size()), Raw, Seq, Id);
}

}  // namespace

TEST(IcmpEchoReply, ReadsOnlyTheReplyToItsOwnEcho)
{
    struct Case {
        const char* Name;
        std::vector<quint8> Message;
        bool Raw;
        std::optional<quint16> Id;
        std::optional<int> DataSize;  // nullopt: not taken
        quint8 Ttl = 0;
        quint8 Tos = 0;
    };
    const quint16 seq = 0x0102;
    const Case cases[] = {
        {"datagram reply", IcmpMessage(0, 0x9999, seq, 56), false, std::nullopt, 56},
        {"datagram reply, no data", IcmpMessage(0, 1, seq, 0), false, std::nullopt, 0},
        {"datagram: another echo's sequence", IcmpMessage(0, 1, seq + 1, 56), false, std::nullopt, std::nullopt},
        {"datagram: an echo request", IcmpMessage(8, 1, seq, 56), false, std::nullopt, std::nullopt},
        {"datagram: destination unreachable", IcmpMessage(3, 1, seq, 28), false, std::nullopt, std::nullopt},
        {"datagram: header cut short", std::vector<quint8>{0, 0, 0, 0, 0, 1, 1}, false, std::nullopt, std::nullopt},
        {"empty", {}, false, std::nullopt, std::nullopt},
        {"raw reply", WithIpHeader(IcmpMessage(0, 0x4242, seq, 20)), true, 0x4242, 20, 63, 0x10},
        {"raw reply with IP options", WithIpHeader(IcmpMessage(0, 0x4242, seq, 20), 6, 5, 0), true, 0x4242, 20, 5, 0},
        {"raw: another program's identifier", WithIpHeader(IcmpMessage(0, 0x4243, seq, 20)), true, 0x4242,
         std::nullopt},
        {"raw: our own request on loopback", WithIpHeader(IcmpMessage(8, 0x4242, seq, 20)), true, 0x4242,
         std::nullopt},
        {"raw: header length below 20", WithIpHeader(IcmpMessage(0, 0x4242, seq, 20), 4), true, 0x4242,
         std::nullopt},
        {"raw: not IPv4", WithIpHeader(IcmpMessage(0, 0x4242, seq, 20), 5, 63, 0, 6), true, 0x4242, std::nullopt},
        {"raw: IP header only", WithIpHeader({}), true, 0x4242, std::nullopt},
        {"raw: header longer than the message", [] {
             std::vector<quint8> m = WithIpHeader(IcmpMessage(0, 0x4242, 0x0102, 0), 15);
             m.resize(40);
             return m;
         }(),
         true, 0x4242, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = Parse(c.Message, c.Raw, seq, c.Id);
        ASSERT_EQ(r.has_value(), c.DataSize.has_value());
        if (!r)
            continue;
        EXPECT_EQ(r->DataSize, *c.DataSize);
        EXPECT_EQ(r->Ttl, c.Ttl);
        EXPECT_EQ(r->Tos, c.Tos);
    }
}

// Every cut of a reply is read within its bytes: shorter than both headers it
// is refused, from there on it is taken with the data that arrived.
TEST(IcmpEchoReply, EveryCutOfAReplyStaysWithinItsBytes)
{
    const std::vector<quint8> whole = WithIpHeader(IcmpMessage(0, 7, 9, 12));
    for (size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        const std::vector<quint8> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        const auto r = Parse(cut, true, 9, 7);
        if (n < 28) {
            EXPECT_FALSE(r.has_value());
        } else {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->DataSize, n - 28);
        }
    }
}

namespace {

// A poll that answers from a script and counts its calls.
struct ScriptedPoll {
    struct Answer {
        int Result;
        int Errno;
    };
    static inline std::vector<Answer> Script;
    static inline size_t Calls = 0;
    static int Poll(pollfd* Fds, nfds_t, int)
    {
        const Answer a = Calls < Script.size() ? Script[Calls] : Answer{0, 0};
        ++Calls;
        if (a.Result > 0)
            Fds[0].revents = POLLIN;
        errno = a.Errno;
        return a.Result;
    }
    static void Load(std::vector<Answer> S)
    {
        Script = std::move(S);
        Calls = 0;
    }
};

}  // namespace

TEST(IcmpSocketWait, APollFailureEndsTheWaitAtOnceAnInterruptionWaitsOn)
{
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    int error = 0;

    // A failure other than an interruption: no second poll, however much
    // time is left.
    for (int e : {EINVAL, ENOMEM, EFAULT}) {
        SCOPED_TRACE(e);
        ScriptedPoll::Load({{-1, e}, {1, 0}});
        EXPECT_EQ(WaitReadable(3, later, &error, &ScriptedPoll::Poll), TWaitResult::Failed);
        EXPECT_EQ(ScriptedPoll::Calls, 1u);
        EXPECT_EQ(error, e);
    }

    // Interrupted twice, then readable.
    ScriptedPoll::Load({{-1, EINTR}, {-1, EINTR}, {1, 0}});
    EXPECT_EQ(WaitReadable(3, later, &error, &ScriptedPoll::Poll), TWaitResult::Readable);
    EXPECT_EQ(ScriptedPoll::Calls, 3u);

    // A deadline already passed: no poll at all.
    ScriptedPoll::Load({{1, 0}});
    EXPECT_EQ(WaitReadable(3, std::chrono::steady_clock::now() - std::chrono::milliseconds(1), &error,
                           &ScriptedPoll::Poll),
              TWaitResult::TimedOut);
    EXPECT_EQ(ScriptedPoll::Calls, 0u);
}

TEST(IcmpSocketWait, ARealSocketThatStaysSilentTimesOut)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(WaitReadable(fds[0], deadline), TWaitResult::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(WaitReadable(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(10)),
              TWaitResult::Readable);
    ::close(fds[0]);
    ::close(fds[1]);
}
