// The dock memory of a frame against the simulated dock, where no database
// row is written: an empty and a corrupted memory on a live frame and on a
// listening dock, a database that cannot be used, the page layout by run
// mode, ClearDockEeprom, tmr_ClearDockEeprom with its tries, and the end of a
// live session's database task that decides whether the dock's copy of the
// test is cleared.

#include "DockMemoryRig.h"

#include "dockframe/DockStep.h"
#include "platform/Delays.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

void PrintTo(const QString& Text, std::ostream* Os) { *Os << '"' << Text.toStdString() << '"'; }
#include <QPushButton>

using namespace dockmemory_testing;

namespace {

// Every distinct text panel 0 of the frame's status bar was given.
class StatusWatch {
public:
    explicit StatusWatch(TPanelStatusBar* Bar)
    {
        QObject::connect(Bar, &TPanelStatusBar::PanelTextChanged, &Context, [this](int Index, const QString& T) {
            if (Index == 0 && (Texts.isEmpty() || Texts.last() != T))
                Texts << T;
        });
    }
    QObject Context;
    QStringList Texts;
};

QStringList Messages() { return testing_support::Recorder().Messages(); }

// The status texts of one dock memory check, from its first to its last.
QStringList CheckTexts(const QStringList& Texts)
{
    const qsizetype first = Texts.indexOf("Last Action: Checking Dock 12345 Memory...");
    const qsizetype last = Texts.indexOf("Last Action: Dock Memory Status Checked...", first);
    return first < 0 || last < 0 ? Texts : Texts.mid(first, last - first + 1);
}

// Row writers whose first database update waits on the worker until the
// test lets it go, then fails; later ones store.
class HeldFirstUpdate : public RecordingWriters {
public:
    TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& S, const QString& Code, const QString& Serial,
                                    const TMemoSink& Memo) override
    {
        RecordingWriters::UpdateDatabase(S, Code, Serial, Memo);
        if (Gate.Arrive() > 1)
            return true;
        Gate.WaitOpen();
        return false;
    }
    void Release() { Gate.SetOpen(true); }
    int UpdatesStarted() { return Gate.Arrivals(); }

private:
    WorkerGate Gate{false};
};

class DockMemoryFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        SQLServerAvailable = false;
        LongVersion = QStringLiteral("6.63.0.0");
        auto config = std::make_unique<RecordingDockConfig>();
        Config = config.get();
        Rig.Frame->Seams().DockConfig = std::move(config);
    }
    void TearDown() override
    {
        if (Held)
            Held->Release();  // the frame's destructor waits for its worker
        SQLServerAvailable = false;
        DBSettings = TDBSettings{};
    }
    QTimer& Timer() { return Rig.Frame->tmr_ClearDockEeprom; }
    // The frame's row writers hold its first database update on the worker
    // until the test lets it go (at the latest when the test ends).
    HeldFirstUpdate* HoldTheFirstUpdate()
    {
        auto writers = std::make_unique<HeldFirstUpdate>();
        Held = writers.get();
        Rig.Frame->Seams().ResultWriters = std::move(writers);
        Rig.Writers = Held;
        return Held;
    }

    platform::ScopedDelay ShortTick{framedelays::ClearDockEeprom, 2};
    DockMemoryRig Rig;
    RecordingDockConfig* Config = nullptr;
    HeldFirstUpdate* Held = nullptr;
};

TEST_F(DockMemoryFrame, EmptyMemoryOfALiveDockDownloadsNothing)
{
    StatusWatch status(Rig.Widget<TPanelStatusBar>("stbAction"));
    ASSERT_TRUE(Rig.Start());
    EXPECT_EQ(Rig.MemoryCommands(), QStringList());
    EXPECT_EQ(CheckTexts(status.Texts),
              (QStringList{"Last Action: Checking Dock 12345 Memory...", "Last Action: Dock Memory Status Checked..."}));
    EXPECT_EQ(Rig.Frame->State().DockFirmwareText, "6.10");
    EXPECT_FALSE(Rig.Visible("gbDockEepromDownload"));
    EXPECT_TRUE(Rig.Visible("gbDockMainInfo"));
    EXPECT_TRUE(Rig.Visible("gbDockActions"));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(Rig.LookedUp.empty());  // a live frame has no listening panel
    // The instrument goes on line through the dock afterwards.
    EXPECT_EQ(Rig.Frame->PelkoLink1()->BoundDock(), static_cast<TDockProtocol*>(Rig.Frame->NorvaleDock1()));
}

