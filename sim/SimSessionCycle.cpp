#include "sim/SimSessionCycle.h"

#include <algorithm>

namespace sim {

SimSessionCycle::SimSessionCycle(SimDockSession& TheSession, SimQuilant& Instrument, uint32_t FirstSerial,
                                 QObject* Parent)
    : QObject(Parent), Session(&TheSession), Quilant(&Instrument), Serial(FirstSerial), Next(this), Limit(this),
      Out(this)
{
    for (QTimer* t : {&Next, &Limit, &Out})
        t->setSingleShot(true);
    connect(&Next, &QTimer::timeout, this, &SimSessionCycle::Arrive);
    connect(&Limit, &QTimer::timeout, this, &SimSessionCycle::Remove);
    connect(&Out, &QTimer::timeout, this, &SimSessionCycle::Remove);
    connect(&TheSession, &SimDockSession::InstrumentReleased, this, [this] {
        if (!Running)
            return;
        Limit.stop();
        Out.start(RemovalPauseMs);
        emit Released(Serial);
    });
    TheSession.SetInstrument(&Instrument);
}

void SimSessionCycle::Start(int IntervalMs)
{
    Interval = IntervalMs;
    Running = true;
    Arrive();
}

void SimSessionCycle::Stop()
{
    Running = false;
    for (QTimer* t : {&Next, &Limit, &Out})
        t->stop();
}

void SimSessionCycle::Arrive()
{
    if (!Running || !Session || !Quilant)
        return;
    if (Ready && !Ready()) {
        Next.start(std::max(Interval, 100));
        return;
    }
    // The serial number lies little-endian in bytes 22-25 of the unit page.
    for (int k = 0; k < 4 && Quilant->UnitPage.size() >= 26; ++k)
        Quilant->UnitPage[22 + k] = char((Serial >> (8 * k)) & 0xFF);
    ++CycleCount;
    emit Arrived(Serial);
    Session->ArriveInstrument();
    Limit.start(SessionLimitMs);
}

void SimSessionCycle::Remove()
{
    Limit.stop();
    Out.stop();
    if (!Running || !Session)
        return;
    Session->RemoveInstrument();
    ++Serial;
    Next.start(Interval);
}

}  // namespace sim
