// Two sessions in a row on a network dock and on a USB dock, against the
// simulated dock with its record memory and the real PostgreSQL server: the
// first test is cut short in several ways, or is already in the dock when
// the frame starts, and wherever that test ends up (stored by its own
// session, or by the download of the dock's records that a clear runs
// first, also when the database task refuses it), its rows exist at most
// once, and the dock's memory is empty once everything is stored.

#include "DownloadRig.h"

#include "dockframe/DockMemory.h"
#include "dockframe/ResultWriters.h"
#include "shell/DBConnection.h"
#include "shell/ShellDbFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTimer>

#include <mutex>

namespace frame_testing {
void PrintTo(DockKind Kind, std::ostream* Os) { *Os << (Kind == DockKind::Network ? "network dock" : "USB dock"); }
}  // namespace frame_testing

using namespace frame_testing;

namespace {

constexpr uint32_t FirstSerial = 4012345;
constexpr uint32_t SecondSerial = 4012295;
const QString FirstSerialText = QStringLiteral("004012345");
const QString SecondSerialText = QStringLiteral("004012295");

// The frame's own row writers, whose results row of one serial can be held
// on the worker until the test lets it go.
class GatedWriters : public TResultWritersSeam {
public:
    TDatabaseOutcome UpdateDatabase(const TSessionSnapshot& S, const QString& Code, const QString& Serial,
                                    const TMemoSink& Memo) override
    {
        return Writers.UpdateDatabase(S, Code, Serial, Memo);
    }
    bool UpdateResultsTable(const TSessionSnapshot& S, const QString& Serial, int Attempt,
                            const TMemoSink& Memo) override
    {
        if (Attempt == 0 && Serial == GatedSerial())
            Gate.Pass();
        return Writers.UpdateResultsTable(S, Serial, Attempt, Memo);
    }
    void Hold(const QString& Serial)
    {
        {
            std::lock_guard g(Lock);
            Gated = Serial;
        }
        Gate.SetOpen(false);
    }
    void Release() { Gate.SetOpen(true); }
    bool HeldThere() { return Gate.Arrivals() > 0; }

private:
    QString GatedSerial()
    {
        std::lock_guard g(Lock);
        return Gated;
    }

    TResultWriters Writers;
    std::mutex Lock;
    QString Gated;
    WorkerGate Gate;
};

class TwoSessions;

struct SessionRow {
    const char* Name;
    // Runs both sessions up to the end of the second one's database task.
    void (*Run)(TwoSessions&);
    // The first test's rows: results ("<result> <source>") and calibration
    // rows ("<source>"); the source is "live" (its own session) or "dock"
    // (the download of the dock's records).
    QStringList Results;
    QStringList Calibrations;
    bool SecondInstrument = true;
    // Runs before the frame starts (the dock's state at start-up).
    void (*BeforeStart)(TwoSessions&) = nullptr;
};

class TwoSessions : public ShellDbTest, public ::testing::WithParamInterface<std::tuple<DockKind, SessionRow>> {
public:
    using ShellDbTest::Db;

    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DatabaseVersion = 24;
        LongVersion = QStringLiteral("6.63.0.0");
        Rig.emplace(std::get<0>(GetParam()));
        auto writers = std::make_unique<GatedWriters>();
        Writers = writers.get();
        Rig->Frame->Seams().ResultWriters = std::move(writers);
        Rig->Writers = nullptr;
        auto t = std::make_unique<DownloadTemplate>();
        Template = t.get();
        Template->Download = 0;
        Rig->Frame->Seams().Templates = std::move(t);
        Rig->Options().QuilantDataLocation = Files.path() + QLatin1Char('/');
        sim::SimInstrumentLogs& logs = Rig->Instrument.Logs;
        logs.SetEvents({SimLogEvent(1), SimLogEvent(2)});
        logs.Sessions().clear();
        logs.AddSession(SimLogSession(1, 2));
        if (const auto before = std::get<1>(GetParam()).BeforeStart)
            before(*this);
        ASSERT_TRUE(Rig->Start());
    }
    void TearDown() override
    {
        if (Writers)
            Writers->Release();
        Rig.reset();
        ShellDbTest::TearDown();
    }

    TDockMemory& Memory() const { return static_cast<TDockMemory&>(*Rig->Frame->Seams().DockMemory); }
    std::string MemoText() const { return Rig->Memo().join('\n').toStdString(); }

