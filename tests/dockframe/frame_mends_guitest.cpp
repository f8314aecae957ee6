// Bounded retries and guarded completions of the session: the test record
// read after the test, a refused "TST", failed and unanswered page requests,
// the verification timer only while idle, SkipCal after a broken link, and
// worker tasks that read only their snapshot.

#include "FrameRig.h"

#include "dockframe/DockMemory.h"
#include "dockframe/DockStep.h"

#include <QElapsedTimer>

#include <thread>

using namespace frame_testing;

namespace {

// Rig is a member, so each test gets a fresh frame. Run drives one whole session with the
// bump-pass script, then waits for the release, for idle, and for the database task's start and
// end lines to balance.
class Mends : public ::testing::Test {
protected:
    // Run(false) is for tests that start the rig themselves, so faults armed after Start still
    // apply to the arrival that Run makes.
    void Run(bool Start = true)
    {
        if (Start) {
            ASSERT_TRUE(Rig.Start());
        }
        Rig.Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Rig.WaitReleased()) << Rig.Memo().join("\n").toStdString();
        ASSERT_TRUE(Rig.WaitIdle()) << Rig.Memo().join("\n").toStdString();
        // The condition holds when both lines are present or both are absent. A session that never
        // starts the database task therefore does not wait the full 10 s.
        ASSERT_TRUE(platform::PumpUntil(
            [&] { return Rig.MemoHas("Database Update Task Ended") == Rig.MemoHas("Database Update Task Started..."); },
            10000));
    }
    // Counts exact matches of the whole line, not substrings.
    int Count(const QString& Line) { return int(Rig.Memo().count(Line)); }
    FrameRig Rig;
};

TEST_F(Mends, TestRecordUnreadableThreeTimesFailsTheSessionWithoutAnOlderRecord)
{
    ASSERT_TRUE(Rig.Start());
    // Three refusals use up every read. The session then ends without the record, as the checks
    // below require.
    Rig.Session().ArmFault(sim::SessionFault::RefuseTestRecord, 3);
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> reads;
    // Records the elapsed time of the first three GTR commands, to measure the pause between
    // retries.
    Rig.Session().WhenCommand("GTR", [&] { reads.push_back(clock.elapsed()); }, 3);
    Run(false);
    // Three GTR reads follow TST0 and are followed by TST1. No fourth read is sent.
    EXPECT_EQ(Rig.SessionCommandText(), "STC REE LCD0 LCD1 TST0 GTR GTR GTR TST1");
    // The reads go out the named pause apart (100 ms here; a coarse timer may
    // end a little early).
    ASSERT_EQ(reads.size(), 3u);
    // The checks use 90 rather than 100 to tolerate a timer that fires a little early.
    EXPECT_GE(reads[1] - reads[0], 90);
    EXPECT_GE(reads[2] - reads[1], 90);
    EXPECT_EQ(Count("** ERROR: Reading Dock Test Results...Retry 1! **"), 1);
    EXPECT_EQ(Count("** ERROR: Reading Dock Test Results...Retry 2! **"), 1);
    EXPECT_EQ(Count("FAULT: Dock Test Results could NOT be read!"), 1);
    EXPECT_FALSE(Rig.MemoHas("*** Testing Details ***"));
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "FAULT: Dock Test Results could NOT be read!");
    // Only the results row; the session is not written as a passed test.
    EXPECT_EQ(Rig.Writers->Log(), QStringList{"UpdateResultsTable 004012345 0"});
    // Seen holds the snapshots the writers received. Exactly one arrives, marked as not completed
    // and with no record read.
    const auto seen = Rig.Writers->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].TestCompleted, 0);
    EXPECT_FALSE(seen[0].TestRecordRead);
    EXPECT_EQ(Rig.Frame->State().TestCompleted, 0);
    // The test the dock reported ended is stored nowhere: its record stays in
    // the dock, guarded, for the next download of the dock's records.
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);
    // The eeprom-clear timer never starts and no clear reaches the dock, so the single stored
    // record remains in the dock.
    EXPECT_FALSE(Rig.Frame->tmr_ClearDockEeprom.isActive());
    EXPECT_TRUE(Rig.Dock().ClearedValues.empty());
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 1u);
}

