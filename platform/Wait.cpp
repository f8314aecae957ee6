#include "platform/Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <mutex>

namespace platform {
namespace {

// Whether the application object may be woken. Set when it is constructed
// and cleared by the first step of its destructor (the post routines run
// before anything of it is torn down), both under the lock that WakeWaiters
// holds while it wakes the dispatcher: a thread that wakes the waiters never
// races with the application's destruction, and does nothing once the
// application is gone. Never destroyed, because detached threads may still
// call WakeWaiters while the process exits.
struct WakeTarget {
    std::mutex Lock;
    bool ApplicationAlive = false;
};

WakeTarget& Target()
{
    static WakeTarget* target = new WakeTarget;
    return *target;
}

void ApplicationGone()
{
    std::lock_guard g(Target().Lock);
    Target().ApplicationAlive = false;
}

void ApplicationStarted()
{
    {
        std::lock_guard g(Target().Lock);
        Target().ApplicationAlive = true;
    }
    qAddPostRoutine(ApplicationGone);
}

// The nesting of the waits of the thread (in the programs only the GUI
// thread waits in the event loop).
thread_local TWaitNesting Nesting;
// Work parked until the waits are shallow again (see RunShallow).
struct TParked {
    QPointer<QObject> Context;
    std::function<void()> Work;
    std::shared_ptr<bool> Pending;
};
thread_local std::deque<TParked> Parked;
// Bounds how long work stays parked.
thread_local QPointer<QTimer> ParkLimit;

void Park(TParked Work);

// Posts parked work to its context: it runs there, unless Forced when it
// finds the waits deep again, which parks it anew.
void Post(TParked Work, bool Forced)
{
    if (!Work.Context)
        return;
    QObject* context = Work.Context.data();
    QMetaObject::invokeMethod(
        context,
        [Work = std::move(Work), Forced]() mutable {
            if (!Forced && !Shallow()) {
                Park(std::move(Work));
                return;
            }
            if (Work.Pending)
                *Work.Pending = false;
            Work.Work();
        },
        Qt::QueuedConnection);
}

// Hands every parked piece on when the waits are shallow, or Forced.
void HandOnParked(bool Forced)
{
    if ((!Forced && Nesting.Waits >= ShallowWaits) || Parked.empty())
        return;
    if (ParkLimit)
        ParkLimit->stop();
    std::deque<TParked> ready;
    ready.swap(Parked);
    for (TParked& p : ready)
        Post(std::move(p), Forced);
}

void Park(TParked Work)
{
    Parked.push_back(std::move(Work));
    if (!ParkLimit) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        ParkLimit = new QTimer(app);
        ParkLimit->setSingleShot(true);
        QObject::connect(ParkLimit.data(), &QTimer::timeout, [] { HandOnParked(true); });
    }
    if (!ParkLimit->isActive())
        ParkLimit->start(Ms(ShallowWaitLimit));
}

// Counts one level of event handling for as long as it lives.
class TLevel {
public:
    explicit TLevel(bool IsWait) : Wait(IsWait)
    {
        if (Wait) {
            ++Nesting.WaitsStarted;
            if (Nesting.Waits > 0)
                ++Nesting.NestedWaitsStarted;
            Nesting.DeepestWaits = std::max(Nesting.DeepestWaits, ++Nesting.Waits);
        }
        Nesting.DeepestPumps = std::max(Nesting.DeepestPumps, ++Nesting.Pumps);
    }
    ~TLevel()
    {
        if (Wait)
            --Nesting.Waits;
        --Nesting.Pumps;
        if (Wait)
            HandOnParked(false);
    }
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

private:
    bool Wait;
};

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ApplicationStarted)

TWaitNesting WaitNesting() { return Nesting; }

void ResetWaitNesting()
{
    Nesting.DeepestWaits = Nesting.Waits;
    Nesting.DeepestPumps = Nesting.Pumps;
    Nesting.WaitsStarted = 0;
    Nesting.NestedWaitsStarted = 0;
}

bool Shallow() { return Nesting.Waits < ShallowWaits; }

void RunShallow(QObject* Context, std::function<void()> Work, std::shared_ptr<bool> Pending)
{
    if (Shallow()) {
        if (Pending)
            *Pending = false;
        Work();
        return;
    }
    if (Pending) {
        if (*Pending)
            return;
        *Pending = true;
    }
    Park({Context, std::move(Work), std::move(Pending)});
}

void PumpOnce()
{
    TLevel level(false);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs)
{
    if (Done())
        return true;
    QDeadlineTimer deadline = TimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                            : QDeadlineTimer(TimeoutMs);
    // The timer's only purpose is to wake the dispatcher when the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    if (TimeoutMs >= 0)
        wake.start(TimeoutMs);
    TLevel level(true);
    while (!Done()) {
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return Done();
}

void PumpFor(int Ms)
{
    bool never = false;
    PumpUntil([&] { return never; }, Ms < 0 ? 0 : Ms);
}

void WakeWaiters()
{
    std::lock_guard g(Target().Lock);
    if (!Target().ApplicationAlive)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
        d->wakeUp();
}

}  // namespace platform