TEST_F(DockMemoryFrame, InstrumentGoesOnLineUnlessADockFirmwareUploadFinished)
{
    ASSERT_TRUE(Rig.Start());
    for (uint8_t uploaded : {0, 1}) {
        SCOPED_TRACE(uploaded);
        Rig.State().FlashUploaded = uploaded;
        Rig.Dock().ClearRecord();
        EXPECT_TRUE(Rig.Frame->Seams().DockMemory->DockDownload(1));
        // The record words are read afresh; going on line connects the
        // instrument link through the dock, which puts the dock in slave mode.
        EXPECT_EQ(Rig.Commands(), uploaded ? QStringList{"REE"} : (QStringList{"REE", "SLV"}));
    }
}

TEST_F(DockMemoryFrame, CorruptedMemoryOfALiveDockIsInitializedAndNothingDownloaded)
{
    Rig.StateCount(1864);
    StatusWatch status(Rig.Widget<TPanelStatusBar>("stbAction"));
    ASSERT_TRUE(Rig.Start());
    EXPECT_EQ(Rig.MemoryCommands(), QStringList{"WEE"});
    EXPECT_EQ(sim::dockimage::RecordCount(Rig.Dock().ConfigImage), 0);
    EXPECT_EQ(sim::dockimage::FirstRecord(Rig.Dock().ConfigImage), 0);
    EXPECT_EQ(sim::dockimage::NextRecord(Rig.Dock().ConfigImage), 0);
    EXPECT_EQ(Config->Calls.count("Updated"), 1);
    EXPECT_EQ(CheckTexts(status.Texts),
              (QStringList{"Last Action: Checking Dock 12345 Memory...", "Last Action: Initializing Dock 12345 Memory...",
                           "Last Action: Dock Memory Status Checked..."}));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(DockMemoryFrame, ListeningDockWithoutRecordsGetsItsClockSet)
{
    struct Case {
        uint16_t Count;
        const char* Records;
        QStringList Lines;
        QStringList Commands;
    };
    const Case cases[] = {
        {0, "0", {"Dock Date/Time Updated", "No Records Available"}, {"STC"}},
        {1864, "??", {"Dock Date/Time Updated", "Dock Memory Corrupted!!!!", "Dock Memory Initialized!!!!"},
         {"STC", "WEE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        DockMemoryRig rig;
        rig.StateCount(c.Count);
        rig.Dock().ClockOffsetSecs = -7200;
        auto config = std::make_unique<RecordingDockConfig>();
        RecordingDockConfig* calls = config.get();
        rig.Frame->Seams().DockConfig = std::move(config);
        LEDBlinking(rig.Panel->ledDownloading(), lampcolor::Yellow);

        EXPECT_TRUE(rig.VisitAsListening(3));
        EXPECT_EQ(rig.LookedUp, std::vector<int>{3});
        EXPECT_EQ(rig.Panel->Lines(), c.Lines);
        EXPECT_EQ(rig.Panel->Records.text(), c.Records);
        EXPECT_EQ(rig.Commands().filter(QRegularExpression("^(STC|WEE|STD|CLT)")), c.Commands);
        EXPECT_LE(std::abs(rig.Dock().ClockOffsetSecs), 5);
        EXPECT_EQ(sim::dockimage::RecordCount(rig.Dock().ConfigImage), 0);
        if (c.Count > 0) {
            EXPECT_EQ(sim::dockimage::FirstRecord(rig.Dock().ConfigImage), 0);
            EXPECT_EQ(sim::dockimage::NextRecord(rig.Dock().ConfigImage), 0);
        }
        EXPECT_EQ(calls->Calls, c.Count == 0 ? QStringList() : QStringList{"Updated"});
        EXPECT_EQ(rig.StatusText(), "Last Action: Dock Memory Status Checked...");
        EXPECT_FALSE(rig.Panel->Downloading.LedisOn());
        EXPECT_EQ(rig.Frame->State().ListeningTotalRecords, 0);
        EXPECT_TRUE(Messages().isEmpty());
        testing_support::Recorder().Clear();
    }
}

TEST_F(DockMemoryFrame, UnusableDatabaseLeavesTheDockAloneAndRestoresThePageByRunMode)
{
    struct Case {
        const char* Name;
        int RunMode;
        bool Available;
        QString Port;
        QString Message;
    };
    const Case cases[] = {
        {"no database", 0, false, "5432", "Database was NOT Found"},
        {"no connection", 0, true, "none",
         "Database Connection Failed...\n\nThe database server port is not a valid number."},
        {"no database, run mode 100", 100, false, "5432", "Database was NOT Found"},
        {"no database, run mode 999", 999, false, "5432", "Database was NOT Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing_support::Recorder().Clear();
        DockMemoryRig rig;
        rig.Options().SoftwareType = uint16_t(c.RunMode);
        SQLServerAvailable = c.Available;
        DBSettings.ServerPort = c.Port;
        ASSERT_TRUE(rig.Start());
        rig.Keep(StoredRecords(2));
        ASSERT_TRUE(rig.Frame->NorvaleDock1()->ReadConfig());
        const bool advanced = c.RunMode != 0;
        for (const char* name : {"lblDockBumpDuration1", "lblDockBumpDuration4", "tbrBumpDur1", "tbrBumpDur4"})
            rig.Widget(name)->hide();
        rig.Dock().ClearRecord();
        EXPECT_FALSE(rig.Frame->Seams().DockMemory->DockDownload(1));

        EXPECT_EQ(Messages(), QStringList{c.Message});
        EXPECT_TRUE(rig.MemoryCommands().isEmpty()) << rig.Commands().join(' ').toStdString();
        EXPECT_EQ(rig.Dock().StoredRecords.size(), 2u);
        EXPECT_EQ(rig.StatusText(), "Last Action: Downloading the Dock Eeprom FAILED!");
        EXPECT_TRUE(rig.Visible("gbDockMainInfo"));
        EXPECT_TRUE(rig.Visible("gbDockGasSetup"));
        EXPECT_TRUE(rig.Visible("gbDockActions"));
        EXPECT_FALSE(rig.Visible("gbAccessPin"));
        EXPECT_FALSE(rig.Visible("gbDockEepromDownload"));
        EXPECT_EQ(rig.Visible("gbDockAdvanced"), advanced);
        EXPECT_EQ(rig.Visible("gbLCDDisplay"), !advanced);
        EXPECT_EQ(rig.Visible("gbDockCalInterval"), !advanced);
        EXPECT_EQ(rig.Visible("lblPumpSpeed"), advanced);
        for (const char* name : {"lblDockBumpDuration1", "lblDockBumpDuration4", "tbrBumpDur1", "tbrBumpDur4"})
            EXPECT_EQ(rig.Visible(name), advanced) << name;
        if (advanced) {
            EXPECT_EQ(rig.Widget<QPushButton>("cmd_Advanced")->text(), "Advanced >>");
        }
    }
}

TEST_F(DockMemoryFrame, ClearDockEepromClearsReadsAndWritesAsAsked)
{
    struct Case {
        const char* Name;
        int RunMode;
        bool Write, Slave, Silent;
        QByteArray Refused;  // the command the dock refuses
        bool Result;
        QStringList Commands;
        QStringList Messages;
        QString Counter;  // edtDockRecordCtr afterwards
    };
    const Case cases[] = {
        {"plain", 0, false, false, true, "", true, {"CLT5", "REE"}, {}, "x"},
        {"slave and write", 0, true, true, false, "", true, {"SLV", "CLT5", "REE", "WEE"}, {}, "x"},
        {"counters in run mode 101", 101, false, false, true, "", true, {"CLT5", "REE"}, {}, "0"},
        {"counters in run mode 102", 102, false, false, true, "", true, {"CLT5", "REE"}, {}, "0"},
        {"no counters in run mode 999", 999, false, false, true, "", true, {"CLT5", "REE"}, {}, "x"},
        {"slave mode refused", 0, true, true, false, "SLV", false, {"SLV"}, {}, "x"},
        {"clear refused", 0, true, true, false, "CLT", false, {"SLV", "CLT5"}, {"Clearing of the Dock Eeprom FAILED!"}, "x"},
        {"clear refused, silent", 0, true, true, true, "CLT", false, {"SLV", "CLT5"}, {}, "x"},
        {"read refused", 0, true, false, false, "REE", false, {"CLT5", "REE"}, {"Downloading the Dock Eeprom FAILED!"}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testing_support::Recorder().Clear();
        DockMemoryRig rig;
        rig.Options().SoftwareType = uint16_t(c.RunMode);
        auto config = std::make_unique<RecordingDockConfig>();
        RecordingDockConfig* calls = config.get();
        rig.Frame->Seams().DockConfig = std::move(config);
        ASSERT_TRUE(rig.Start());
        rig.Keep(StoredRecords(5));
        rig.Widget<QLineEdit>("edtDockRecordCtr")->setText("x");
        rig.Dock().ClearRecord();
        calls->Calls.clear();
        if (!c.Refused.isEmpty())
            rig.Dock().ArmFault(sim::DockFault::Nak, 1, c.Refused);

        EXPECT_EQ(rig.Memory()->ClearDockEeprom(c.Write, c.Slave, 5, c.Silent), c.Result);
        EXPECT_EQ(rig.Commands(), c.Commands);
        EXPECT_EQ(Messages(), c.Messages);
        EXPECT_EQ(rig.Widget<QLineEdit>("edtDockRecordCtr")->text(), c.Counter);
        if (c.Counter == "0") {
            EXPECT_EQ(rig.Widget<QLineEdit>("edtDockFirstRec")->text(), "5");
            EXPECT_EQ(rig.Widget<QLineEdit>("edtDockNextRec")->text(), "5");
        }
        EXPECT_EQ(calls->Calls, c.Write && c.Result ? QStringList{"Updated"} : QStringList());
        EXPECT_EQ(rig.Dock().StoredRecords.empty(), c.Commands.contains("REE"));
    }
}

TEST_F(DockMemoryFrame, ClearingTimerTriesSevenTimesAndOnlyTheLastReports)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Keep(StoredRecords(1));
    Rig.Dock().ClearRecord();
    Rig.Dock().ArmFault(sim::DockFault::Nak, 100, "CLT");
    Rig.Memory()->DatabaseTaskEnded(true);
    ASSERT_TRUE(Timer().isActive());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_EQ(Rig.Commands().count("CLT1"), 7);
    EXPECT_EQ(Rig.Commands().count("SLV"), 7);
    EXPECT_EQ(Rig.Commands().count("REE"), 0);
    EXPECT_EQ(Messages(), QStringList{"Clearing of the Dock Eeprom FAILED!"});
    EXPECT_EQ(Rig.Frame->State().ClearDockEepromTries, 6);
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 1u);
}

TEST_F(DockMemoryFrame, ClearingTimerStopsWhenTheDockAcceptsTheClear)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Keep(StoredRecords(1));
    Rig.Dock().ClearRecord();
    Rig.Dock().ArmFault(sim::DockFault::Nak, 2, "CLT");
    Rig.Memory()->DatabaseTaskEnded(true);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_EQ(Rig.Commands(), (QStringList{"SLV", "CLT1", "SLV", "CLT1", "SLV", "CLT1", "REE"}));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_EQ(Rig.Frame->State().ClearDockEepromTries, 3);
    EXPECT_TRUE(Rig.Dock().StoredRecords.empty());
    // The next task's end starts the count afresh.
    Rig.Memory()->DatabaseTaskEnded(true);
    EXPECT_EQ(Rig.Frame->State().ClearDockEepromTries, 0);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
}

// An instrument that arrives while the clear is being tried has its own test
// in the dock's memory: the tries stop at once.
TEST_F(DockMemoryFrame, ClearingStopsWhenTheNextInstrumentArrives)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Keep(StoredRecords(1));
    Rig.Dock().ClearRecord();
    Rig.Dock().ArmFault(sim::DockFault::Nak, 100, "CLT");
    // Tries far enough apart for the arrival to come between two of them.
    platform::ScopedDelay tick(framedelays::ClearDockEeprom, 300);
    Rig.Memory()->DatabaseTaskEnded(true);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Commands().count("CLT1") >= 1; }, 10000));
    // The new session's rows are not stored, so its own end starts no clear:
    // whatever clears its test from the dock is the earlier session's timer.
    Rig.Writers->DatabaseAnswer = false;
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_LT(Rig.Commands().count("CLT1"), 7);
    EXPECT_FALSE(Messages().contains("Clearing of the Dock Eeprom FAILED!"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);  // the earlier test and the new one
}