    void SetSerial(uint32_t Serial)
    {
        for (int i = 0; i < 4; ++i)
            Rig->Instrument.UnitPage[22 + i] = char((Serial >> (8 * i)) & 0xFF);
    }
    // The instrument's requests of Command go to Answer (the original
    // handler as its argument) from now on.
    void Replace(const QByteArray& Command,
                 std::function<std::optional<QByteArray>(const sim::SimQuilant::Handler&, const QByteArray&)> Answer)
    {
        sim::SimQuilant::Handler original = Rig->Instrument.Command(Command);
        Rig->Instrument.SetCommand(
            Command, [original, Answer](const QByteArray& Request) { return Answer(original, Request); },
            Rig->Instrument.CommandLength(Command));
    }

    // The frame idle with no step, task, clear or download left.
    ::testing::AssertionResult Settled(int Ms = 20000)
    {
        const bool settled = platform::PumpUntil(
            [&] {
                const TfraDockInfo& f = *Rig->Frame;
                return f.DockIdle() == 1 && f.StepQueue().Empty() && !f.WorkerThread()->EnabledB() &&
                       !f.DockConversationBusy();
            },
            Ms);
        if (settled)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not settled:\n" << MemoText();
    }
    // The session's database task ended (its line, which the next arrival
    // clears, shows in the memo).
    ::testing::AssertionResult TaskEnded()
    {
        if (!Rig->WaitMemo(QStringLiteral("Database Update Task Ended"), 30000))
            return ::testing::AssertionFailure() << "no database task end:\n" << MemoText();
        return Settled();
    }
    // The second instrument docks: its test passes and is stored.
    ::testing::AssertionResult SecondSession()
    {
        SetSerial(SecondSerial);
        Rig->Arrive(sim::BumpPassScript());
        if (!Rig->WaitReleased(30000))
            return ::testing::AssertionFailure() << "second instrument not released:\n" << MemoText();
        return TaskEnded();
    }
    // The first session ended with its test kept in the dock, stored nowhere.
    void ExpectKept()
    {
        EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
        EXPECT_EQ(Rig->Dock().StoredRecords.size(), 1u);
        EXPECT_TRUE(Rig->Dock().ClearedValues.empty());
    }

    QStringList Column(const QString& Sql, const QVariantList& Values = {})
    {
        return Db->Column(Sql, Values);
    }
    QStringList ResultRows(const QString& Serial)
    {
        return Column("SELECT result || ' ' || CASE WHEN test_report LIKE 'NOTE: The following Test Record%' "
                      "THEN 'dock' ELSE 'live' END FROM results WHERE serial_number = ? ORDER BY 1",
                      {Serial});
    }
    QStringList CalibrationRows(const QString& Serial)
    {
        return Column("SELECT CASE WHEN userid LIKE '%Standalone%' THEN 'dock' ELSE 'live' END FROM quilant "
                      "WHERE serial_number = ? ORDER BY 1",
                      {Serial});
    }
    // Tests stored more than once.
    int Duplicates()
    {
        return Column("SELECT count(*) - count(DISTINCT (serial_number, date_time, model)) FROM results").value(0).toInt() +
               Column("SELECT count(*) - count(DISTINCT (serial_number, date_time)) FROM quilant").value(0).toInt() +
               Column("SELECT count(*) - count(DISTINCT (instr_serial_number, date_time)) FROM sensordata").value(0).toInt();
    }
    // The LCD lines the dock was sent.
    QStringList LcdLines()
    {
        QStringList out;
        for (const QByteArray& c : Rig->Dock().Commands())
            if (c.startsWith("LCD") && c.size() > 4)
                out << QString::fromLatin1(c.mid(4));
        return out;
    }

    std::optional<FrameRig> Rig;
    GatedWriters* Writers = nullptr;
    DownloadTemplate* Template = nullptr;
    QTemporaryDir Files;
    platform::ScopedDelay EventsTimer{logdelays::EventsProcessing, 20};
    platform::ScopedDelay SessionsTimer{logdelays::SessionProcessing, 20};
    platform::ScopedDelay RecordsTimer{logdelays::RecordsProcessing, 20};
    platform::ScopedDelay RecordsDoneTimer{logdelays::RecordsProcessed, 20};
};

