/*
 * Checks the lifetime of the one settings object and the two globals that point into it:
 * CreateGlobalVars sets GlobalVars and ListeningDockList and parents the object to the given
 * owner, and either DestroyGlobalVars or the owner's destruction clears both pointers again.
 * Snapshot and SnapshotGlobalVars hand out a value copy of the options and the dock list, which
 * later writes on either side do not reach. Snapshots may only be taken on the GUI thread, and
 * worker tasks read their copy instead of the live object. Every test that creates the object must
 * destroy it, because the next test expects both globals null.
 */
#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"

#include "shell/GenericThread.h"
#include "platform/Wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(GlobalVars, CreatedWithItsListAsTheListeningDockList)
{
    // Both globals must start null, so a test that leaves the object alive would make every later
    // test fail here.
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
    QObject owner;
    TGlobalVars* vars = CreateGlobalVars(&owner);
    ASSERT_EQ(GlobalVars, vars);
    EXPECT_EQ(vars->parent(), &owner);
    EXPECT_EQ(ListeningDockList, &vars->ListeningDocks);
    // Appending through the global pointer changes the object's own member, so the two are one
    // list, not copies.
    ListeningDockList->append("127.0.0.2");
    EXPECT_EQ(vars->ListeningDocks, QStringList{"127.0.0.2"});
    EXPECT_EQ(vars->GlobalOptions.SoftwareType, 10);
    EXPECT_EQ(vars->GlobalOptions.TemplateName, "Generic(No Change)");

    DestroyGlobalVars();
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
    EXPECT_TRUE(owner.children().isEmpty());
    DestroyGlobalVars();  // nothing left to free
}

TEST(GlobalVars, ReleasedByItsOwner)
{
    {
        QObject owner;
        CreateGlobalVars(&owner);
        ASSERT_NE(GlobalVars, nullptr);
    }
    // The owner's destruction alone clears both globals, with no call to DestroyGlobalVars.
    EXPECT_EQ(GlobalVars, nullptr);
    EXPECT_EQ(ListeningDockList, nullptr);
}

TEST(ShellGlobals, StartValues)
{
    EXPECT_FALSE(SQLServerAvailable);
    EXPECT_EQ(LoginResult, LoginVerdict::NotChecked);
    EXPECT_EQ(BadSerialDockIndex, 0);
    EXPECT_EQ(DatabaseVersion, 0);
    EXPECT_FALSE(NewDocksFound);
}

TEST(GlobalVarsSnapshot, IsACopyThatLaterChangesDoNotReach)
{
    QObject owner;
    TGlobalVars* vars = CreateGlobalVars(&owner);
    vars->GlobalOptions.CalGasLotNum = "Lot 1";
    vars->GlobalOptions.DockTimeout = 5;
    vars->ListeningDocks << "127.0.0.2";

    TGlobalSnapshot snap = vars->Snapshot();
    vars->GlobalOptions.CalGasLotNum = "Lot 2";
    vars->GlobalOptions.DockTimeout = 9;
    vars->ListeningDocks << "127.0.0.3";
    EXPECT_EQ(snap.Options.CalGasLotNum, "Lot 1");
    EXPECT_EQ(snap.Options.DockTimeout, 5);
    EXPECT_EQ(snap.ListeningDocks, QStringList{"127.0.0.2"});

    // Nor does a change of the copy reach the settings.
    snap.Options.SkipCal = TextFlagTrue;
    EXPECT_EQ(vars->GlobalOptions.SkipCal, TextFlagFalse);

    EXPECT_EQ(SnapshotGlobalVars().Options.CalGasLotNum, "Lot 2");
    DestroyGlobalVars();
    // Without a settings object a snapshot holds the defaults.
    const TGlobalSnapshot defaults = SnapshotGlobalVars();
    EXPECT_EQ(defaults.Options.CalGasLotNum, DefaultCalGasNumber);
    EXPECT_EQ(defaults.Options.DockTimeout, 3);
    EXPECT_TRUE(defaults.ListeningDocks.isEmpty());
}

// The rule for worker tasks: the GUI thread takes the snapshot when it arms
// the task; the task reads only its copy while the GUI thread goes on
// changing the settings (a data race here is what the thread sanitizer build
// would report).
TEST(GlobalVarsSnapshot, WorkerTaskReadsItsCopyWhileTheGuiThreadChangesTheOptions)
{
    QObject owner;
    TGlobalVars* vars = CreateGlobalVars(&owner);
    vars->GlobalOptions.CalGasPONum = "PO-armed";

    TGenericThread worker;
    TGlobalSnapshot taskSettings = vars->Snapshot();  // taken on the GUI thread when arming
    std::atomic<bool> started{false};
    std::atomic<bool> finish{false};
    // Written by the task, read after it has finished.
    QStringList seen;
    int reads = 0;
    // settings is captured by value, so the task reads a closure-owned copy; seen and reads are
    // captured by reference, but only the task writes them until completed is set.
    worker.SetOnThreadB([&, settings = taskSettings](QObject*) {
        started = true;
        platform::WakeWaiters();
        auto read = [&] {
            ++reads;
            const QString now = settings.Options.CalGasPONum + "/" + settings.Options.CalGasLotNum;
            if (!seen.contains(now))
                seen << now;
        };
        while (!finish.load())
            read();
        // One last read after finish is seen, so reads is at least 1 even when the loop never ran.
        read();
    });
    std::atomic<bool> completed{false};
    worker.SetOnSyncB([&](QObject*) {
        worker.SetEnabledB(false);
        completed = true;
    });
    worker.SetEnabledB(true);
    worker.Start();
    ASSERT_TRUE(platform::PumpUntil([&] { return started.load(); }, 10000));
    // 200 rounds of GUI-thread writes overlap the task's reads; none may show up in seen.
    for (int i = 0; i < 200; ++i) {
        vars->GlobalOptions.CalGasPONum = QStringLiteral("PO-%1").arg(i);
        vars->GlobalOptions.CalGasLotNum = QStringLiteral("Lot-%1").arg(i);
    }
    finish = true;
    ASSERT_TRUE(platform::PumpUntil([&] { return completed.load(); }, 10000));
    EXPECT_GE(reads, 1);
    // The lot number was never set, so its start value appears; one entry proves every read saw
    // the copy taken at arming.
    EXPECT_EQ(seen, QStringList{"PO-armed/N/A"});
    DestroyGlobalVars();
}

TEST(GlobalVarsSnapshot, RefusedOutsideTheGuiThread)
{
    QObject owner;
    TGlobalVars* vars = CreateGlobalVars(&owner);
    bool refused = false;
    // A plain std::thread is not the GUI thread, so Snapshot must throw std::logic_error there.
    std::thread other([&] {
        try {
            (void)vars->Snapshot();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
    // The test's own thread counts as the GUI thread, so the same call passes here.
    EXPECT_NO_THROW((void)vars->Snapshot());
    DestroyGlobalVars();
}

}  // namespace