// One conversation with the dock at a time: the next instrument arrives
// while the clear of the session before waits for the dock's answer; the new
// session's clock and configuration reads follow the clear's last command
// instead of falling between its commands (where the dock component would
// refuse them).
TEST_F(DockMemoryFrame, TheNextArrivalWaitsForTheClearOfTheSessionBefore)
{
    ASSERT_TRUE(Rig.Start());
    Rig.Dock().ReplyDelayMs = 200;
    Rig.Dock().ArmFault(sim::DockFault::DelayReply, 1, "CLT");
    Rig.Session().WhenCommand("CLT", [this] {
        Rig.Session().RemoveInstrument();
        Rig.Session().ArriveInstrument();
    });
    // Whether the frame counts its dock idle when each test ends: the
    // removal of the first instrument, whose step runs after the second one
    // was reported, must not mark the second session idle.
    std::vector<int> idleAtTestEnd;
    QObject::connect(&Rig.Session(), &sim::SimDockSession::TestEnded, Rig.Frame.get(),
                     [&] { idleAtTestEnd.push_back(Rig.Frame->DockIdle()); });
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Session().Arrivals() == 2; }, 15000));
    ASSERT_TRUE(Rig.WaitReleased()) << Rig.Memo().join('\n').toStdString();
    // Settled: the second session's database task has ended too.
    ASSERT_TRUE(Rig.WaitSettled());
    EXPECT_EQ(idleAtTestEnd, (std::vector<int>{0, 0}));
    const QStringList commands = Rig.Commands();
    const qsizetype clear = commands.indexOf("CLT1");
    ASSERT_GE(clear, 1) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.mid(clear - 1, 4), (QStringList{"SLV", "CLT1", "REE", "STC"})) << commands.join(' ').toStdString();
    // The second session ran as the first did.
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
    EXPECT_FALSE(Rig.Memo().filter("Time Updated at").isEmpty()) << Rig.Memo().join('\n').toStdString();
    EXPECT_EQ(Rig.Writers->Log().filter("UpdateResultsTable").size(), 2);
}

