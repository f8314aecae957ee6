#include "platform/Wait.h"
#include "shell/GenericThread.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <semaphore>

using platform::PumpUntil;

namespace {

// Order and thread of every handler call.
class Journal {
public:
    void Add(const QString& What)
    {
        std::lock_guard g(Lock);
        Lines << What + (QThread::currentThread() == QCoreApplication::instance()->thread() ? "@gui" : "@worker");
    }
    QStringList Lines_() const
    {
        std::lock_guard g(Lock);
        return Lines;
    }
    int Size() const
    {
        std::lock_guard g(Lock);
        return Lines.size();
    }

private:
    mutable std::mutex Lock;
    QStringList Lines;
};

constexpr int WaitMs = 10000;  // upper bound only; the conditions come true at once

}  // namespace

TEST(GenericThread, OnePassRunsAWorkerAGuiBWorkerBGui)
{
    Journal journal;
    TGenericThread th;
    th.SetOnThreadA([&](QObject* s) { EXPECT_EQ(s, &th); journal.Add("A-worker"); });
    th.SetOnSyncA([&](QObject* s) {
        EXPECT_EQ(s, &th);
        journal.Add("A-GUI");
        th.SetEnabledA(false);
    });
    th.SetOnThreadB([&](QObject*) { journal.Add("B-worker"); });
    th.SetOnSyncB([&](QObject*) {
        journal.Add("B-GUI");
        th.SetOnThreadB(nullptr);
        th.SetEnabledB(false);
    });
    th.SetEnabledA(true);
    th.SetEnabledB(true);
    th.Start();

    ASSERT_TRUE(PumpUntil([&] { return journal.Size() >= 4; }, WaitMs));
    EXPECT_EQ(journal.Lines_(),
              (QStringList{"A-worker@worker", "A-GUI@gui", "B-worker@worker", "B-GUI@gui"}));
    EXPECT_FALSE(th.EnabledA());
    EXPECT_FALSE(th.EnabledB());
    EXPECT_FALSE(static_cast<bool>(th.OnThreadB()));
}

TEST(GenericThread, SeveralArmsBeforeTheDispatcherRunsGiveOneRunWithTheLastStep)
{
    TGenericThread th;
    int step = 0;  // written and read on the GUI thread only, like a frame's DockStep
    QList<int> seen;
    th.SetOnSyncA([&](QObject*) {
        th.SetEnabledA(false);  // the dispatcher clears its flag first
        seen << step;
    });
    th.Start();

    step = 1;
    th.SetEnabledA(true);
    step = 2;
    th.SetEnabledA(true);
    step = 3;
    th.SetEnabledA(true);
    ASSERT_TRUE(PumpUntil([&] { return !seen.isEmpty(); }, WaitMs));

    // A pass of channel B after the run proves that the worker went round
    // again without running channel A a second time.
    bool bDone = false;
    th.SetOnSyncB([&](QObject*) {
        th.SetEnabledB(false);
        bDone = true;
    });
    th.SetEnabledB(true);
    ASSERT_TRUE(PumpUntil([&] { return bDone; }, WaitMs));
    EXPECT_EQ(seen, QList<int>{3});
}

TEST(GenericThread, AnEnabledChannelWithoutHandlersDoesNotHoldUpTheOther)
{
    TGenericThread th;
    std::atomic<int> bRuns{0};
    th.SetEnabledA(true);  // nothing assigned to A
    th.SetOnThreadB([&](QObject*) { ++bRuns; });
    th.SetOnSyncB([&](QObject*) { th.SetEnabledB(false); });
    th.Start();
    th.SetEnabledB(true);
    ASSERT_TRUE(PumpUntil([&] { return bRuns.load() == 1 && !th.EnabledB(); }, WaitMs));

    // An idle worker is woken by a new arm.
    th.SetEnabledB(true);
    ASSERT_TRUE(PumpUntil([&] { return bRuns.load() == 2 && !th.EnabledB(); }, WaitMs));
}

