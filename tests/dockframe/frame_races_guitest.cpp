// Events that arrive while a step waits or a worker task runs: a removal or
// a broken link during "REE", the serial prompt, "GTR" and a slow template
// task; the end of one session and the next arrival before their steps ran; a new instrument during a slow database task (and its failures shown
// over the new session); several arms before the dispatcher runs; the frame
// destroyed while a task runs.

#include "FrameRig.h"

#include "dockframe/DockMemory.h"
#include "dockframe/DockStep.h"
#include "dockframe/SessionTasks.h"

#include <thread>

using namespace frame_testing;

namespace {

// Row writers that hold the worker until released.
class HeldWriters : public RecordingWriters {
public:
    bool UpdateResultsTable(const TSessionSnapshot& S, const QString& Serial, int Attempt, const TMemoSink& M) override
    {
        {
            std::unique_lock g(Lock);
            ++Waiting;
            Changed.notify_all();
            Changed.wait(g, [this] { return !Hold; });
        }
        ++*Posts;
        return RecordingWriters::UpdateResultsTable(S, Serial, Attempt, M);
    }
    void Release()
    {
        std::lock_guard g(Lock);
        Hold = false;
        Changed.notify_all();
    }
    bool Entered()
    {
        std::lock_guard g(Lock);
        return Waiting > 0;
    }
    bool Hold = true;
    // Outlives the writers (the frame owns them).
    std::shared_ptr<std::atomic<int>> Posts = std::make_shared<std::atomic<int>>(0);

private:
    std::mutex Lock;
    std::condition_variable Changed;
    int Waiting = 0;
};

// Worker tasks and the step dispatcher share the frame's one worker: while a
// task runs, the steps that events stored wait for it.
class Races : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Rig.Start()); }

    // The session's instrument requests after the arrival.
    QStringList Requests() { return Rig.Instrument.CommandNames(); }
    bool EndsRemoved()
    {
        return platform::PumpUntil(
            [&] {
                return Rig.Frame->DockStep() == dsDeviceRemoved && Rig.Frame->StepQueue().Empty() &&
                       Rig.MemoHas("Database Update Task Ended") == Rig.MemoHas("Database Update Task Started...");
            },
            10000);
    }

    FrameRig Rig;
};

TEST_F(Races, RemovalDuringTheConfigurationReadEndsTheSession)
{
    Rig.Session().WhenCommand("REE", [&] { Rig.Session().RemoveInstrument(); });
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(EndsRemoved()) << Rig.Memo().join("\n").toStdString();
    // No page was asked for after the configuration read, no test ran.
    EXPECT_FALSE(Requests().contains("RAE"));
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE");
    EXPECT_TRUE(Rig.MemoHas("Testing Aborted - Infrared Connection Broken!!!"));
    EXPECT_TRUE(Rig.WaitMemoStarting("Device Removed at"));
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
}

TEST_F(Races, LinkBreakDuringTheConfigurationReadEndsTheSessionIdle)
{
    Rig.Session().WhenCommand("REE", [&] { Rig.Session().BreakLink(); });
    Rig.Arrive(sim::BumpPassScript());
    // The frame was idle before the arrival too: the break's own memo line
    // marks the end of this session.
    ASSERT_TRUE(Rig.WaitMemo("Testing Aborted - Infrared Connection Broken!!!")) << Rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->DockStep() == dsIdle && Rig.Frame->StepQueue().Empty(); },
                                    10000));
    platform::PumpFor(50);  // no page request follows
    EXPECT_FALSE(Requests().contains("RAE"));
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Testing Aborted - Infrared Connection Broken!!!");
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
    EXPECT_EQ(Rig.Frame->State().InstrumentOnline, 0);
}