// Records that a failed download left in the dock are not cleared by the
// sessions that follow, however well they store their own tests.
TEST_F(DockMemoryFrame, RecordsAFailedDownloadLeftAreNotClearedByLaterSessions)
{
    Rig.Keep(StoredRecords(2));
    ASSERT_TRUE(Rig.Start());  // no database: the start-up download fails
    EXPECT_EQ(Messages(), QStringList{"Database was NOT Found"});
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);
    Rig.Dock().ClearRecord();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig.WaitIdle());
    platform::PumpFor(50);
    EXPECT_FALSE(Timer().isActive());
    EXPECT_FALSE(Rig.Commands().contains("CLT1"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 3u);
}

// A download whose read of the dock's count fails knows nothing of the
// memory any more, whatever it knew before: the dock may have kept records
// since (tests it ran while no PC served it). The next session's clear
// downloads them first (and with no database here, clears nothing).
TEST_F(DockMemoryFrame, ADownloadWhoseCountReadFailsLeavesTheMemoryUnknown)
{
    ASSERT_TRUE(Rig.Start());
    ASSERT_EQ(Rig.Holding(), TDockHolding::None);
    Rig.Keep(StoredRecords(1));
    Rig.Dock().ArmFault(sim::DockFault::Nak, 1, "REE");
    EXPECT_FALSE(Rig.Frame->Seams().DockMemory->DockDownload(1));
    EXPECT_EQ(Rig.Holding(), TDockHolding::Unknown);

    Rig.Dock().ClearRecord();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive() && !Rig.Frame->DockConversationBusy(); }, 10000));
    EXPECT_TRUE(Messages().contains("Database was NOT Found")) << Messages().join('\n').toStdString();
    EXPECT_FALSE(Rig.Commands().contains("CLT1"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);
}

