#include "platform/UsbReadAhead.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

UsbReadAhead::UsbReadAhead(TSubmit SubmitFn, TWake WakeFn, int LimitBytes)
    : Submit(std::move(SubmitFn)), Wake(std::move(WakeFn)), Limit(LimitBytes)
{
}

void UsbReadAhead::Start()
{
    std::unique_lock g(Mutex);
    const bool failed = SubmitIfIdle(g);
    g.unlock();
    if (failed)
        Wake();
}

bool UsbReadAhead::SubmitIfIdle(std::unique_lock<std::mutex>& Lock)
{
    if (Flying || Stopping || PendingError != 0 || Arrived.size() >= Limit)
        return false;
    Flying = true;
    // The backend may end the read on another thread before Submit returns;
    // Completed then takes the lock itself.
    Lock.unlock();
    const int error = Submit();
    Lock.lock();
    if (error == 0)
        return false;
    Flying = false;
    PendingError = error;
    Idle.notify_all();
    return true;
}

void UsbReadAhead::Completed(const char* Data, int Len, int Error)
{
    // No lock is held while the backend or the bus is called (they have
    // locks of their own). Stop waits until this call has left the object.
    bool wake;
    {
        std::lock_guard g(Mutex);
        ++Callbacks;
        if (Data && Len > 0)
            Arrived.append(Data, Len);
        if (Error != 0)
            PendingError = Error;
        Flying = false;
        wake = (Data && Len > 0) || Error != 0;
    }
    if (wake)
        Wake();
    std::unique_lock g(Mutex);
    if (SubmitIfIdle(g)) {
        g.unlock();
        Wake();
        g.lock();
    }
    --Callbacks;
    Idle.notify_all();
}

int UsbReadAhead::Read(char* Buffer, int MaxLen, int& Error)
{
    std::unique_lock g(Mutex);
    int n = 0;
    if (!Arrived.isEmpty() && MaxLen > 0) {
        n = int(std::min<qsizetype>(MaxLen, Arrived.size()));
        std::memcpy(Buffer, Arrived.constData(), size_t(n));
        Arrived.remove(0, n);
    } else if (PendingError != 0) {
        Error = PendingError;
        PendingError = 0;
        return -1;
    }
    const bool failed = SubmitIfIdle(g);
    g.unlock();
    if (failed)
        Wake();
    return n;
}

void UsbReadAhead::Stop(const std::function<void()>& Cancel)
{
    std::unique_lock g(Mutex);
    Stopping = true;
    auto idle = [this] { return !Flying && Callbacks == 0; };
    while (!idle()) {
        if (Flying) {
            g.unlock();
            if (Cancel)
                Cancel();
            g.lock();
        }
        // A read that was being started while Cancel ran is cancelled on the
        // next round.
        Idle.wait_for(g, std::chrono::milliseconds(50), idle);
    }
}

bool UsbReadAhead::InFlight() const
{
    std::lock_guard g(Mutex);
    return Flying;
}

int UsbReadAhead::Waiting() const
{
    std::lock_guard g(Mutex);
    return int(Arrived.size());
}

}  // namespace platform
