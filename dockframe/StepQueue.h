#pragma once
// What the step dispatcher runs next. Event handlers arm steps; the
// dispatcher takes them one at a time on the GUI thread.
//
// Ordinary arms coalesce: several ordinary arms before the dispatcher runs
// give one run of the last step stored. Arrival, removal and link loss are
// never overwritten or coalesced away: each runs in the order it came, and
// it supersedes ordinary steps still waiting before it (they belonged to the
// session it begins or ends).
//
// Counters let the machine tell whether a step that was waiting (a dock
// command, a prompt, a result read) or a worker task is still in charge when
// it goes on:
//  - ExternalStores counts every step stored by an event or a completion; a
//    running step drops its own next step when an event stored one meanwhile.
//  - SessionEpoch counts arrivals, removals and link losses; a task's
//    completion continues the session only while it is unchanged.
//  - Arrivals counts arrivals; the database task marks the dock idle only
//    when no session began since it was armed.
// Pure logic, GUI thread only.

#include <cstdint>
#include <deque>
#include <optional>

enum class TArmKind : uint8_t { Ordinary, Arrival, Removal, LinkLoss };

class TStepQueue {
public:
    // An event or a completion stores Step and wakes the dispatcher.
    void EventArm(uint8_t Step, TArmKind Kind);
    // An event stores a step without waking the dispatcher.
    void EventStore() { ++Stores; }
    // The running step wakes the dispatcher again with Step.
    void StepArm(uint8_t Step) { Push(Step, TArmKind::Ordinary); }

    // The next step to run, in order; nullopt when nothing waits.
    std::optional<uint8_t> Take();
    bool Empty() const { return Entries.empty(); }
    int Size() const { return int(Entries.size()); }
    // The steps waiting, first to run first (for tests and diagnostics).
    std::deque<uint8_t> Waiting() const;
    // A removal or a link loss waits to run (the session is ending).
    bool SessionEndWaiting() const;
    // An arrival waits to run (the next session has begun).
    bool ArrivalWaiting() const;

    uint64_t ExternalStores() const { return Stores; }
    uint64_t SessionEpoch() const { return Epoch; }
    uint64_t Arrivals() const { return ArrivalCount; }

private:
    struct Entry {
        uint8_t Step;
        bool Sticky;
        TArmKind Kind = TArmKind::Ordinary;
    };
    void Push(uint8_t Step, TArmKind Kind);

    std::deque<Entry> Entries;
    uint64_t Stores = 0;
    uint64_t Epoch = 0;
    uint64_t ArrivalCount = 0;
};
