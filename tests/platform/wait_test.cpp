#include "platform/Delays.h"
#include "platform/Wait.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

TEST(PumpUntil, HandlesTimersWhileWaiting)
{
    bool fired = false;
    QTimer::singleShot(5, [&] { fired = true; });
    EXPECT_TRUE(PumpUntil([&] { return fired; }, 5000));
}

TEST(PumpUntil, GivesUpAfterItsTimeOut)
{
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(PumpUntil([] { return false; }, 30));
    EXPECT_GE(t.elapsed(), 29);
}

TEST(PumpUntil, WokenByAnotherThreadWithoutAnEvent)
{
    // The waiter sleeps in the dispatcher; only WakeWaiters tells it to look again.
    std::atomic<bool> done{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        done = true;
        WakeWaiters();
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10000));
    other.join();
}

TEST(PumpUntil, IdleWaitUsesNoCpu)
{
    // A wait of 200 ms with nothing happening must not burn the processor.
    const std::clock_t before = std::clock();
    PumpFor(200);
    const double cpuMs = double(std::clock() - before) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 50.0);
}

TEST(NamedDelay, OverriddenForTheGuardsLifetime)
{
    static constexpr NamedDelay Settle{"Test.Settle", 500};
    EXPECT_EQ(Ms(Settle), 500);
    {
        ScopedDelay shorter(Settle, 3);
        EXPECT_EQ(Ms(Settle), 3);
        {
            ScopedDelay nested(Settle, 1);
            EXPECT_EQ(Ms(Settle), 1);
        }
        EXPECT_EQ(Ms(Settle), 3);
    }
    EXPECT_EQ(Ms(Settle), 500);
}

TEST(NamedDelay, CountsHowOftenItWasTakenWhileShortened)
{
    static constexpr NamedDelay Poll{"Test.Poll", 50};
    static constexpr NamedDelay Other{"Test.Other", 50};
    ScopedDelay shorter(Poll, 0);
    ScopedDelay other(Other, 0);
    for (int k = 0; k < 7; ++k)
        (void)Ms(Poll);
    (void)Ms(Other);
    EXPECT_EQ(shorter.Taken(), 7);
    EXPECT_EQ(other.Taken(), 1);
    {
        ScopedDelay nested(Poll, 1);
        (void)Ms(Poll);
        EXPECT_EQ(nested.Taken(), 1);
    }
    EXPECT_EQ(shorter.Taken(), 8);
}