// The dock reports the instrument in range and its failed connection before
// the dispatcher ran the arrival's step, which clears the memo: the failure
// still shows, after the arrival's line, with the fault lamp.
TEST_F(Races, AFailedConnectionBeforeTheArrivalsStepRanStaysInTheMemo)
{
    ASSERT_TRUE(Rig.WaitIdle());
    TNorvaleDock* dock = Rig.Frame->NorvaleDock1();
    dock->OnDeviceInRange(dock);
    dock->OnFailedToConnect(dock);
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return Rig.Frame->DockStep() == dsDeviceInRange && Rig.Frame->StepQueue().Empty(); }, 10000));
    const QStringList memo = Rig.Memo();
    const qsizetype inRange = memo.indexOf("Infrared Device in Range");
    ASSERT_GE(inRange, 0) << memo.join("\n").toStdString();
    EXPECT_GT(memo.indexOf("Instrument Failed to Connect"), inRange) << memo.join("\n").toStdString();
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Instrument Failed to Connect");
}

// The dock reports the link loss and the removal of one instrument and the
// next one in range before the dispatcher ran the steps of the first two
// (they wait, as behind a clear of the dock's memory): the session the
// arrival began keeps the dock busy when those steps run.
TEST_F(Races, EndStepsThatRunAfterTheNextArrivalLeaveTheDockBusy)
{
    ASSERT_TRUE(Rig.WaitIdle());
    Rig.Frame->ClearMemo();
    Rig.Frame->ArmStep(dsIdle, TArmKind::LinkLoss);
    Rig.Frame->ArmStep(dsDeviceRemoved, TArmKind::Removal);
    TNorvaleDock* dock = Rig.Frame->NorvaleDock1();
    dock->OnDeviceInRange(dock);
    EXPECT_EQ(Rig.Frame->StepQueue().Waiting(), (std::deque<uint8_t>{dsIdle, dsDeviceRemoved, dsDeviceInRange}));
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return Rig.Frame->StepQueue().Empty() && Rig.MemoHas("Infrared Device in Range"); }, 10000))
        << Rig.Memo().join("\n").toStdString();
    EXPECT_EQ(Rig.Frame->DockIdle(), 0);
}

TEST_F(Races, RemovalDuringTheSerialPromptEndsTheSession)
{
    PromptDialogs dialogs;
    platform::ScopedDialogs use(&dialogs);
    Rig.Instrument.UnitPage.replace(22, 4, QByteArray::fromHex("3f420f00"));  // 999999
    dialogs.QueueText(QStringLiteral("4012399"));
    dialogs.DuringPrompt = [&] {
        // The prompt is open (modal): the instrument is taken out meanwhile.
        Rig.Session().RemoveInstrument();
        ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->DockStep() == dsDeviceRemoved; }, 5000));
    };
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(EndsRemoved()) << Rig.Memo().join("\n").toStdString();
    EXPECT_EQ(dialogs.Prompts.size(), 1u);
    // Nothing of the ended session goes on: no test command, no page written.
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE");
    EXPECT_FALSE(Requests().contains("WAE"));
    EXPECT_FALSE(Rig.MemoHas("CORRECTED: User Entered Valid Instrument Serial Number (004012399) in Dock 12345."));
    EXPECT_FALSE(Rig.MemoHas("FAULT: User Entered Serial Number is Invalid.  Failed Testing!"));
    EXPECT_FALSE(Rig.Frame->tmr_ENQ.isActive());
}

TEST_F(Races, RemovalDuringTheTestRecordReadIsNotOverwritten)
{
    Rig.Session().WhenCommand("GTR", [&] { Rig.Session().RemoveInstrument(); });
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(EndsRemoved()) << Rig.Memo().join("\n").toStdString();
    // The record was read and shown; the pages are not read again after it.
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
    const QStringList req = Requests();
    EXPECT_EQ(req.count("RAE"), 2) << req.join(' ').toStdString();
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE LCD0 LCD1 TST0 GTR");
    EXPECT_TRUE(Rig.WaitMemoStarting("Device Removed at"));
}

