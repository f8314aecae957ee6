#pragma once
// Parts of the ICMP socket backend (IcmpSocketBackend.cpp) kept apart so that
// they can be tested and fuzzed on their own: the reading of one received
// message (pure, over bytes) and the wait for the socket to become readable.

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include <poll.h>

namespace icmpsocket {

inline constexpr quint8 EchoReplyType = 0;
inline constexpr quint8 EchoRequestType = 8;
inline constexpr int IcmpHeaderSize = 8;
inline constexpr int MinIpHeaderSize = 20;

// What a received echo reply tells about the echo.
struct TEchoReplyInfo {
    quint16 DataSize = 0;  // bytes of echo data after the ICMP header
    quint8 Ttl = 0;        // from the IPv4 header; 0 without one
    quint8 Tos = 0;
};

// Reads one message as an ICMP socket hands it over: a raw socket gives the
// IPv4 header first (WithIpHeader), a datagram socket only the ICMP message.
// The result is set only for an echo reply to the echo with Sequence and,
// when given, Identifier (a datagram socket's kernel puts its own identifier
// on the echo and checks it itself). Anything else (other ICMP messages,
// other echoes, a message or header cut short, not IPv4) gives nullopt.
// Reads nothing outside Message.
std::optional<TEchoReplyInfo> ParseEchoReply(std::span<const quint8> Message, bool WithIpHeader,
                                             quint16 Sequence, std::optional<quint16> Identifier);

enum class TWaitResult { Readable, TimedOut, Failed };
using TPollFunction = int (*)(pollfd* Fds, nfds_t Count, int TimeoutMs);

// Waits in poll until Fd is readable or Deadline has passed. An interrupted
// poll waits again for the time left; any other poll failure ends the wait at
// once with Failed and the error number in *Error, so the wait never turns
// into a loop that does not wait.
TWaitResult WaitReadable(int Fd, std::chrono::steady_clock::time_point Deadline, int* Error = nullptr,
                         TPollFunction Poll = ::poll);

}  // namespace icmpsocket
