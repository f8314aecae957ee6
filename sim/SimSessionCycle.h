#pragma once
// A simulated dock that keeps serving instruments, for demos: an instrument
// arrives, the host runs its session, and once the dock has released the
// instrument it is taken out; after an interval the next instrument (the
// next serial number) arrives. When no release comes within SessionLimitMs
// the instrument is taken out anyway, so the cycle never stalls. With
// FillLogs each instrument arrives holding an event log and a datalog of its
// own, as one back from a shift does, so that the host has logs to download.

#include "sim/SimDockSession.h"
#include "sim/SimQuilant.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace sim {

// How long an instrument stays in the dock after its release, unless a
// cycle is given another pause.
inline constexpr int DefaultRemovalPauseMs = 2000;
// How long an instrument waits for its release before it is taken out
// anyway, unless a cycle is given another limit.
inline constexpr int DefaultSessionLimitMs = 300000;
// docksim's dock n (from 1) gives its instruments the serials from this one
// on.
inline constexpr uint32_t FirstCycleSerial(int Dock) { return 4000001 + 10000 * uint32_t(Dock); }

class SimSessionCycle : public QObject {
    Q_OBJECT
public:
    // Session and Instrument must outlive the cycle; Instrument is put behind
    // the session's dock.
    SimSessionCycle(SimDockSession& Session, SimQuilant& Instrument, uint32_t FirstSerial,
                    QObject* Parent = nullptr);

    int RemovalPauseMs = DefaultRemovalPauseMs;  // from the release to the removal
    int SessionLimitMs = DefaultSessionLimitMs;  // from the arrival to a removal without release
    // When set, an instrument arrives only while it gives true (e.g. a host
    // is connected); otherwise the cycle looks again an interval later.
    std::function<bool()> Ready;
    // Each arriving instrument gets fresh logs (SampleLogs).
    bool FillLogs = false;

    // The first instrument arrives at once, each later one IntervalMs after
    // the removal of the one before.
    void Start(int IntervalMs);
    void Stop();

    uint32_t CurrentSerial() const { return Serial; }
    int Cycles() const { return CycleCount; }

signals:
    // An instrument arrived; the dock released it (its session ended).
    void Arrived(uint32_t Serial);
    void Released(uint32_t Serial);

private:
    void Arrive();
    void Remove();

    QPointer<SimDockSession> Session;
    QPointer<SimQuilant> Quilant;
    uint32_t Serial;
    int Interval = 0;
    int CycleCount = 0;
    bool Running = false;
    QTimer Next;    // the next arrival
    QTimer Limit;   // the session's time limit
    QTimer Out;     // the removal after a release
};

// Logs of a shift that ended at Now for the instrument with this serial:
// three events and two sessions of 30 one-minute records each, on the
// instrument's own clock (the PC's local time), for its sensor (unit page
// byte 34).
void SampleLogs(SimQuilant& Instrument, uint32_t Serial, const QDateTime& Now);

}  // namespace sim