TEST_F(Mends, TestRecordUnreadableOnceIsReadAgain)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Session().ArmFault(sim::SessionFault::RefuseTestRecord, 1);
    Run(false);
    // One refusal gives one retry line. The second GTR succeeds, so both the database row and the
    // results row are written.
    EXPECT_EQ(Rig.SessionCommandText(), "STC REE LCD0 LCD1 TST0 GTR GTR TST1");
    EXPECT_EQ(Count("** ERROR: Reading Dock Test Results...Retry 1! **"), 1);
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
    EXPECT_EQ(Rig.Writers->Log(), (QStringList{"UpdateDatabase QN 004012345", "UpdateResultsTable 004012345 0"}));
    EXPECT_TRUE(Rig.Writers->Seen().front().TestRecordRead);
}

TEST_F(Mends, RefusedTestCommandIsReportedAndTriedAgain)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Session().ArmFault(sim::SessionFault::RefuseTest, 1);
    Run(false);
    // The refused TST0 is sent once more, and the session then goes on as normal.
    EXPECT_EQ(Rig.SessionCommandText(), "STC REE LCD0 LCD1 TST0 TST0 GTR TST1");
    EXPECT_EQ(Count("** ERROR: Dock did not accept the Test Command (TST 0)...Retry 1! **"), 1);
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
}

// A third refusal ends the session. No GTR or TST1 follows, the step returns to dsIdle and
// DockIdle becomes 1.
TEST_F(Mends, TestCommandRefusedThreeTimesEndsTheSessionIdle)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Session().ArmFault(sim::SessionFault::RefuseTest, 3);
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo("FAULT: Dock did not accept the Test Command (TST 0)!"));
    ASSERT_TRUE(Rig.WaitIdle());
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE LCD0 LCD1 TST0 TST0 TST0");
    EXPECT_EQ(Count("** ERROR: Dock did not accept the Test Command (TST 0)...Retry 2! **"), 1);
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "FAULT: Dock did not accept the Test Command (TST 0)!");
    EXPECT_EQ(Rig.Frame->DockStep(), dsIdle);
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
}

TEST_F(Mends, UnreadablePageIsReadThreeTimesThenTheTestEndsWithErrors)
{
    ASSERT_TRUE(Rig.Start());
    // The NAK is limited to "RAE" commands and lasts for three of them.
    Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 3, "RAE");
    Run(false);
    // The page request goes out three times, and the third failure stops the test.
    EXPECT_EQ(Rig.Instrument.CommandNames().count("RAE"), 3);
    EXPECT_EQ(Count("*** Error Reading Quilant Eeprom - Testing Stopped ***"), 1);
    EXPECT_TRUE(Rig.MemoHas("Completing Test (ERRORS)"));
    // The session goes straight from REE to TST1: no LCD or TST0 command is sent once the page
    // cannot be read.
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE TST1");
}

TEST_F(Mends, PageReadFailingTwiceStillSucceeds)
{
    ASSERT_TRUE(Rig.Start());
    // Two failures stay within the three tries, so the third read succeeds and the test passes.
    Rig.Instrument.ArmFault(sim::QuilantFault::Nak, 2, "RAE");
    Run(false);
    EXPECT_FALSE(Rig.MemoHas("*** Error Reading Quilant Eeprom - Testing Stopped ***"));
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
}

TEST_F(Mends, UnansweredPageRequestIsSentAgainThenTheTestEndsWithErrors)
{
    Rig.Options().QuilantCommandTimeout = -150;
    ASSERT_TRUE(Rig.Start());
    // Each unanswered request writes one timeout line, three in all, and then the not-responding
    // error ends the test.
    Rig.Instrument.ArmFault(sim::QuilantFault::Silence, 3, "RAE");
    Run(false);
    EXPECT_EQ(Rig.Instrument.CommandNames().count("RAE"), 3);
    EXPECT_EQ(Count("Quilant Command Timeout - Retrying"), 3);
    EXPECT_EQ(Count("*** Error: Quilant Not Responding - Testing Stopped ***"), 1);
    EXPECT_EQ(Rig.Session().SessionCommandText(), "STC REE TST1");
}