// (1) "GTR" refused three times: the session fails, its test stays in the
// dock and the download after the next instrument stores it.
void RecordNeverRead(TwoSessions& T)
{
    T.Rig->Session().ArmFault(sim::SessionFault::RefuseTestRecord, 3);
    // The test ends two minutes before the session files its row (the
    // session set the dock's clock when the instrument connected).
    T.Rig->Session().WhenCommand("TST", [&T] { T.Rig->Dock().ClockOffsetSecs = -120; });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemo("FAULT: Dock Test Results could NOT be read!")) << T.MemoText();
    ASSERT_TRUE(T.Rig->WaitReleased());
    ASSERT_TRUE(T.TaskEnded());
    T.ExpectKept();
    T.Rig->Remove();
    ASSERT_TRUE(T.SecondSession());
}

// (2) The instrument is taken out right as the dock reports the test's end.
void RemovedAtTheEnd(TwoSessions& T)
{
    auto removal = std::make_shared<QMetaObject::Connection>();
    *removal = QObject::connect(&T.Rig->Session(), &sim::SimDockSession::TestEnded, T.Rig->Frame.get(), [&T, removal] {
        QObject::disconnect(*removal);
        T.Rig->Session().RemoveInstrument();
    });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemoStarting("Device Removed at")) << T.MemoText();
    ASSERT_TRUE(T.Settled());
    T.ExpectKept();
    ASSERT_TRUE(T.SecondSession());
}

// (3) The instrument is taken out while the record is read.
void RemovedDuringTheRead(TwoSessions& T)
{
    T.Rig->Session().WhenCommand("GTR", [&T] { T.Rig->Session().RemoveInstrument(); });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemoStarting("Device Removed at")) << T.MemoText();
    ASSERT_TRUE(T.Settled());
    T.ExpectKept();
    ASSERT_TRUE(T.SecondSession());
}

// (4) The link drops during the event download; the same instrument is put
// back and its session goes on to store the test.
void LinkDropDuringTheEventsSameInstrumentBack(TwoSessions& T)
{
    T.Template->Download = 1;
    auto dropped = std::make_shared<bool>(false);
    T.Replace("DED", [&T, dropped](const sim::SimQuilant::Handler& Original, const QByteArray& Request) {
        if (*dropped)
            return Original(Request);
        *dropped = true;
        QTimer::singleShot(0, T.Rig->Frame.get(), [&T] { T.Rig->Session().BreakLink(); });
        return std::optional<QByteArray>();
    });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemo("Testing Aborted - Infrared Connection Broken!!!")) << T.MemoText();
    ASSERT_TRUE(platform::PumpUntil([&] { return T.LcdLines().contains("  And Replace   "); }, 5000))
        << T.LcdLines().join('|').toStdString();
    EXPECT_TRUE(T.LcdLines().contains("  Remove Instr  "));
    T.ExpectKept();
    T.Rig->Remove();
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemo("Memory Download Interrupted.  Restarting ...")) << T.MemoText();
    ASSERT_TRUE(T.Rig->WaitReleased(30000)) << T.MemoText();
    ASSERT_TRUE(T.TaskEnded());
}

// (5) The link drops after the record was read (at the page read that
// follows it); a different instrument comes next.
void LinkDropAfterTheRead(TwoSessions& T)
{
    auto read = std::make_shared<bool>(false);
    T.Rig->Session().WhenCommand("GTR", [read] { *read = true; });
    T.Replace("RAE", [&T, read](const sim::SimQuilant::Handler& Original, const QByteArray& Request) {
        if (!*read)
            return Original(Request);
        *read = false;
        QTimer::singleShot(0, T.Rig->Frame.get(), [&T] { T.Rig->Session().BreakLink(); });
        return std::optional<QByteArray>();
    });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitMemo("Testing Aborted - Infrared Connection Broken!!!")) << T.MemoText();
    ASSERT_TRUE(T.Rig->MemoHas("Test Result:  Pass"));
    T.Rig->Remove();
    ASSERT_TRUE(T.Settled());
    T.ExpectKept();
    ASSERT_TRUE(T.SecondSession());
}

