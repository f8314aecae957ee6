#pragma once
// A gate for a test's code on a worker thread to stop at.

#include "platform/Wait.h"

#include <condition_variable>
#include <mutex>

namespace testing_support {

// A gate on the worker thread for a seam to stop at: it counts the arrivals
// and holds them while it is closed. The GUI thread closes and opens it and
// waits for arrivals with PumpUntil, which each arrival wakes.
class WorkerGate {
public:
    explicit WorkerGate(bool Open = true) : FOpen(Open) {}
    // An arrival (worker thread); returns its number, counted from 1.
    int Arrive()
    {
        int n;
        {
            std::lock_guard g(Lock);
            n = ++FArrivals;
        }
        platform::WakeWaiters();
        return n;
    }
    // Returns once the gate is open (worker thread).
    void WaitOpen()
    {
        std::unique_lock g(Lock);
        Changed.wait(g, [this] { return FOpen; });
    }
    void Pass()
    {
        Arrive();
        WaitOpen();
    }
    void SetOpen(bool Open)
    {
        std::lock_guard g(Lock);
        FOpen = Open;
        Changed.notify_all();
    }
    int Arrivals()
    {
        std::lock_guard g(Lock);
        return FArrivals;
    }

private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool FOpen;
    int FArrivals = 0;
};

}  // namespace testing_support
