#pragma once
// One input pipe whose read is always in flight. On real hardware a read can
// only wait for the device (it cannot announce input), so a backend keeps one
// asynchronous read going per input pipe: when it ends, its bytes are kept
// here, the polling thread is woken, and the next read starts at once. The
// polling thread takes what has arrived and never waits on an idle pipe.
//
// The backend supplies two functions: Submit starts one read (it ends later
// with Completed, on any thread), and Wake tells the polling thread that
// something arrived. Bytes the host has not taken are bounded: with Limit or
// more waiting no new read starts until the host takes some. Thread-safe.

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class UsbReadAhead {
public:
    static constexpr int DefaultLimit = 65536;

    // Starts one read; 0, or the error code (a Windows last-error value) when
    // it could not start.
    using TSubmit = std::function<int()>;
    using TWake = std::function<void()>;

    UsbReadAhead(TSubmit Submit, TWake Wake, int Limit = DefaultLimit);
    UsbReadAhead(const UsbReadAhead&) = delete;
    UsbReadAhead& operator=(const UsbReadAhead&) = delete;

    // Starts the first read.
    void Start();

    // Backend: the read in flight has ended with Len bytes of Data and Error
    // (0, or the error code). A new read starts unless the pipe is stopping,
    // the read failed, or the bytes waiting have reached the limit.
    void Completed(const char* Data, int Len, int Error);

    // Polling thread: at most MaxLen of the bytes that have arrived (0 when
    // none). After a failed read: the bytes that came before it, then -1 once
    // with Error set; the next call starts a read again. Never waits.
    int Read(char* Buffer, int MaxLen, int& Error);

    // No read starts any more; waits until none is in flight, calling Cancel
    // (which makes the backend end the read in flight) while one is.
    void Stop(const std::function<void()>& Cancel);

    bool InFlight() const;
    int Waiting() const;  // bytes arrived and not yet taken

private:
    // Starts a read if one should be going and none is (lock held on entry;
    // released while the backend starts it). True when it could not start:
    // the caller wakes the polling thread once it has let go of the lock.
    bool SubmitIfIdle(std::unique_lock<std::mutex>& Lock);

    const TSubmit Submit;
    const TWake Wake;
    const int Limit;

    mutable std::mutex Mutex;
    std::condition_variable Idle;
    QByteArray Arrived;
    int PendingError = 0;
    bool Flying = false;
    bool Stopping = false;
    int Callbacks = 0;  // Completed calls still inside the object
};

}  // namespace platform
