// Test helper: threads keep waking the waiters while application objects are
// created, used and destroyed one after the other, as the detached threads of
// the programs may do while the program ends. Each application must be
// woken by another thread; none may be touched while or after it is
// destroyed (the sanitizer builds report any such use; a plain build may
// crash). Exits 0 when every round went through.

#include "platform/Wait.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    constexpr int Rounds = 100;
    std::atomic<bool> stop{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 2; ++i)
        wakers.emplace_back([&] {
            while (!stop.load()) {
                platform::WakeWaiters();
                std::this_thread::yield();
            }
        });

    for (int round = 0; round < Rounds; ++round) {
        QCoreApplication app(argc, argv);
        // Woken by a thread without an event of its own; with no time-out the
        // wait only ends when the wake-up reaches this application.
        std::atomic<bool> done{false};
        std::thread other([&] {
            done = true;
            platform::WakeWaiters();
        });
        platform::PumpUntil([&] { return done.load(); });
        other.join();
    }
    // No application now: waking does nothing.
    platform::WakeWaiters();

    stop = true;
    for (auto& w : wakers)
        w.join();
    return 0;
}