TEST_F(Mends, UnansweredPageRequestOnceIsRetried)
{
    Rig.Options().QuilantCommandTimeout = -150;
    ASSERT_TRUE(Rig.Start());
    // One silent request is retried once, and the session passes.
    Rig.Instrument.ArmFault(sim::QuilantFault::Silence, 1, "RAE");
    Run(false);
    EXPECT_EQ(Count("Quilant Command Timeout - Retrying"), 1);
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
}

TEST_F(Mends, PageWriteErrorsOfTheComponentAreBounded)
{
    // The template is held, so the session pauses with the unit page write as its stored step.
    HeldTemplate* t = Rig.HoldTemplate();
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    // The template runs: the step stored is the unit page write.
    ASSERT_EQ(Rig.Frame->DockStep(), dsWriteUnitEE);
    TQuilant* q = Rig.Frame->Quilant1();
    // The instrument does not answer these writes: the failures follow each other.
    Rig.Instrument.ArmFault(sim::QuilantFault::Silence, 3, "WAE");
    const int before = int(Rig.Instrument.CommandNames().count("WAE"));
    // Three write errors for the unit page are raised in a row.
    for (int k = 0; k < 3; ++k)
        Raise(q->OnErrorWritingEE, q, eeUnit);
    // The wait is for exactly two more WAE commands, since the third error ends the test instead
    // of sending again.
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Instrument.CommandNames().count("WAE") == before + 2; }, 5000))
        << Rig.Instrument.CommandNames().join(' ').toStdString() << "\n" << Rig.Memo().join("\n").toStdString();
    EXPECT_EQ(Count("*** Error Writing Quilant Eeprom - Testing Stopped ***"), 1);
    EXPECT_EQ(Rig.Frame->StepQueue().Waiting().back(), dsCompleteWithErrors);
    // Releases the held template so it is not left blocked when the test ends.
    t->Release();
}

TEST_F(Mends, NetworkVerificationIsArmedOnlyWhileIdle)
{
    HeldTemplate* t = Rig.HoldTemplate();
    ASSERT_TRUE(Rig.Start());
    // The verification timer runs after start, stays off during the session, including after the
    // unit page update, and runs again only once the frame is idle.
    EXPECT_TRUE(Rig.Frame->tmr_NetworkActivity.isActive());
    ASSERT_TRUE(Rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    // Mid-session: every step ran, none armed a verification.
    EXPECT_FALSE(Rig.Frame->tmr_NetworkActivity.isActive());
    t->Release();
    ASSERT_TRUE(Rig.WaitMemo("UNIT Eeprom Updated"));
    EXPECT_FALSE(Rig.Frame->tmr_NetworkActivity.isActive());
    ASSERT_TRUE(Rig.WaitReleased());
    ASSERT_TRUE(Rig.WaitIdle());
    EXPECT_TRUE(Rig.Frame->tmr_NetworkActivity.isActive());
}

TEST_F(Mends, SkipCalLinkBrokenBeforeTheReleaseIsAFault)
{
    Rig.Options().SkipCal = TextFlagTrue;
    HeldTemplate* t = Rig.HoldTemplate();
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.ArriveUntilTemplateHeld(sim::BumpPassScript()));
    // The link is broken while the template is still held, that is, before the release.
    Rig.Session().BreakLink();
    // The release is made only after the frame has seen the instrument go offline. The break is
    // then reported as the aborted-test fault, with no SkipCal completion.
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->State().InstrumentOnline == 0; }, 5000));
    t->Release();
    EXPECT_FALSE(Rig.MemoHas("Skip Cal Functions Completed"));
    EXPECT_FALSE(Rig.Lamp("ledQNCalComplete")->LedisOn());
    EXPECT_EQ(Rig.Lamp("ledQNFaulted")->Hint(), "Testing Aborted - Infrared Connection Broken!!!");
}

