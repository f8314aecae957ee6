#include "shell/ReplyWatch.h"

#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace replywatch {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The watcher looks this often per limit, and not more often than the floor.
constexpr int ChecksPerLimit = 10;
constexpr int ShortestPauseMs = 50;

struct TLinkState {
    uint64_t Sent;        // bytes of data sent for the first time (retransmissions left out)
    uint32_t SentAgoMs;   // since data was last sent (a retransmission too)
    uint32_t ReceivedAgoMs;  // since data was last received
};

// The kernel's statistics of the TCP socket Fd; none for another kind of
// socket, or a kernel that does not count the bytes sent. A kernel that
// counts the bytes sent but not those sent again counts retransmissions as
// sending.
std::optional<TLinkState> ReadLink(int Fd)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return std::nullopt;
    if (length < offsetof(tcp_info, tcpi_bytes_sent) + sizeof info.tcpi_bytes_sent)
        return std::nullopt;
    uint64_t sent = info.tcpi_bytes_sent;
    if (length >= offsetof(tcp_info, tcpi_bytes_retrans) + sizeof info.tcpi_bytes_retrans)
        sent -= std::min<uint64_t>(sent, info.tcpi_bytes_retrans);
    return TLinkState{sent, info.tcpi_last_data_sent, info.tcpi_last_data_recv};
}

struct TWatched {
    TWatchId Id = 0;
    int Fd = -1;  // our duplicate
    int LimitMs = 0;
    uint64_t SentAtAnswer = 0;  // bytes sent when the last reply was whole
    bool Waiting = false;       // sent since then, as last seen
    uint64_t SentSeen = 0;      // bytes sent at the last look while waiting
    Clock::time_point LastSend;  // of the waiting request, as far as seen
    bool GaveUp = false;
};

// One per process, never destroyed: its thread may still wait on its lock and
// condition while static objects go at exit, and no destructor ever waits for
// that thread.
class TWatcher {
public:
    TWatchId Watch(int Fd, int LimitMs)
    {
        const int copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return 0;
        const std::optional<TLinkState> link = ReadLink(copy);
        if (!link) {
            ::close(copy);
            return 0;
        }
        std::lock_guard g(Lock);
        TWatched w;
        w.Id = ++LastId;
        w.Fd = copy;
        w.LimitMs = std::max(LimitMs, 1);
        w.SentAtAnswer = link->Sent;
        Links.push_back(w);
        if (!Started) {
            Started = true;
            std::thread([this] { Run(); }).detach();
        }
        Wake.notify_one();
        return w.Id;
    }

    void Answered(TWatchId Id)
    {
        std::lock_guard g(Lock);
        if (TWatched* w = Find(Id)) {
            if (const std::optional<TLinkState> link = ReadLink(w->Fd))
                w->SentAtAnswer = link->Sent;
            w->Waiting = false;
        }
    }

    bool GaveUp(TWatchId Id)
    {
        std::lock_guard g(Lock);
        const TWatched* w = Find(Id);
        return w && w->GaveUp;
    }

    bool Unwatch(TWatchId Id)
    {
        std::lock_guard g(Lock);
        auto it = std::find_if(Links.begin(), Links.end(), [Id](const TWatched& w) { return w.Id == Id; });
        if (it == Links.end())
            return false;
        const bool gaveUp = it->GaveUp;
        ::close(it->Fd);
        Links.erase(it);
        return gaveUp;
    }

    long long IdleBeyondLimitSeen()
    {
        std::lock_guard g(Lock);
        return IdleSeen;
    }

    bool WaitIdleBeyondLimitSeen(long long Count, int TimeoutMs)
    {
        std::unique_lock g(Lock);
        return Seen.wait_for(g, milliseconds(TimeoutMs), [&] { return IdleSeen > Count; });
    }

private:
    TWatched* Find(TWatchId Id)
    {
        for (TWatched& w : Links)
            if (w.Id == Id)
                return &w;
        return nullptr;
    }

    // Sleeps without end while nothing is watched; otherwise looks at every
    // link a few times per limit.
    void Run()
    {
        std::unique_lock g(Lock);
        for (;;) {
            Wake.wait(g, [this] { return !Links.empty(); });
            int pauseMs = INT_MAX;
            const Clock::time_point now = Clock::now();
            for (TWatched& w : Links) {
                Check(w, now);
                pauseMs = std::min(pauseMs, std::max(w.LimitMs / ChecksPerLimit, ShortestPauseMs));
            }
            Wake.wait_for(g, milliseconds(pauseMs));
        }
    }

    void Check(TWatched& W, Clock::time_point Now)
    {
        if (W.GaveUp)
            return;
        const std::optional<TLinkState> link = ReadLink(W.Fd);
        if (!link)
            return;
        const uint32_t limit = uint32_t(W.LimitMs);
        if (link->Sent == W.SentAtAnswer) {
            W.Waiting = false;
            if (link->SentAgoMs >= limit && link->ReceivedAgoMs >= limit) {
                ++IdleSeen;
                Seen.notify_all();
            }
            return;
        }
        if (!W.Waiting || link->Sent != W.SentSeen) {
            // The request went out, or more of it did since the last look:
            // at the latest when the last byte went (a retransmission since
            // may make that a little later; new bytes alone move the watch).
            W.Waiting = true;
            W.SentSeen = link->Sent;
            W.LastSend = Now - milliseconds(link->SentAgoMs);
        }
        if (Now - W.LastSend >= milliseconds(W.LimitMs) && link->ReceivedAgoMs >= limit) {
            // Never waits; the owner's blocked read or write ends with an
            // error at once, and the owner closes the link.
            ::shutdown(W.Fd, SHUT_RDWR);
            W.GaveUp = true;
        }
    }

    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Seen;  // IdleSeen grew
    std::vector<TWatched> Links;
    TWatchId LastId = 0;
    bool Started = false;
    long long IdleSeen = 0;
};

TWatcher& Watcher()
{
    static TWatcher* watcher = new TWatcher;  // never destroyed (see TWatcher)
    return *watcher;
}

}  // namespace

TWatchId Watch(int Fd, int LimitMs) { return Fd < 0 ? 0 : Watcher().Watch(Fd, LimitMs); }

void Answered(TWatchId Id)
{
    if (Id != 0)
        Watcher().Answered(Id);
}

bool GaveUp(TWatchId Id) { return Id != 0 && Watcher().GaveUp(Id); }

bool Unwatch(TWatchId Id) { return Id != 0 && Watcher().Unwatch(Id); }

long long IdleBeyondLimitSeen() { return Watcher().IdleBeyondLimitSeen(); }

bool WaitIdleBeyondLimitSeen(long long Count, int TimeoutMs)
{
    return Watcher().WaitIdleBeyondLimitSeen(Count, TimeoutMs);
}

}  // namespace replywatch