// (6) The results row of the first test is refused after the next
// instrument arrived: its other rows are stored, the dock keeps the test, and
// the download adds the missing results row.
void ResultsRefusedAfterTheNextArrival(TwoSessions& T)
{
    ASSERT_TRUE(T.Db->Exec("CREATE FUNCTION refuse_first() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
                           "NEW.serial_number = '004012345' THEN RAISE EXCEPTION 'row refused'; END IF; RETURN NEW; "
                           "END $$"))
        << T.Db->Error().toStdString();
    ASSERT_TRUE(T.Db->Exec("CREATE TRIGGER refuse_first BEFORE INSERT ON results FOR EACH ROW EXECUTE FUNCTION "
                           "refuse_first()"));
    T.Writers->Hold(FirstSerialText);
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return T.Writers->HeldThere(); }, 30000)) << T.MemoText();
    const uint64_t arrivals = T.Rig->Frame->StepQueue().Arrivals();
    T.Rig->Session().RemoveInstrument();
    T.SetSerial(SecondSerial);
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return T.Rig->Frame->StepQueue().Arrivals() > arrivals; }, 10000));
    T.Writers->Release();
    // The failure is shown although another session runs now.
    ASSERT_TRUE(T.Rig->WaitMemo("FAILED to Update Results Table... (Serial #: 004012345)", 30000)) << T.MemoText();
    EXPECT_TRUE(T.Rig->Lamp("ledQNFaulted")->LedisOn());
    // The test stays counted in the dock.
    EXPECT_EQ(T.Rig->Holding(), TDockHolding::Kept);
    ASSERT_TRUE(T.Db->Exec("DROP TRIGGER refuse_first ON results"));
    ASSERT_TRUE(T.Rig->WaitReleased(30000)) << T.MemoText();
    ASSERT_TRUE(T.TaskEnded());
}

// (7) The dock reports the next instrument in range right as the first
// test ends, without the removal of the first one.
void NextArrivalWithoutARemovalAtTheTestsEnd(TwoSessions& T)
{
    auto next = std::make_shared<QMetaObject::Connection>();
    *next = QObject::connect(&T.Rig->Session(), &sim::SimDockSession::TestEnded, T.Rig->Frame.get(), [&T, next] {
        QObject::disconnect(*next);
        T.SetSerial(SecondSerial);
        T.Rig->Session().ArriveInstrument();
    });
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitReleased(30000)) << T.MemoText();
    ASSERT_TRUE(T.TaskEnded());
    ASSERT_EQ(T.Rig->Session().Arrivals(), 2);
}

// (8) The program ended abruptly after the dock kept a test (as a power cut
// would): at the next start the dock holds that record and refuses the
// download's configuration read once. Nothing is known of its memory: the
// next session's clear waits until a download has stored that record.
void KeptAtStartUp(TwoSessions& T)
{
    sim::SimTestRecord first;
    first.SerialNumber = FirstSerial;
    first.DateTime = sim::PackDockTime(2024, 1, 15, 10, 0, 0);
    first.GasValue = 1000;
    first.OldSpan = 1000;
    first.PossibleSpan = 2500;
    first.BumpResponse = 980;
    first.PassFail = 0xFC;
    T.Rig->Dock().SetStoredRecords({first.Wire()});
    // The start-up's own read comes before the dock's clock is set; the
    // download's read follows it.
    T.Rig->Session().WhenCommand("STC", [&T] { T.Rig->Dock().ArmFault(sim::DockFault::Nak, 1, "REE"); });
}
void SessionAfterADownloadRefusedAtStartUp(TwoSessions& T)
{
    ASSERT_EQ(T.Rig->Dock().FaultsApplied(sim::DockFault::Nak), 1);
    EXPECT_EQ(T.Rig->Holding(), TDockHolding::Unknown);
    ASSERT_EQ(T.Rig->Dock().StoredRecords.size(), 1u);
    // What the database holds of the first test when the dock is told to clear.
    auto atClear = std::make_shared<QStringList>(QStringList{"no clear"});
    T.Rig->Session().WhenCommand("CLT", [&T, atClear] { *atClear = T.ResultRows(FirstSerialText); });
    ASSERT_TRUE(T.SecondSession());
    ASSERT_TRUE(T.Settled());
    EXPECT_EQ(*atClear, QStringList{"PASS dock"});
}

