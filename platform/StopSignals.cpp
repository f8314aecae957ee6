#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <iterator>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int Caught[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's writing end for the handler; -1 while no object lives. A
// lock-free atomic, so reading it in the handler is safe.
std::atomic<int> WriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction Previous[std::size(Caught)];

// Only async-signal-safe calls: one write() of one byte, errno kept.
void Handler(int Signal)
{
    const int saved = errno;
    const int fd = WriteFd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(Signal);
        // A full pipe drops the byte: enough signals wait to be read.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(QObject* Parent) : QObject(Parent)
{
    int fds[2];
    if (WriteFd.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ReadFd = fds[0];
    WriteFd = fds[1];
    Notifier = std::make_unique<QSocketNotifier>(ReadFd, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, this, [this] { ReadPipe(); });

    struct sigaction sa {};
    sa.sa_handler = Handler;
    sigemptyset(&sa.sa_mask);
    // Other threads' system calls go on instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    Active = true;
    for (size_t i = 0; i < std::size(Caught); ++i)
        if (sigaction(Caught[i], &sa, &Previous[i]) != 0)
            Active = false;
}

TStopSignals::~TStopSignals()
{
    if (ReadFd < 0)
        return;
    for (size_t i = 0; i < std::size(Caught); ++i)
        sigaction(Caught[i], &Previous[i], nullptr);
    Notifier.reset();
    const int fd = WriteFd.exchange(-1);
    ::close(fd);
    ::close(ReadFd);
}

void TStopSignals::ReadPipe()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(ReadFd, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            ++Count;
            // Through a copy: the handler may rebind the event, and it may
            // wait in a nested event loop where the next signal is read.
            if (const auto handler = OnStopSignal)
                handler(int(numbers[i]), Count);
        }
    }
}

}  // namespace platform
