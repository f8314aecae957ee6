// What the frame does with the outcome of its worker tasks: rows that were
// not stored leave the dock's copy of the test in its memory and light the
// fault lamp; each template task starts without the reminder and the forced
// calibration of the instrument before; a task that ends with the program
// makes no further attempt.

#include "FrameRig.h"
#include "support/ProgramEndRecorder.h"

#include <QDir>

#include <mutex>

using namespace frame_testing;

namespace {

// A dock memory seam that counts the ticks of the clearing timer (and, as
// the frame's own, puts the instrument on line after the start-up).
class CountingDockMemory : public OnLineDockMemory {
public:
    using OnLineDockMemory::OnLineDockMemory;
    void ClearDockEepromTimer() override
    {
        ++Ticks;
        Frame.tmr_ClearDockEeprom.stop();
    }
    // Starts the clearing timer, as the frame's own does, when the task
    // stored its record; keeps what each task's end said.
    void DatabaseTaskEnded(bool RecordStored) override
    {
        Ended.push_back(RecordStored);
        if (RecordStored)
            Frame.tmr_ClearDockEeprom.start();
    }
    int Ticks = 0;
    std::vector<bool> Ended;
};

// A template that leaves a reminder and a forced calibration, and keeps what
// each task saw of them.
class ReminderTemplate : public TTemplateSeam {
public:
    void ApplyTemplate(const TSessionSnapshot& S, TTemplateResult& R, const TMemoSink&) override
    {
        std::lock_guard g(Lock);
        Seen.emplace_back(S.TemplateCalDueReminder, S.ForceCalibration);
        if (Seen.size() == 1) {
            R.TemplateCalDueReminder = 45;
            R.ForceCalibration = 1;
        }
    }
    std::vector<std::pair<int32_t, uint8_t>> SeenValues()
    {
        std::lock_guard g(Lock);
        return Seen;
    }

private:
    std::mutex Lock;
    std::vector<std::pair<int32_t, uint8_t>> Seen;
};

// A dock memory whose download holds the session's steps while it talks to
// the dock, as the frame's own does; the dock's reports are heard meanwhile.
class StepHoldingMemory : public OnLineDockMemory {
public:
    using OnLineDockMemory::OnLineDockMemory;
    bool Conversing() const override { return Hold; }
    bool Hold = false;
};

// The link of the next instrument fails before its steps ran (they wait for
// a download of the dock's memory): the dock reports it disconnected, its
// link lost and the instrument taken out. The database task that the
// disconnection starts has no serial of that instrument, and files no row,
// least of all one under the serial of the instrument before.
TEST(FrameDatabaseTaskSerial, ADisconnectionBeforeTheArrivalsStepsFilesNoRowUnderTheSerialBefore)
{
    FrameRig rig;
    auto memory = std::make_unique<StepHoldingMemory>(*rig.Frame);
    StepHoldingMemory* holding = memory.get();
    rig.Frame->Seams().DockMemory = std::move(memory);
    ASSERT_TRUE(rig.Start());
    rig.SetInstrumentSerial(4410042);
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitReleased());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended")) << rig.Memo().join('\n').toStdString();
    rig.Remove();
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return rig.Frame->StepQueue().Empty() && !rig.Frame->WorkerThread()->EnabledB(); }, 10000));

    holding->Hold = true;
    rig.SetInstrumentSerial(4410043);
    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Frame->State().InstrumentOnline == 1; }, 10000));
    ASSERT_FALSE(rig.Frame->StepQueue().Empty());  // the arrival's steps wait
    rig.Dock().SendEvent('7', QByteArray(1, char(sim::dockstate::Cmd_Disc)));
    rig.Session().RemoveInstrument();
    ASSERT_TRUE(platform::PumpUntil([&] { return rig.Memo().count("Database Update Task Ended") == 2; }, 10000))
        << rig.Memo().join('\n').toStdString();

    holding->Hold = false;
    rig.Frame->WorkerThread()->SetEnabledA(true);
    ASSERT_TRUE(rig.WaitMemoStarting("Device Removed at")) << rig.Memo().join('\n').toStdString();
    // The one row of the instrument before, none since.
    EXPECT_EQ(rig.Writers->Log().filter("UpdateResultsTable").join('|').toStdString(), "UpdateResultsTable 004410042 0");
    EXPECT_EQ(rig.Session().TestsRun(), 1);
}