TEST(GenericThread, SyncMethodRunsOnTheGuiThreadAndWaits)
{
    TGenericThread th;
    std::atomic<bool> ranOnGui{false};
    std::atomic<bool> returnedAfter{false};
    std::atomic<bool> done{false};
    th.SetOnThreadB([&](QObject*) {
        const bool ran = th.SyncMethod([&] {
            ranOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        returnedAfter = ran && ranOnGui.load();
    });
    th.SetOnSyncB([&](QObject*) {
        th.SetOnThreadB(nullptr);
        th.SetEnabledB(false);
        done = true;
    });
    th.SetEnabledB(true);
    th.Start();
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }, WaitMs));
    EXPECT_TRUE(ranOnGui);
    EXPECT_TRUE(returnedAfter);

    // Called on the GUI thread it runs at once.
    bool direct = false;
    EXPECT_TRUE(th.SyncMethod([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(GenericThread, TeardownWhileAWorkerTaskRunsLetsItFinishWithoutDeadlock)
{
    std::binary_semaphore started{0};
    std::binary_semaphore release{0};
    std::atomic<bool> taskFinished{false};
    std::atomic<bool> syncRan{false};
    std::atomic<bool> syncMethodReturned{false};
    std::atomic<bool> completionRan{false};

    auto th = std::make_unique<TGenericThread>();
    TGenericThread* raw = th.get();
    th->SetOnThreadB([&, raw](QObject*) {
        started.release();
        release.acquire();
        // The owner is being destroyed now: this blocking GUI call must not
        // deadlock against the destructor's wait, and must not run.
        const bool ran = raw->SyncMethod([&] { syncRan = true; });
        syncMethodReturned = !ran;
        taskFinished = true;
    });
    th->SetOnSyncB([&](QObject*) { completionRan = true; });
    th->SetEnabledB(true);
    th->Start();
    started.acquire();

    release.release();
    th.reset();  // returns once the task has finished

    EXPECT_TRUE(taskFinished);
    EXPECT_TRUE(syncMethodReturned);
    platform::PumpFor(20);  // anything still posted would run now
    EXPECT_FALSE(syncRan);
    EXPECT_FALSE(completionRan);
}

TEST(GenericThread, TeardownWhileAGuiPartIsPostedDropsIt)
{
    std::binary_semaphore workerDone{0};
    bool guiRan = false;
    auto th = std::make_unique<TGenericThread>();
    th->SetOnThreadA([&](QObject*) { workerDone.release(); });
    th->SetOnSyncA([&](QObject*) { guiRan = true; });
    th->SetEnabledA(true);
    th->Start();
    // Wait without pumping: the worker goes on to post the GUI part and
    // block on it (or is about to).
    workerDone.acquire();
    th.reset();
    platform::PumpFor(20);
    EXPECT_FALSE(guiRan);
}

TEST(GenericThread, OwnerDestroyedInsideItsOwnGuiPart)
{
    auto th = std::make_unique<TGenericThread>();
    bool destroyed = false;
    th->SetOnSyncA([&](QObject*) {
        th.reset();  // the frame goes away from inside its dispatcher
        destroyed = true;
    });
    th->SetEnabledA(true);
    th->Start();
    ASSERT_TRUE(PumpUntil([&] { return destroyed; }, WaitMs));
    platform::PumpFor(20);  // the deferred release of the context runs
    EXPECT_FALSE(th);
}

TEST(GenericThread, HandlersExchangedWhileRunning)
{
    TGenericThread th;
    QStringList calls;
    th.SetOnSyncA([&](QObject*) {
        calls << "first";
        th.SetOnSyncA([&](QObject*) {
            calls << "second";
            th.SetEnabledA(false);
        });
    });
    th.SetEnabledA(true);
    th.Start();
    ASSERT_TRUE(PumpUntil([&] { return calls.size() >= 2; }, WaitMs));
    EXPECT_EQ(calls, (QStringList{"first", "second"}));
}

// The GUI part of one worker runs inside a wait that pumps in another
// handler, as a frame's dispatcher may start inside another frame's wait.
TEST(GenericThread, GuiPartsRunInsideNestedWaitsOfOtherHandlers)
{
    TGenericThread first, second;
    QStringList order;
    second.SetOnSyncA([&](QObject*) {
        second.SetEnabledA(false);
        order << "second dispatcher";
    });
    first.SetOnSyncA([&](QObject*) {
        first.SetEnabledA(false);
        order << "first waits";
        second.SetEnabledA(true);
        EXPECT_TRUE(PumpUntil([&] { return order.contains("second dispatcher"); }, WaitMs));
        order << "first done";
    });
    first.Start();
    second.Start();
    first.SetEnabledA(true);
    ASSERT_TRUE(PumpUntil([&] { return order.contains("first done"); }, WaitMs));
    EXPECT_EQ(order, (QStringList{"first waits", "second dispatcher", "first done"}));
}

namespace {

// Keeps the warnings logged while it lives (from any thread).
class WarningLog {
public:
    WarningLog()
    {
        Current = this;
        Previous = qInstallMessageHandler(&WarningLog::Handler);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(Previous);
        Current = nullptr;
    }
    QStringList Lines() const
    {
        std::lock_guard g(Lock);
        return Logged;
    }

private:
    static void Handler(QtMsgType Type, const QMessageLogContext&, const QString& Msg)
    {
        if (Type != QtWarningMsg || !Current)
            return;
        std::lock_guard g(Current->Lock);
        Current->Logged << Msg;
    }
    static inline WarningLog* Current = nullptr;
    QtMessageHandler Previous;
    mutable std::mutex Lock;
    QStringList Logged;
};

struct NotAStandardException {
    int Code;
};

}  // namespace

// A handler may throw anything, not only standard exceptions: the worker logs
// it and goes on, in both of its parts and in both channels.
TEST(GenericThread, EveryExceptionOfAHandlerIsLoggedAndTheWorkerGoesOn)
{
    struct Case {
        const char* Name;
        std::function<void()> Throw;
        QString Logged;
    };
    const Case cases[] = {
        {"int", [] { throw 42; }, "raised an exception of unknown type"},
        {"own type", [] { throw NotAStandardException{7}; }, "raised an exception of unknown type"},
        {"standard", [] { throw std::runtime_error("broken step"); }, "raised: broken step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WarningLog log;
        TGenericThread th;
        std::atomic<int> workerRuns{0};
        int guiRuns = 0;
        // Channel A throws in its worker part on the first pass and in its
        // GUI part on the second; channel B throws in its worker part and
        // its GUI part then stops the channels.
        th.SetOnThreadA([&](QObject*) {
            if (++workerRuns == 1)
                c.Throw();
        });
        th.SetOnSyncA([&](QObject*) {
            if (++guiRuns == 2) {
                th.SetEnabledA(false);
                c.Throw();
            }
        });
        std::atomic<bool> bDone{false};
        th.SetOnThreadB([&](QObject*) { c.Throw(); });
        th.SetOnSyncB([&](QObject*) {
            th.SetEnabledB(false);
            bDone = true;
        });
        th.SetEnabledA(true);
        th.SetEnabledB(true);
        th.Start();
        ASSERT_TRUE(PumpUntil([&] { return guiRuns >= 2 && bDone.load(); }, WaitMs));
        // The handlers after each throw still ran: the worker never ended.
        EXPECT_EQ(workerRuns.load(), 2);
        EXPECT_EQ(guiRuns, 2);
        const QStringList lines = log.Lines();
        EXPECT_EQ(lines.filter("worker handler " + c.Logged).size(), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.filter("worker GUI part " + c.Logged).size(), 1) << lines.join('\n').toStdString();
    }
}