// Every test end the dock reports is counted, not only a session's first:
// a dock that reports a second one in the same session keeps two records,
// and the session's task stores only the one it read. The clear that
// follows downloads first (and with no database here, clears nothing).
TEST_F(DockMemoryFrame, EveryTestEndOfASessionIsCounted)
{
    ASSERT_TRUE(Rig.Start());
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(&Rig.Session(), &sim::SimDockSession::TestEnded, Rig.Frame.get(), [this, once] {
        QObject::disconnect(*once);
        Rig.Dock().AddStoredRecord(StoredRecords(1).front());
        Rig.Dock().SendEvent('3', QByteArray(1, '\0'));
    });
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(Rig.WaitIdle());
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive() && !Rig.Frame->DockConversationBusy(); }, 10000));
    EXPECT_EQ(Rig.Frame->DockHoldings().TestsUnstored(), 1);
    EXPECT_FALSE(Rig.Commands().contains("CLT1"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);
}

// A session's test that could not be stored stays in the dock. The dock's
// memory is counted as the dock states it when the idle dock is verified: a
// verification that cannot store the test (no database) keeps it guarded, so
// the next session's clear does not take it.
TEST_F(DockMemoryFrame, VerificationCountsTheDocksRecordsAfreshAndKeepsAnUnstoredTestGuarded)
{
    ASSERT_TRUE(Rig.Start());
    Rig.LeaveASessionsTestUnstored();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(Rig.Dock().StoredRecords.size(), 1u);

    // The idle dock answers its verification.
    Rig.Dock().ClearRecord();
    testing_support::Recorder().Clear();
    Rig.AnswerAVerification();
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.StatusText() == "Last Action: Downloading the Dock Eeprom FAILED!"; },
                                    5000))
        << Rig.StatusText().toStdString();
    EXPECT_EQ(Rig.Commands().mid(0, 2), (QStringList{"STC", "REE"}));
    EXPECT_EQ(Messages(), QStringList{"Database was NOT Found"});
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);

    // The next session stores its own test and leaves the memory alone.
    const qsizetype calls = Rig.Writers->Log().size();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Writers->Log().size() > calls + 1; }, 15000));
    ASSERT_TRUE(Rig.WaitSettled());
    platform::PumpFor(50);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_FALSE(Rig.Commands().contains("CLT1"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);
}