class FrameDatabaseTask : public testing::Test {
protected:
    void SetUp() override
    {
        auto memory = std::make_unique<CountingDockMemory>(*Rig.Frame);
        Memory = memory.get();
        Rig.Frame->Seams().DockMemory = std::move(memory);
        ASSERT_TRUE(Rig.Start());
    }
    void Session()
    {
        Rig.Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended")) << Rig.Memo().join('\n').toStdString();
        ASSERT_TRUE(Rig.WaitIdle());
    }
    // The clearing timer has ticked (it was started when the task ended).
    bool WaitCleared()
    {
        return platform::PumpUntil([&] { return Memory->Ticks >= 1; }, 10000);
    }
    FrameRig Rig;
    CountingDockMemory* Memory = nullptr;
};

TEST_F(FrameDatabaseTask, StoredRowsClearTheDocksCopy)
{
    Session();
    EXPECT_EQ(Rig.Writers->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"}));
    EXPECT_TRUE(WaitCleared());
    EXPECT_EQ(Memory->Ended, std::vector<bool>{true});
    EXPECT_FALSE(Rig.Lamp("ledQNFaulted")->LedisOn());
}

TEST_F(FrameDatabaseTask, RowsNotStoredKeepTheDocksCopyAndLightTheFaultLamp)
{
    Rig.Writers->DatabaseAnswer = false;
    Session();
    EXPECT_EQ(Memory->Ticks, 0);
    EXPECT_EQ(Memory->Ended, std::vector<bool>{false});
    EXPECT_FALSE(Rig.Frame->tmr_ClearDockEeprom.isActive());
    EXPECT_TRUE(Rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Database Update FAILED!!!");
    EXPECT_EQ(Rig.Status.ledQNFaulted()->Hint(), "Database Update FAILED!!!");
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
}

TEST_F(FrameDatabaseTask, AFileThatFailedAfterTheCommitLightsTheFaultLampAndTheDocksCopyMayGo)
{
    // The rows are stored, the QC file is not.
    Rig.Writers->FilesAnswer = false;
    Session();
    EXPECT_EQ(Memory->Ended, std::vector<bool>{true});
    EXPECT_TRUE(Rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Database Update FAILED!!!");
    EXPECT_EQ(Rig.Status.ledQNFaulted()->Hint(), "Database Update FAILED!!!");
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
}

TEST_F(FrameDatabaseTask, AFailedTestWithoutRowsStillClearsTheDocksCopy)
{
    // No calibration rows are written for a failed test: nothing was lost.
    Rig.Writers->DatabaseAnswer = false;
    Rig.Arrive(sim::FailedBumpScript());
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig.WaitIdle());
    EXPECT_EQ(Rig.Writers->Log(), QStringList{"UpdateResultsTable 004012345 0"});
    EXPECT_TRUE(WaitCleared());
    EXPECT_EQ(Memory->Ended, std::vector<bool>{true});
}

// A record the database task refuses (a sensor code without a gas name)
// stays in the dock for the next download of its records, which stores it;
// no file is written that a later download would contradict. The operator
// sees the serial and that the dock keeps it; no clear follows.
TEST(FrameDatabaseTaskRefusal, ARefusedRecordStaysInTheDockForTheNextDownload)
{
    struct Case {
        const char* Name;
        bool RecordRead;
    };
    const Case cases[] = {
        {"record read", true},
        {"record never read", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FrameRig rig;
        auto memory = std::make_unique<CountingDockMemory>(*rig.Frame);
        CountingDockMemory* counting = memory.get();
        rig.Frame->Seams().DockMemory = std::move(memory);
        ASSERT_TRUE(rig.Start());
        rig.Instrument.UnitPage[34] = char(99);
        if (!c.RecordRead)
            rig.Session().ArmFault(sim::SessionFault::RefuseTestRecord, 3);
        rig.Arrive(sim::BumpPassScript());
        ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended")) << rig.Memo().join('\n').toStdString();
        ASSERT_TRUE(rig.WaitIdle());

        EXPECT_TRUE(rig.MemoHas("Unknown sensor type..."));
        EXPECT_TRUE(rig.Writers->Log().isEmpty()) << rig.Writers->Log().join(' ').toStdString();
        EXPECT_TRUE(QDir(rig.SessionFolder.path()).entryList({QStringLiteral("UnstoredTestRecord_*")}).isEmpty());
        const QStringList faults = rig.Memo().filter("FAULT: Test Record of Serial #: 004012345 NOT Stored");
        if (c.RecordRead) {
            EXPECT_EQ(faults, QStringList{"FAULT: Test Record of Serial #: 004012345 NOT Stored - Kept in the Dock"});
            for (TLed* lamp : {rig.Lamp("ledQNFaulted"), rig.Status.ledQNFaulted()}) {
                EXPECT_TRUE(lamp->LedisOn());
                EXPECT_EQ(lamp->Hint(), "Test Record NOT Stored (Serial #: 004012345)");
            }
        } else {
            EXPECT_TRUE(faults.isEmpty());
        }
        // The dock's copy stays counted: no clear.
        EXPECT_EQ(counting->Ended, std::vector<bool>{false});
        EXPECT_EQ(rig.Frame->DockHoldings().TestsUnstored(), 1);
        EXPECT_EQ(rig.Dock().StoredRecords.size(), 1u);
    }
}

TEST_F(FrameDatabaseTask, EachTemplateTaskStartsWithoutTheLastReminder)
{
    auto t = std::make_unique<ReminderTemplate>();
    ReminderTemplate* templ = t.get();
    Rig.Frame->Seams().Templates = std::move(t);
    Session();
    EXPECT_EQ(Rig.Frame->State().TemplateCalDueReminder, 45);
    Rig.Remove();
    Session();
    const auto seen = templ->SeenValues();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], (std::pair<int32_t, uint8_t>{-999, 0}));
    // The second instrument's rows carry no reminder of the first one.
    EXPECT_EQ(Rig.Frame->State().TemplateCalDueReminder, -999);
    EXPECT_EQ(Rig.Writers->Seen().back().TemplateCalDueReminder, -999);
}

// Results rows that fail, the first held on the worker until the test lets
// it go.
class HeldFailingResults : public RecordingWriters {
public:
    bool UpdateResultsTable(const TSessionSnapshot& S, const QString& Serial, int Attempt,
                            const TMemoSink& Memo) override
    {
        RecordingWriters::UpdateResultsTable(S, Serial, Attempt, Memo);
        Gate.Pass();
        return false;
    }
    bool Waiting() { return Gate.Arrivals() > 0; }
    void Release() { Gate.SetOpen(true); }

private:
    WorkerGate Gate{false};
};

// The program's end is asked for while the task writes its results row (its
// statement then fails, as a statement given up at the end does): the task
// makes no further attempt, and the dock keeps its copy of the test.
TEST_F(FrameDatabaseTask, ATaskThatEndsWithTheProgramMakesNoFurtherAttempt)
{
    auto writers = std::make_unique<HeldFailingResults>();
    HeldFailingResults* held = writers.get();
    Rig.Writers = held;
    Rig.Frame->Seams().ResultWriters = std::move(writers);
    testing_support::ScopedProgramEndRecorder ends;
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return held->Waiting(); }, 60000)) << "no results row was written";

    RequestProgramEnd();
    held->Release();

    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended")) << Rig.Memo().join('\n').toStdString();
    EXPECT_EQ(held->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"}));
    EXPECT_EQ(Memory->Ended, std::vector<bool>{false});
    EXPECT_EQ(Rig.Frame->DockHoldings().TestsUnstored(), 1);
    EXPECT_EQ(ends.Requests, 1);
}

}  // namespace