// (9) The first instrument's sensor code has no gas name: the database task
// refuses its record, and the operator is told that the dock keeps it. The
// next session's clear downloads the dock's records first, which stores it
// (under the name "Unkno") once; no file says it is stored nowhere.
void UnknownSensorCode(TwoSessions& T)
{
    const char sensor = T.Rig->Instrument.UnitPage[34];
    T.Rig->Instrument.UnitPage[34] = char(99);
    T.Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(T.Rig->WaitReleased(30000)) << T.MemoText();
    ASSERT_TRUE(T.TaskEnded());
    EXPECT_TRUE(T.Rig->MemoHas("Unknown sensor type...")) << T.MemoText();
    EXPECT_TRUE(T.Rig->MemoHas("FAULT: Test Record of Serial #: 004012345 NOT Stored - Kept in the Dock"))
        << T.MemoText();
    for (TLed* lamp : {T.Rig->Lamp("ledQNFaulted"), T.Rig->Status.ledQNFaulted()}) {
        EXPECT_TRUE(lamp->LedisOn());
        EXPECT_EQ(lamp->Hint(), "Test Record NOT Stored (Serial #: 004012345)");
    }
    T.ExpectKept();
    T.Rig->Remove();
    T.Rig->Instrument.UnitPage[34] = sensor;
    ASSERT_TRUE(T.SecondSession());
    // Stored by the download; no file says otherwise.
    EXPECT_EQ(T.Column("SELECT sensor_name FROM sensordata WHERE instr_serial_number = ?", {FirstSerialText}),
              QStringList{"Unkno"});
    EXPECT_TRUE(QDir(T.Files.path()).entryList({"UnstoredTestRecord_*"}).isEmpty());
}

void PrintTo(const SessionRow& Row, std::ostream* Os) { *Os << Row.Name; }

const SessionRow Rows[] = {
    {"GtrRefusedThreeTimes", RecordNeverRead, {"FAIL live", "PASS dock"}, {"dock"}},
    {"RemovedAtTheTestsEnd", RemovedAtTheEnd, {"PASS dock"}, {"dock"}},
    {"RemovedDuringTheRecordRead", RemovedDuringTheRead, {"PASS dock"}, {"dock"}},
    {"LinkDropDuringTheEventsSameInstrumentBack", LinkDropDuringTheEventsSameInstrumentBack, {"PASS live"}, {"live"},
     false},
    {"LinkDropAfterTheRecordReadThenAnother", LinkDropAfterTheRead, {"PASS dock"}, {"dock"}},
    {"ResultsRefusedAfterTheNextArrival", ResultsRefusedAfterTheNextArrival, {"PASS dock"}, {"live"}},
    {"NextArrivalWithoutARemovalAtTheTestsEnd", NextArrivalWithoutARemovalAtTheTestsEnd, {"PASS dock"}, {"dock"}},
    {"DownloadRefusedAtStartUpThenASession", SessionAfterADownloadRefusedAtStartUp, {"PASS dock"}, {"dock"}, true,
     KeptAtStartUp},
    {"UnknownSensorCodeThenAnotherInstrument", UnknownSensorCode, {"PASS dock"}, {"dock"}},
};

TEST_P(TwoSessions, TheFirstTestIsStoredOnceAndTheDocksMemoryEmptied)
{
    const SessionRow& row = std::get<1>(GetParam());
    row.Run(*this);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Settled());

    EXPECT_EQ(ResultRows(FirstSerialText), row.Results);
    EXPECT_EQ(CalibrationRows(FirstSerialText), row.Calibrations);
    if (row.SecondInstrument) {
        EXPECT_EQ(ResultRows(SecondSerialText), QStringList{"PASS live"});
        EXPECT_EQ(CalibrationRows(SecondSerialText), QStringList{"live"});
    }
    EXPECT_EQ(Duplicates(), 0);
    // Everything is stored: the dock's memory is empty and nothing guards it.
    EXPECT_TRUE(Rig->Dock().StoredRecords.empty()) << Rig->Dock().StoredRecords.size();
    EXPECT_EQ(Rig->Holding(), TDockHolding::None);
}

INSTANTIATE_TEST_SUITE_P(Docks, TwoSessions,
                         ::testing::Combine(::testing::Values(DockKind::Network, DockKind::Usb),
                                            ::testing::ValuesIn(Rows)),
                         [](const ::testing::TestParamInfo<TwoSessions::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param) == DockKind::Network ? "Network" : "Usb") +
                                    std::get<1>(Info.param).Name;
                         });

}  // namespace