// The next instrument arrives while the database task of the one before is
// still at work, and that task then fails: its test stays in the dock, and
// the next session's clear does not take it.
TEST_F(DockMemoryFrame, FailedTaskThatEndsAfterTheNextArrivalKeepsItsTestInTheDock)
{
    HeldFirstUpdate* held = HoldTheFirstUpdate();
    ASSERT_TRUE(Rig.Start());
    Rig.Dock().ClearRecord();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return held->UpdatesStarted() == 1; }, 15000));
    // (The worker runs the task: the steps of the removal and the arrival
    // wait for its end.)
    const uint64_t arrivals = Rig.Frame->StepQueue().Arrivals();
    Rig.Session().RemoveInstrument();
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->StepQueue().Arrivals() > arrivals; }, 10000));
    held->Release();

    // The second session runs to its end and stores its test.
    ASSERT_TRUE(platform::PumpUntil([&] { return held->UpdatesStarted() == 2; }, 15000));
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Writers->Log().filter("UpdateResultsTable").size() >= 2; },
                                    15000));
    ASSERT_TRUE(Rig.WaitSettled());
    platform::PumpFor(50);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);
    EXPECT_FALSE(Rig.Commands().contains("CLT1"));
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);
}

// --- one conversation with the dock at a time ------------------------------------------------

// A download asked for while the frame's database task runs (both store the
// same tests) waits for the task's end before it talks to the dock.
TEST_F(DockMemoryFrame, ADownloadAskedForWhileTheDatabaseTaskRunsWaitsForItsEnd)
{
    HeldFirstUpdate* held = HoldTheFirstUpdate();
    ASSERT_TRUE(Rig.Start());
    Rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return held->UpdatesStarted() == 1; }, 15000));

    TDockMemorySeam& memory = *Rig.Frame->Seams().DockMemory;
    bool downloadingMeanwhile = true;
    QStringList sentMeanwhile{"not looked"};
    std::optional<bool> result;
    QTimer::singleShot(0, Rig.Frame.get(), [&] {
        const qsizetype sent = Rig.Commands().size();
        // Runs inside the download's wait: the task is still held.
        QTimer::singleShot(0, Rig.Frame.get(), [&, sent] {
            downloadingMeanwhile = memory.DownloadRunning();
            sentMeanwhile = Rig.Commands().mid(sent);
            held->Release();
        });
        result = memory.DockDownload(1);
    });
    ASSERT_TRUE(platform::PumpUntil([&] { return result.has_value(); }, 15000));
    EXPECT_FALSE(downloadingMeanwhile);
    EXPECT_TRUE(sentMeanwhile.isEmpty()) << sentMeanwhile.join(' ').toStdString();
    // The download ran after the task's end: its count read came then.
    EXPECT_TRUE(Rig.MemoHas("Database Update Task Ended"));
    EXPECT_EQ(memory.DownloadsDone(), 2u);  // the start-up's and this one
}

// A database task armed while a download of the dock's memory runs starts
// only once the download has ended: both would store the same tests.
TEST_F(DockMemoryFrame, ADatabaseTaskArmedDuringADownloadStartsOnlyAfterIt)
{
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.WaitIdle());
    Rig.State().InstrumentSerial = 4012345;
    TDockMemorySeam& memory = *Rig.Frame->Seams().DockMemory;
    bool armedInDownload = false;
    bool startedInDownload = true;
    Rig.Session().WhenCommand("REE", [&] {
        armedInDownload = memory.DownloadRunning();
        TFrameTestAccess::StartDatabaseTask(*Rig.Frame);
        startedInDownload = Rig.Frame->WorkerThread()->EnabledB();
    });
    EXPECT_TRUE(memory.DockDownload(1));
    ASSERT_TRUE(armedInDownload);
    EXPECT_FALSE(startedInDownload);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Rig.Writers->Log().isEmpty(); }, 15000));
    EXPECT_EQ(Rig.Writers->Log(), QStringList{"UpdateResultsTable 004012345 0"});
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
}

// The clearing tick that comes while another dock command waits for its
// reply sends nothing and counts no try (its commands would be refused or
// come between that command and its reply); the clear follows.
TEST_F(DockMemoryFrame, TheClearingTickWaitsWhileAnotherCommandWaitsForItsReply)
{
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.WaitIdle());
    Rig.Dock().ClearRecord();
    // The dock keeps its answer to the LCD line until the test gives it.
    Rig.Dock().ArmFault(sim::DockFault::NoReply, 1, "LCD");
    TNorvaleDock* dock = Rig.Frame->NorvaleDock1();
    bool pending = false;
    QStringList sentMeanwhile;
    int triesMeanwhile = -1;
    QTimer::singleShot(0, Rig.Frame.get(), [&] {
        pending = dock->ReplyState() == TDockProtocol::rsPending;
        Rig.Memory()->ClearDockEepromTimer();
        sentMeanwhile = Rig.Commands();
        triesMeanwhile = Rig.Frame->State().ClearDockEepromTries;
        Rig.Dock().SendControl("ACK");
    });
    Rig.Memory()->DatabaseTaskEnded(true);
    EXPECT_TRUE(dock->WriteLCDLine(0, QStringLiteral("    Waiting     ")));
    ASSERT_TRUE(pending);
    EXPECT_FALSE(sentMeanwhile.contains("SLV")) << sentMeanwhile.join(' ').toStdString();
    EXPECT_EQ(triesMeanwhile, 0);
    ASSERT_TRUE(platform::PumpUntil([&] { return !Timer().isActive(); }, 10000));
    EXPECT_EQ(Rig.Commands(), (QStringList{"LCD", "SLV", "CLT1", "REE"}));
    EXPECT_TRUE(Messages().isEmpty());
}

