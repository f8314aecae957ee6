#include "platform/Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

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

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(ApplicationStarted)

void PumpOnce()
{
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
