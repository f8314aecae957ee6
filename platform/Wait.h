#pragma once
// Waits that keep the GUI thread's event loop running. None of them spins: an
// idle wait sleeps inside the event dispatcher until an event, a timer or
// WakeWaiters() wakes it. Handlers that run during a wait (socket reads, posted
// hand-overs, timers) are part of the programs' behaviour.

#include <functional>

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

}  // namespace platform
