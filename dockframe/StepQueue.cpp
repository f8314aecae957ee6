/*
 * Implements the step queue. EventArm counts each stored step and raises the epoch and arrival
 * counters according to its kind, then hands it to Push. Push either coalesces an ordinary step or
 * lets a sticky one drop the ordinary steps behind it. Take hands the steps out front first.
 */
#include "dockframe/StepQueue.h"

void TStepQueue::EventArm(uint8_t Step, TArmKind Kind)
{
    ++Stores;
    if (Kind != TArmKind::Ordinary)
        ++Epoch;
    if (Kind == TArmKind::Arrival)
        ++ArrivalCount;
    Push(Step, Kind);
}

void TStepQueue::Push(uint8_t Step, TArmKind Kind)
{
    if (Kind == TArmKind::Ordinary) {
        // Overwriting the last entry keeps at most one ordinary step waiting, always at the back:
        // ordinary arms of A and then B after an arrival leave [arrival, B].
        if (!Entries.empty() && !Entries.back().Sticky)
            Entries.back().Step = Step;
        else
            Entries.push_back({Step, false});
        return;
    }
    while (!Entries.empty() && !Entries.back().Sticky)
        Entries.pop_back();
    Entries.push_back({Step, true, Kind});
}

std::optional<uint8_t> TStepQueue::Take()
{
    if (Entries.empty())
        return std::nullopt;
    const uint8_t step = Entries.front().Step;
    Entries.pop_front();
    return step;
}

std::deque<uint8_t> TStepQueue::Waiting() const
{
    std::deque<uint8_t> steps;
    for (const Entry& e : Entries)
        steps.push_back(e.Step);
    return steps;
}

bool TStepQueue::SessionEndWaiting() const
{
    for (const Entry& e : Entries)
        if (e.Kind == TArmKind::Removal || e.Kind == TArmKind::LinkLoss)
            return true;
    return false;
}

bool TStepQueue::ArrivalWaiting() const
{
    for (const Entry& e : Entries)
        if (e.Kind == TArmKind::Arrival)
            return true;
    return false;
}