TEST_F(Races, SlowTemplateTaskDoesNotContinueARemovedInstrument)
{
    HeldTemplate* t = Rig.HoldTemplate();
    ASSERT_TRUE(Rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    Rig.Session().RemoveInstrument();
    // The removal is stored while the task runs.
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            const auto w = Rig.Frame->StepQueue().Waiting();
            return std::find(w.begin(), w.end(), dsDeviceRemoved) != w.end();
        },
        5000));
    t->Release();
    ASSERT_TRUE(Rig.WaitMemo("Apply Template Task Ended"));
    ASSERT_TRUE(EndsRemoved()) << Rig.Memo().join("\n").toStdString();
    EXPECT_TRUE(Rig.WaitMemoStarting("Device Removed at"));
    platform::PumpFor(50);
    EXPECT_FALSE(Requests().contains("WAE"));
    EXPECT_EQ(Rig.Frame->DockStep(), dsDeviceRemoved);
    // The template of the ended session is not taken over.
    EXPECT_EQ(Rig.Frame->State().AppliedTemplateName, "N/A");
    // Its memo line came through the worker's hand-over.
    EXPECT_TRUE(Rig.MemoHas("template line"));
}

TEST_F(Races, SlowTemplateTaskDoesNotContinueAfterTheLinkBroke)
{
    HeldTemplate* t = Rig.HoldTemplate();
    ASSERT_TRUE(Rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    Rig.Session().BreakLink();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->State().InstrumentOnline == 0; }, 5000));
    t->Release();
    ASSERT_TRUE(Rig.WaitMemo("Apply Template Task Ended"));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->DockStep() == dsIdle && Rig.Frame->StepQueue().Empty(); },
                                    5000));
    platform::PumpFor(50);
    EXPECT_FALSE(Requests().contains("WAE"));
    EXPECT_EQ(Rig.Frame->DockStep(), dsIdle);
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Testing Aborted - Infrared Connection Broken!!!");
}

TEST_F(Races, NewInstrumentDuringASlowDatabaseTask)
{
    auto held = std::make_unique<HeldWriters>();
    HeldWriters* w = held.get();
    ReleaseAtEnd<HeldWriters> guard{w};
    Rig.Frame->Seams().ResultWriters = std::move(held);
    Rig.Writers = w;

    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return w->Entered(); }, 10000));
    Rig.Session().RemoveInstrument();
    // The next instrument, another serial, arrives while the first one's rows are written.
    Rig.Instrument.UnitPage.replace(22, 4, QByteArray::fromHex("a0860100"));  // 100000
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->State().InstrumentOnline == 1; }, 10000));
    EXPECT_EQ(Rig.Frame->DockIdle(), 0);

    w->Release();
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    // The first task's end leaves the new session busy and the dock's memory alone.
    EXPECT_EQ(Rig.Frame->DockIdle(), 0);
    EXPECT_FALSE(Rig.Frame->tmr_ClearDockEeprom.isActive());
    ASSERT_TRUE(Rig.WaitReleased()) << Rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(Rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return w->Log().size() == 4; }, 10000));
    EXPECT_EQ(w->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0",
                                     "UpdateDatabase QN 000100000", "UpdateResultsTable 000100000 0"}));
    // Each task wrote its own session.
    const auto seen = w->Seen();
    EXPECT_EQ(seen.front().InstrumentSerial, 4012345u);
    EXPECT_EQ(seen.back().InstrumentSerial, 100000u);
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
}

