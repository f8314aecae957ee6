#include "links/Events.h"

#include <gtest/gtest.h>

#include <memory>

TEST(Raise, AHandlerMayClearOrRebindTheEventThatCalledIt)
{
    // The handler drops its own event and then still uses what it captured:
    // only a call through a copy keeps the running function alive (the
    // sanitizer build reports a use after free otherwise).
    TNotifyEvent Event;
    auto token = std::make_shared<int>(42);
    int seen = 0;
    int rebound = 0;
    Event = [&Event, &seen, &rebound, token](QObject*) {
        Event = [&rebound](QObject*) { ++rebound; };
        seen = *token;
    };
    Raise(Event, nullptr);
    EXPECT_EQ(seen, 42);
    Raise(Event, nullptr);
    EXPECT_EQ(rebound, 1);

    TNotifyEvent Unassigned;
    Raise(Unassigned, nullptr);  // no handler: nothing happens
}
