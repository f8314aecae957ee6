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
    SubmitIfIdle(g);
}

void UsbReadAhead::SubmitIfIdle(std::unique_lock<std::mutex>& Lock)
{
    if (Flying || Stopping || PendingError != 0 || Arrived.size() >= Limit)
        return;
    Flying = true;
    // The backend may end the read on another thread before Submit returns;
    // Completed then takes the lock itself.
    Lock.unlock();
    const int error = Submit();
    Lock.lock();
    if (error == 0)
        return;
    Flying = false;
    PendingError = error;
    Wake();
    Idle.notify_all();
}

void UsbReadAhead::Completed(const char* Data, int Len, int Error)
{
    std::unique_lock g(Mutex);
    if (Data && Len > 0)
        Arrived.append(Data, Len);
    if (Error != 0)
        PendingError = Error;
    Flying = false;
    // Everything that touches this object happens under the lock: once Stop
    // sees no read in flight, the object may go.
    if ((Data && Len > 0) || Error != 0)
        Wake();
    SubmitIfIdle(g);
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
    SubmitIfIdle(g);
    return n;
}

void UsbReadAhead::Stop(const std::function<void()>& Cancel)
{
    std::unique_lock g(Mutex);
    Stopping = true;
    while (Flying) {
        g.unlock();
        if (Cancel)
            Cancel();
        g.lock();
        // A read that was being started while Cancel ran is cancelled on the
        // next round.
        Idle.wait_for(g, std::chrono::milliseconds(50), [this] { return !Flying; });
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