// The first instrument's results row fails for good after the next
// instrument arrived: the failure shows on the frame (memo and fault lamp)
// over the new session's fresh memo and lamps, and the test stays in the dock.
TEST_F(Races, AResultsRowFailingAfterTheNextArrivalIsShownOverTheNewSession)
{
    auto held = std::make_unique<HeldWriters>();
    HeldWriters* w = held.get();
    ReleaseAtEnd<HeldWriters> guard{w};
    Rig.Frame->Seams().ResultWriters = std::move(held);
    Rig.Writers = w;
    w->FailResults = 11;
    HeldTemplate* t = Rig.HoldTemplate();
    t->Release();

    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return w->Entered(); }, 10000));
    Rig.Session().RemoveInstrument();
    t->HoldNext();
    Rig.Instrument.UnitPage.replace(22, 4, QByteArray::fromHex("a0860100"));  // 100000
    const uint64_t arrivals = Rig.Frame->StepQueue().Arrivals();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->StepQueue().Arrivals() > arrivals; }, 10000));
    w->Release();

    // The new session's arrival steps ran and it waits in its template task.
    ASSERT_TRUE(platform::PumpUntil([&] { return t->StartedCount() == 2; }, 20000)) << Rig.Memo().join("\n").toStdString();
    const QStringList memo = Rig.Memo();
    EXPECT_TRUE(memo.contains("Infrared Connection Established")) << memo.join("\n").toStdString();
    EXPECT_TRUE(memo.contains("FAILED to Update Results Table... (Serial #: 004012345)")) << memo.join("\n").toStdString();
    for (TLed* lamp : {Rig.Lamp("ledQNFaulted"), Rig.Status.ledQNFaulted()}) {
        EXPECT_TRUE(lamp->LedisOn());
        EXPECT_EQ(lamp->Hint(), "FAILED to Update Results Table...");
    }
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);

    // The new session goes on with its own test.
    w->FailResults = 0;
    t->Release();
    ASSERT_TRUE(Rig.WaitReleased()) << Rig.Memo().join("\n").toStdString();
    ASSERT_TRUE(platform::PumpUntil([&] { return w->Log().filter("000100000").size() == 2; }, 15000));
}

TEST_F(Races, OrdinaryArmsBeforeTheDispatcherRunGiveOneRunOfTheLastStep)
{
    Rig.Frame->ClearMemo();
    Rig.Frame->ArmStep(dsDeviceRemoved);
    Rig.Frame->ArmStep(dsIdle);
    EXPECT_EQ(Rig.Frame->StepQueue().Waiting(), (std::deque<uint8_t>{dsIdle}));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->StepQueue().Empty(); }, 5000));
    platform::PumpFor(20);
    EXPECT_TRUE(Rig.Memo().isEmpty());  // the removal step never ran
    EXPECT_EQ(Rig.Frame->DockStep(), dsIdle);
}

TEST_F(Races, RemovalAndLinkLossAreNeverCoalescedAway)
{
    Rig.Frame->ClearMemo();
    Rig.Frame->ArmStep(dsStartDownload);  // an ordinary step still waiting is superseded
    Rig.Frame->ArmStep(dsDeviceRemoved, TArmKind::Removal);
    Rig.Frame->ArmStep(dsIdle, TArmKind::LinkLoss);
    Rig.Frame->ArmStep(dsIdle);
    EXPECT_EQ(Rig.Frame->StepQueue().Waiting(), (std::deque<uint8_t>{dsDeviceRemoved, dsIdle, dsIdle}));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->StepQueue().Empty(); }, 5000));
    EXPECT_TRUE(Rig.WaitMemoStarting("Device Removed at"));
    EXPECT_FALSE(Rig.MemoHas("*** Downloading EventLogger ***"));
    EXPECT_EQ(Rig.Frame->DockStep(), dsIdle);
}

// Destroying the frame while a task runs on the worker: the task finishes on
// its snapshot, nothing it hands over runs, nothing freed is touched (this
// test is run under the address sanitizer).
TEST(FrameTeardown, FrameDestroyedWhileTheTemplateTaskRuns)
{
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    HeldTemplate* t = rig.HoldTemplate();
    ASSERT_TRUE(rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    std::thread release([t] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t->Release();
    });
    rig.Frame.reset();  // waits for the worker, which finishes the template
    release.join();
    platform::PumpFor(50);  // a hand-over still queued must not run
    SUCCEED();
}

TEST(FrameTeardown, FrameDestroyedWhileTheDatabaseTaskRuns)
{
    FrameRig rig;
    ASSERT_TRUE(rig.Start());
    auto held = std::make_unique<HeldWriters>();
    HeldWriters* w = held.get();
    rig.Frame->Seams().ResultWriters = std::move(held);
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return w->Entered(); }, 10000));
    const std::shared_ptr<std::atomic<int>> posts = w->Posts;
    std::thread release([w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        w->Release();
    });
    rig.Frame.reset();
    release.join();
    platform::PumpFor(50);
    EXPECT_EQ(posts->load(), 1);  // the task finished writing
}

}  // namespace
