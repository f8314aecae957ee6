/*
 * Keeps test overrides of named delays in one process-wide table behind a single mutex. Ms returns
 * the override or the default, and it counts a read only for delays that have an override, so
 * ScopedDelay can tell how many pauses passed while it was in force.
 */
#include "platform/Delays.h"

#include <QHash>

#include <mutex>

namespace platform {
namespace {

std::mutex Lock;
QHash<QString, int>& Overrides()
{
    static QHash<QString, int> overrides;
    return overrides;
}

// How often each overridden delay was taken.
QHash<QString, int>& Reads()
{
    static QHash<QString, int> reads;
    return reads;
}

}  // namespace

int Ms(const NamedDelay& Delay)
{
    std::lock_guard g(Lock);
    const QString name = QString::fromLatin1(Delay.Name);
    auto it = Overrides().constFind(name);
    if (it == Overrides().constEnd())
        return Delay.DefaultMs;
    // Reads keep growing across guards; Taken subtracts the count saved when its guard was made.
    ++Reads()[name];
    return *it;
}

void OverrideDelay(const QString& Name, int Ms)
{
    std::lock_guard g(Lock);
    Overrides().insert(Name, Ms);
}

void ClearDelayOverride(const QString& Name)
{
    std::lock_guard g(Lock);
    Overrides().remove(Name);
}

void ClearDelayOverrides()
{
    std::lock_guard g(Lock);
    Overrides().clear();
}

ScopedDelay::ScopedDelay(const NamedDelay& Delay, int NewMs) : Name(QString::fromLatin1(Delay.Name))
{
    std::lock_guard g(Lock);
    auto it = Overrides().constFind(Name);
    HadPrevious = it != Overrides().constEnd();
    Previous = HadPrevious ? *it : 0;
    Overrides().insert(Name, NewMs);
    ReadsBefore = Reads().value(Name);
}

int ScopedDelay::Taken() const
{
    std::lock_guard g(Lock);
    return Reads().value(Name) - ReadsBefore;
}

ScopedDelay::~ScopedDelay()
{
    std::lock_guard g(Lock);
    // Puts back the override this guard replaced, so nested guards on one delay unwind when
    // destroyed in reverse order.
    if (HadPrevious)
        Overrides().insert(Name, Previous);
    else
        Overrides().remove(Name);
}

}  // namespace platform
