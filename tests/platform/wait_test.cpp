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

// Work handed to the GUI thread while two waits run inside each other runs
// once the inner one has returned, not inside it; the outer wait goes on
// and runs it.
TEST(RunShallow, WorkHandedInsideTwoWaitsRunsOnceTheInnerHasReturned)
{
    QObject context;
    bool innerDone = false;
    bool innerReturned = false;
    int ranAtWaits = -1;
    bool ranAfterInner = false;
    QTimer::singleShot(0, &context, [&] {
        // A handler of the outer wait that waits itself.
        QTimer::singleShot(0, &context, [&] {
            RunShallow(&context, [&] {
                ranAtWaits = WaitNesting().Waits;
                ranAfterInner = innerReturned;
            });
            EXPECT_EQ(ranAtWaits, -1) << "ran inside the inner wait";
            innerDone = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return innerDone; }, 10000));
        innerReturned = true;
    });
    ResetWaitNesting();
    EXPECT_TRUE(PumpUntil([&] { return ranAtWaits >= 0; }, 10000));
    EXPECT_EQ(ranAtWaits, 1);
    EXPECT_TRUE(ranAfterInner);
    EXPECT_EQ(WaitNesting().DeepestWaits, 2);
}

// An inner wait that needs the parked work itself does not wait for it in
// vain: the work runs inside it once it has been parked for the limit.
TEST(RunShallow, ParkedWorkRunsInsideAWaitThatNeedsIt)
{
    ScopedDelay shorter(ShallowWaitLimit, 20);
    QObject context;
    bool ran = false;
    bool innerResult = false;
    bool outerDone = false;
    bool innerDone = false;
    QTimer::singleShot(0, &context, [&] {
        QTimer::singleShot(0, &context, [&] {
            RunShallow(&context, [&] { ran = true; });
            EXPECT_FALSE(ran);
            innerResult = PumpUntil([&] { return ran; }, 10000);
            innerDone = true;
        });
        PumpUntil([&] { return innerDone; }, 10000);
        outerDone = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return outerDone; }, 10000));
    EXPECT_TRUE(innerResult);
}

// Outside waits, or inside one, work runs at once; a timer's handler handed
// in again while parked runs once.
TEST(RunShallow, ShallowWorkRunsAtOnceAndPendingWorkOnce)
{
    QObject context;
    int runs = 0;
    RunShallow(&context, [&] { ++runs; });
    EXPECT_EQ(runs, 1);

    auto pending = std::make_shared<bool>(false);
    bool outerDone = false;
    QTimer::singleShot(0, &context, [&] {
        QTimer::singleShot(0, &context, [&] {
            for (int k = 0; k < 3; ++k)
                RunShallow(&context, [&] { ++runs; }, pending);
            outerDone = true;
        });
        PumpUntil([&] { return outerDone; }, 10000);
    });
    EXPECT_TRUE(PumpUntil([&] { return runs == 2; }, 10000));
    PumpOnce();
    PumpOnce();
    EXPECT_EQ(runs, 2);
}