// An instrument that arrives while the clear of the session before waits
// for the dock's answer to "CLT": the arrival's steps wait for the clear's
// end, then run.
TEST_F(DockMemoryFrame, StepsOfAnArrivalDuringAClearWaitForItsEnd)
{
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.WaitIdle());
    Rig.Dock().ClearRecord();
    Rig.Dock().ArmFault(sim::DockFault::NoReply, 1, "CLT");
    const uint64_t arrivals = Rig.Frame->StepQueue().Arrivals();
    // Looks, while "CLT" waits for its answer, for both arrival events to
    // have come and the dispatcher to have held their steps; then the dock
    // answers.
    QStringList sentMeanwhile;
    bool stepRanMeanwhile = true;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, Rig.Frame.get(), [&] {
        const TStepQueue& queue = Rig.Frame->StepQueue();
        if (queue.Arrivals() != arrivals + 2 || queue.Size() != 2 || Rig.Frame->WorkerThread()->EnabledA())
            return;
        watch.stop();
        sentMeanwhile = Rig.Commands();
        stepRanMeanwhile = Rig.MemoHas("Infrared Device in Range");
        Rig.Dock().SendControl("ACK");
    });
    Rig.Session().WhenCommand("CLT", [&] {
        Rig.Arrive(sim::BumpPassScript());
        watch.start();
    });
    Rig.Memory()->DatabaseTaskEnded(true);
    ASSERT_TRUE(Rig.WaitReleased()) << Rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig.WaitMemo("Database Update Task Ended"));
    EXPECT_EQ(sentMeanwhile, (QStringList{"SLV", "CLT1"}));
    EXPECT_FALSE(stepRanMeanwhile);
    const QStringList commands = Rig.Commands();
    EXPECT_EQ(commands.mid(0, 4), (QStringList{"SLV", "CLT1", "REE", "STC"})) << commands.join(' ').toStdString();
    EXPECT_TRUE(Rig.MemoHas("Test Result:  Pass"));
}

// A network dock restored while it was in use collects the records it kept
// once: the restart's own download stands for the step's.
TEST_F(DockMemoryFrame, NetworkRestoreOfADockInUseDownloadsItsMemoryOnce)
{
    ASSERT_TRUE(Rig.Start());
    ASSERT_TRUE(Rig.WaitIdle());
    Rig.Keep(StoredRecords(2));  // kept while the link was down
    Rig.Dock().ClearRecord();
    testing_support::Recorder().Clear();
    ASSERT_EQ(Rig.Frame->DockActive(), 1);
    Rig.Frame->ArmStep(dsNetworkRestore);
    ASSERT_TRUE(platform::PumpUntil([&] { return Rig.Frame->StepQueue().Empty() && Messages().size() >= 1; }, 10000));
    ASSERT_TRUE(Rig.WaitSettled());
    platform::PumpFor(50);
    // No database: the download fails once, with one box.
    EXPECT_EQ(Messages(), QStringList{"Database was NOT Found"});
    EXPECT_EQ(Rig.Commands().filter("STC").size(), 1) << Rig.Commands().join(' ').toStdString();
    EXPECT_EQ(Rig.Dock().StoredRecords.size(), 2u);
    EXPECT_EQ(Rig.Holding(), TDockHolding::Kept);
}

