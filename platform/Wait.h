#pragma once
// Waits that keep the GUI thread's event loop running. None of them spins: an
// idle wait sleeps inside the event dispatcher until an event, a timer or
// WakeWaiters() wakes it. Handlers that run during a wait (socket reads, posted
// hand-overs, timers) are part of the programs' behaviour.

#include "platform/Delays.h"

#include <functional>
#include <memory>

class QObject;

namespace platform {

// Handles the events that are already waiting, then returns ("pump once").
void PumpOnce();

// Handles events until Done() is true or TimeoutMs has passed (negative: no
// limit). Returns Done() as it stands at the end.
bool PumpUntil(const std::function<bool()>& Done, int TimeoutMs = -1);

// A pause that goes on handling events for Ms milliseconds.
void PumpFor(int Ms);

// Wakes every PumpUntil on the GUI thread so that it re-checks its condition.
// For state changed by another thread without an event of its own. Safe from
// any thread at any time: once the application object has begun its
// destruction (or before it exists) it does nothing.
void WakeWaiters();

// How the waits of the GUI thread nest: a PumpUntil or PumpFor that runs
// inside another one (in a handler that the outer wait dispatched) cannot
// return before the inner one has. For benchmarks and diagnostics; the
// values are those of the calling thread.
struct TWaitNesting {
    int Waits = 0;        // PumpUntil/PumpFor running now
    int Pumps = 0;        // of those and the PumpOnce calls, running now
    int DeepestWaits = 0; // the most waits seen running at once
    int DeepestPumps = 0; // the most waits and PumpOnce calls seen at once
    long long WaitsStarted = 0;
    long long NestedWaitsStarted = 0;  // started while another wait ran
};
TWaitNesting WaitNesting();
// Forgets the deepest values and the counts (the running ones stay).
void ResetWaitNesting();

// Work handed to the GUI thread that starts waits of its own (a dock frame's
// session step, a task's completion, a dock timer's handler) runs only while
// fewer than ShallowWaits waits run; deeper, it is parked and handed on
// again, in the order parked, as soon as a wait has returned and the nesting
// is shallow again. So the waits of different docks do not pile up inside
// each other, where the outer ones could not return before the inner ones;
// parked work waits for one short wait of another dock to return. Parked
// work never waits longer than ShallowWaitLimit: a wait that runs that long
// (a dock that does not answer, or a wait that needs the parked work itself)
// has it run inside, as it always did.
inline constexpr int ShallowWaits = 2;
inline constexpr NamedDelay ShallowWaitLimit{"Wait.ShallowWaitLimit", 250};
// Fewer than ShallowWaits waits run on the calling thread.
bool Shallow();
// Runs Work now when the waits are shallow; otherwise once they are, or once
// it has been parked for ShallowWaitLimit, posted to Context (dropped when
// Context is gone). With Pending, calls made while a parked run is pending
// do nothing (a timer that fires again meanwhile runs its handler once).
// GUI thread.
void RunShallow(QObject* Context, std::function<void()> Work, std::shared_ptr<bool> Pending = {});

}  // namespace platform