TEST_F(Mends, SkipCalLinkDownAfterTheReleaseCompletes)
{
    Rig.Options().SkipCal = TextFlagTrue;
    ASSERT_TRUE(Rig.Start());
    // The dock takes the release but keeps the instrument linked for now.
    Rig.Session().ArmFault(sim::SessionFault::NoRelease, 1);
    Rig.Arrive(sim::BumpPassScript());
    // The test waits for TST2 and then for ReleaseSent before breaking the link, so the break
    // comes after the release and SkipCal still completes.
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Session().SessionCommandText().endsWith("TST2"); }, 10000));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->State().ReleaseSent == 1; }, 5000));
    Rig.Session().BreakLink();
    ASSERT_TRUE(Rig.WaitMemo("Skip Cal Functions Completed"));
    EXPECT_TRUE(Rig.Lamp("ledQNCalComplete")->LedisOn());
    EXPECT_EQ(Rig.Lamp("ledQNCalComplete")->LedOnColor(), lampcolor::Green);
    EXPECT_TRUE(Rig.Status.ledQNCalComplete()->LedisOn());
    EXPECT_FALSE(Rig.Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Rig.Frame->DockIdle(), 1);
}

// The database task works on what the session was when the dock released
// the instrument, whatever the GUI thread changes while it runs (run under
// the thread sanitizer).
TEST_F(Mends, DatabaseTaskReadsOnlyItsSnapshot)
{
    // Writes one memo line, sleeps 100 ms, writes a second line, then calls the recording base so
    // the snapshot still lands in Seen.
    class SlowWriters : public RecordingWriters {
    public:
        TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& S, const QString& Code, const QString& Serial,
                                        const TMemoSink& Memo) override
        {
            Memo(QStringLiteral("writer line 1"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Memo(QStringLiteral("writer line 2"));
            return RecordingWriters::UpdateDatabase(S, Code, Serial, Memo);
        }
    };
    auto slow = std::make_unique<SlowWriters>();
    // A raw pointer is kept before ownership moves into the seams, to read Seen after the task
    // ends.
    RecordingWriters* w = slow.get();
    Rig.Frame->Seams().ResultWriters = std::move(slow);
    ASSERT_TRUE(Rig.Start());
    Rig.Arrive(sim::BumpPassScript());
    // Once the first writer line appears, the task is inside its sleep, so the changes below land
    // while it runs.
    ASSERT_TRUE(Rig.WaitMemo("writer line 1"));
    // The GUI thread changes the options and the frame while the task runs.
    Rig.Options().SoftwareType = RunMode::QC;
    Rig.Options().EmailRecipient = QStringLiteral("changed@example.com");
    Rig.Frame->SetDockDescription(QStringLiteral("changed"));
    // Clearing the memo mid-task means the second writer line, arriving after the clear, becomes
    // the memo's first line.
    Rig.Frame->ClearMemo();
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    const auto seen = w->Seen();
    // Two calls reach the writers. Each snapshot keeps the values from before the changes: the
    // Normal run mode, an empty recipient and description, the session's result line and serial
    // 4012345.
    ASSERT_EQ(seen.size(), 2u);
    for (const TSessionSnapshot& s : seen) {
        EXPECT_EQ(s.Options.SoftwareType, RunMode::Normal);
        EXPECT_TRUE(s.Options.EmailRecipient.isEmpty());
        EXPECT_TRUE(s.DockDescription.isEmpty());
        EXPECT_TRUE(s.MemoText.contains("Test Result:  Pass"));
        EXPECT_EQ(s.InstrumentSerial, 4012345u);
    }
    // Each line of the task came through on its own, in order.
    EXPECT_EQ(Rig.Memo().mid(0, 1), QStringList{"writer line 2"});
}

}  // namespace