// The end of a live session's database task, by what the task stored.
TEST_F(DockMemoryFrame, LiveSessionClearsTheDocksCopyOnlyWhenItsTestWasStored)
{
    struct Case {
        const char* Name;
        bool Pass;
        bool DatabaseAnswer;
        int FailResults;
        bool Cleared;
    };
    const Case cases[] = {
        {"passed and stored", true, true, 0, true},
        {"failed test, results row stored", false, true, 0, true},
        {"instrument, calibration and sensor rows rolled back", true, false, 0, false},
        {"results row never posted", true, true, 11, false},
        {"failed test, results row never posted", false, true, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DockMemoryRig rig;
        ASSERT_TRUE(rig.Start());
        rig.Writers->DatabaseAnswer = c.DatabaseAnswer;
        rig.Writers->FailResults = c.FailResults;
        rig.Dock().ClearRecord();
        rig.Arrive(c.Pass ? sim::BumpPassScript() : sim::FailedBumpScript());
        ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
        EXPECT_EQ(rig.Holding(), c.Cleared ? TDockHolding::None : TDockHolding::Kept);
        ASSERT_TRUE(rig.WaitIdle());
        ASSERT_TRUE(platform::PumpUntil([&] { return !rig.Frame->tmr_ClearDockEeprom.isActive(); }, 10000));
        EXPECT_EQ(rig.Commands().contains("CLT1"), c.Cleared);
        EXPECT_EQ(rig.Dock().StoredRecords.size(), c.Cleared ? 0u : 1u);
        rig.Remove();

        // A later session that stores its test does not clear the memory
        // while it holds a test stored nowhere else.
        rig.Writers->DatabaseAnswer = true;
        rig.Writers->FailResults = 0;
        rig.Dock().ClearRecord();
        rig.Arrive(sim::BumpPassScript());
        ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
        ASSERT_TRUE(rig.WaitIdle());
        ASSERT_TRUE(platform::PumpUntil([&] { return !rig.Frame->tmr_ClearDockEeprom.isActive(); }, 10000));
        EXPECT_EQ(rig.Commands().contains("CLT1"), c.Cleared);
        EXPECT_EQ(rig.Dock().StoredRecords.size(), c.Cleared ? 0u : 2u);
    }
}

// The clearing tick looks again, right before "CLT" goes out, at what came
// while its slave mode command waited for the dock's answer: the next
// instrument's arrival (its own test will be in the memory) or the end of a
// test the dock recorded. Either withholds the clear.
TEST_F(DockMemoryFrame, TheClearingTickWithholdsItsClearForWhatCameDuringItsSlaveModeCommand)
{
    for (const bool arrival : {true, false}) {
        SCOPED_TRACE(arrival ? "an instrument arrives" : "a test ends");
        DockMemoryRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.WaitIdle());
        rig.Keep(StoredRecords(1));  // the session's test, stored
        rig.Dock().ClearRecord();
        sim::SimNorvaleDock* dock = &rig.Dock();
        rig.Session().WhenCommand("SLV", [&rig, dock, arrival] {
            if (arrival) {
                rig.Arrive(sim::BumpPassScript());
            } else {
                dock->AddStoredRecord(StoredRecords(2).back());
                dock->SendEvent('3', QByteArray(1, '\0'));
            }
        });
        rig.Memory()->DatabaseTaskEnded(true);
        if (arrival) {
            ASSERT_TRUE(rig.WaitReleased()) << rig.Memo().join('\n').toStdString();
            ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended"));
        }
        ASSERT_TRUE(platform::PumpUntil(
            [&] { return !rig.Frame->tmr_ClearDockEeprom.isActive() && !rig.Frame->DockConversationBusy(); }, 15000));
        const QStringList commands = rig.Commands();
        ASSERT_FALSE(commands.isEmpty());
        EXPECT_EQ(commands.first(), "SLV");
        // Nothing cleared the memory while the arrival or the test's end
        // was in it.
        EXPECT_NE(commands.value(1), "CLT1") << commands.join(' ').toStdString();
        if (!arrival) {
            EXPECT_FALSE(commands.contains("CLT1")) << commands.join(' ').toStdString();
            EXPECT_EQ(dock->StoredRecords.size(), 2u);
            EXPECT_EQ(rig.Holding(), TDockHolding::Kept);
        }
    }
}

// A corrupted memory (a count above what a dock can hold) is initialized,
// but not over a test the dock reported ended in the reply that stated the
// count: its words stay as they are and the memory stays counted as keeping
// a record, for the next download to read again. On a live frame and a
// listening visit.
TEST_F(DockMemoryFrame, ACorruptedMemoryIsNotInitializedOverATestThatEndedSinceItsCountWasRead)
{
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "listening");
        testing_support::Recorder().Clear();
        DockMemoryRig rig;
        if (live) {
            ASSERT_TRUE(rig.Start());
            ASSERT_TRUE(rig.WaitIdle());
        }
        rig.StateCount(1864);
        rig.Dock().ClearRecord();
        rig.Dock().MergeEvent = sim::SimNorvaleDock::EventFrame('3', QByteArray(1, '\0'));
        rig.Dock().ArmFault(sim::DockFault::MergeMessages, 1, "REE");
        if (live)
            rig.Frame->Seams().DockMemory->DockDownload(1);
        else
            rig.VisitAsListening(3);
        EXPECT_FALSE(rig.Commands().contains("WEE")) << rig.Commands().join(' ').toStdString();
        EXPECT_EQ(sim::dockimage::RecordCount(rig.Dock().ConfigImage), 1864);
        EXPECT_EQ(rig.Holding(), TDockHolding::Kept);
        if (!live) {
            EXPECT_TRUE(rig.Panel->Lines().contains("Dock Memory Corrupted!!!!"));
            EXPECT_FALSE(rig.Panel->Lines().contains("Dock Memory Initialized!!!!"));
        }
    }
}

}  // namespace
