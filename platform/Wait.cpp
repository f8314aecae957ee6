#include "platform/Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

namespace platform {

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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread()))
        d->wakeUp();
}

}  // namespace platform
