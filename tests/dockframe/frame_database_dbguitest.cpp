// Whole sessions of a dock frame with its own template and row writers
// against the simulated dock and instrument and the real PostgreSQL server:
// the template reaches the instrument's page, the session's rows are stored,
// and the sessions' database tasks share the worker's one connection; a link
// that goes silent fails the task within the reply time-out and keeps the
// test in the dock; a commit whose reply comes too late stores each row
// once; a full server's refusal reaches the memo with its reason.

#include "FrameRig.h"

#include "dockframe/ResultWriters.h"
#include "dockframe/TemplateApplier.h"
#include "shell/DBChecks.h"
#include "shell/DBConnection.h"
#include "shell/ChildProgram.h"
#include "shell/ShellDbFixture.h"
#include "support/SilentLinkProxy.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace frame_testing;

namespace {

class FrameDatabase : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DatabaseVersion = 24;
        Rig.emplace();
        // The frame's own seams, not the rig's recorder.
        Rig->Frame->Seams().ResultWriters = std::make_unique<TResultWriters>();
        Rig->Frame->Seams().Templates = std::make_unique<TTemplateApplier>(Rig->Frame.get());
        ASSERT_TRUE(Db->Exec("INSERT INTO templates (templateid, templatename, coceilingalarm, downloaddata) "
                             "VALUES (3, 'Shop', 1500, false)"));
        ASSERT_TRUE(Db->Exec("INSERT INTO instrdetails (instrument_type, instrnumber, defaulttemplate) "
                             "VALUES ('QN', 9, 3)"));
        ASSERT_TRUE(Rig->Start());
    }
    void TearDown() override
    {
        Proxy.reset();  // first: it releases a task that waits on a silent link
        Rig.reset();
        ShellDbTest::TearDown();
    }
    qint64 Count(const QString& Table) { return Db->RowCount(Table); }
    uint16_t SensorWord(int Offset)
    {
        const QByteArray& p = Rig->Instrument.SensorPage;
        return uint16_t(uint8_t(p[Offset]) | (uint8_t(p[Offset + 1]) << 8));
    }

    // The tasks reach the server through a relay whose links can go silent;
    // the connect time-out is shortened.
    testing_support::SilentLinkProxy& ThroughRelay()
    {
        EXPECT_TRUE(RouteThroughRelay(Proxy, Db->Server()));
        ShortConnect.emplace(DBConnectTimeout, 1000);
        return *Proxy;
    }

    std::optional<FrameRig> Rig;
    std::optional<testing_support::SilentLinkProxy> Proxy;
    std::optional<platform::ScopedDelay> ShortConnect;
};

TEST_F(FrameDatabase, TemplateReachesTheInstrumentAndTheRowsAreStored)
{
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 20000)) << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig->WaitIdle());
    const QStringList memo = Rig->Memo();
    EXPECT_TRUE(memo.contains("Applying Template [Shop]...")) << memo.join('\n').toStdString();
    EXPECT_TRUE(memo.contains("CO DANGER Alarm changed from 200.0 ppm to 150.0 ppm"));
    EXPECT_TRUE(memo.contains("Template [Shop] Applied..."));
    EXPECT_TRUE(memo.contains("Database Updated..."));
    EXPECT_FALSE(memo.contains("Database Update FAILED!!!"));
    EXPECT_EQ(Rig->Widget<QLineEdit>("edtTemplate")->text(), "Shop");
    // The page written back carries the template's danger alarm.
    EXPECT_EQ(SensorWord(4), 1500);

    EXPECT_EQ(Count("instrument_information"), 1);
    EXPECT_EQ(Db->Scalar("SELECT templatename FROM instrument_information"), "Shop");
    EXPECT_EQ(Count("quilant"), 1);
    EXPECT_EQ(Db->Scalar("SELECT templatename FROM quilant"), "Shop");
    EXPECT_EQ(Db->Scalar("SELECT templateid FROM sensordata"), 3);
    EXPECT_EQ(Db->Scalar("SELECT result FROM results"), "PASS");
    const QString report = Db->Scalar("SELECT test_report FROM results").toString();
    EXPECT_TRUE(report.contains("Test Result:  Pass")) << report.toStdString();
    // The stored test time is the dock's wall-clock time of the record.
    const QDateTime tested = Rig->Frame->NorvaleDock1()->TestRecordDateTime();
    EXPECT_EQ(Db->Scalar("SELECT date_time::text FROM quilant"), tested.toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(Rig->Lamp("ledQNFaulted")->LedisOn());
}

// The stored report is the process memo's whole text as it stood when the
// results row was written, the database task's own lines included, with
// CR LF line ends.
TEST_F(FrameDatabase, TheReportIsTheMemoWhenTheResultsRowIsWritten)
{
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 20000)) << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig->WaitIdle());
    const QStringList memo = Rig->Memo();
    const qsizetype adding = memo.indexOf("Adding Results Record...");
    ASSERT_GE(adding, 0) << memo.join('\n').toStdString();
    const QString report = Db->Scalar("SELECT test_report FROM results").toString();
    EXPECT_EQ(report, memo.mid(0, adding + 1).join("\r\n"));
    for (const char* line : {"Database Update Task Started...", "Updating Database...", "New Instrument Added...",
                             "Test Result:  Pass"})
        EXPECT_TRUE(report.contains(QStringLiteral("\r\n") + QLatin1String(line) + QStringLiteral("\r\n"))) << line;
    EXPECT_FALSE(report.contains(QRegularExpression("[^\r]\n"))) << "a line end without CR";
}

TEST_F(FrameDatabase, RowsRefusedByTheDatabaseLightTheFaultLamp)
{
    ASSERT_TRUE(Db->Exec("ALTER TABLE sensordata ADD CONSTRAINT refuse_all CHECK (sensor_name = 'none')"));
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 20000)) << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig->WaitIdle());
    EXPECT_TRUE(Rig->MemoHas("Database Update FAILED!!!"));
    EXPECT_EQ(Count("quilant"), 0);
    EXPECT_EQ(Count("results"), 1);
    EXPECT_TRUE(Rig->Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Rig->Lamp("ledQNFaulted")->Hint(), "Database Update FAILED!!!");
}

// The database tasks of the sessions (template, rows, results) share the
// one connection that the frame's worker keeps, session after session.
TEST_F(FrameDatabase, SessionsShareTheWorkersConnection)
{
    auto session = [&] {
        Rig->Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 20000)) << Rig->Memo().join('\n').toStdString();
        ASSERT_TRUE(Rig->WaitIdle());
        EXPECT_TRUE(Rig->MemoHas("Template [Shop] Applied..."));
        EXPECT_TRUE(Rig->MemoHas("Database Updated..."));
        Rig->Remove();
    };
    const long long before = TDBConnection::OpenedCount();
    session();
    if (HasFatalFailure())
        return;
    // The template task, the rows and the results row: one connection.
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 1);
    session();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 1);
}

// The worker's connection goes silent between two sessions (a firewall or
// NAT dropped the idle link's state; its socket stays open): the next
// session's tasks get a fresh connection and store its rows once.
TEST_F(FrameDatabase, AConnectionWhoseLinkWentSilentIsReplacedForTheNextSession)
{
    testing_support::SilentLinkProxy& proxy = ThroughRelay();
    auto session = [&] {
        Rig->Arrive(sim::BumpPassScript());
        ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 30000)) << Rig->Memo().join('\n').toStdString();
        ASSERT_TRUE(Rig->WaitIdle());
        EXPECT_TRUE(Rig->MemoHas("Template [Shop] Applied...")) << Rig->Memo().join('\n').toStdString();
        EXPECT_TRUE(Rig->MemoHas("Database Updated..."));
        Rig->Remove();
    };
    session();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(proxy.Accepted(), 1);
    proxy.SilenceOpenLinks();
    session();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(proxy.Accepted(), 2);
    EXPECT_EQ(Count("results"), 2);
    EXPECT_EQ(Count("quilant"), 2);
    EXPECT_EQ(Count("instrument_information"), 1);
}

// The worker's connection passes its check and goes silent at the database
// task's first write ("BEGIN"; the relay swallows it and everything after
// it): the link is given up, the task fails and the operator sees why, and
// the test stays in the dock, counted, so nothing clears it. The next
// instrument's session is not held up: its template is applied and its rows
// stored on a fresh connection, and its clear downloads the dock's memory
// first, which stores the first test.
TEST_F(FrameDatabase, ALinkThatGoesSilentDuringTheDatabaseTaskFailsItAndTheTestStaysInTheDock)
{
    testing_support::SilentLinkProxy& proxy = ThroughRelay();
    platform::ScopedDelay shortReply(DBReplyTimeout, 1000);
    proxy.SilenceWhenClientSends("BEGIN");

    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 60000)) << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig->WaitIdle());
    EXPECT_EQ(proxy.SilencedAtPattern(), 1);
    const QStringList memo = Rig->Memo();
    EXPECT_TRUE(memo.contains("Template [Shop] Applied...")) << memo.join('\n').toStdString();
    EXPECT_TRUE(memo.contains("Database Update FAILED!!!"));
    EXPECT_TRUE(memo.contains(
        "Database Error: The database server did not answer within 1 s; the connection was given up."));
    EXPECT_TRUE(Rig->Lamp("ledQNFaulted")->LedisOn());
    EXPECT_EQ(Count("quilant"), 0);
    EXPECT_EQ(Count("sensordata"), 0);
    EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
    EXPECT_FALSE(Rig->Frame->DockHoldings().MayClear());
    EXPECT_EQ(Rig->Dock().StoredRecords.size(), 1u);
    EXPECT_TRUE(Rig->Dock().ClearedValues.empty());

    // Another instrument (serial 4012295), whose page does not hold the
    // template's alarm yet.
    Rig->Remove();
    Rig->Instrument.UnitPage[22] = char(0x07);
    Rig->Instrument.SensorPage[4] = char(0xD0);
    Rig->Instrument.SensorPage[5] = char(0x07);
    ASSERT_NE(SensorWord(4), 1500);
    Rig->Arrive(sim::BumpPassScript());
    ASSERT_TRUE(platform::PumpUntil([&] { return SensorWord(4) == 1500; }, 30000))
        << "the next instrument's template was not applied\n" << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return Rig->Holding() == TDockHolding::None && Rig->Dock().StoredRecords.empty(); }, 60000))
        << Rig->Memo().join('\n').toStdString();
    ASSERT_TRUE(Rig->WaitIdle());
    EXPECT_EQ(Db->Column("SELECT serial_number FROM quilant ORDER BY 1"), (QStringList{"004012295", "004012345"}));
    EXPECT_EQ(Db->Column("SELECT serial_number FROM results ORDER BY 1"), (QStringList{"004012295", "004012345"}));
    EXPECT_EQ(proxy.SilencedAtPattern(), 1);
}

// A lock the test holds on a connection of its own (on this thread), which
// the trigger held_commit() waits for: the commit of a row that fires it
// waits until the test lets go. The connection also looks at who waits for
// advisory locks in the test's database.
class HeldCommits {
public:
    explicit HeldCommits(const testing_support::PgServer& Server)
    {
        Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
        Db.setHostName(Server.Host);
        Db.setPort(Server.Port);
        Db.setUserName(Server.User);
        Db.setPassword(Server.Password);
        Db.setDatabaseName(Server.Database);
        Opened = Db.open();
    }
    ~HeldCommits()
    {
        Db.close();
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase(Name);
    }
    // The trigger function (the trigger itself goes on a table of the test's choice).
    static constexpr const char* Function =
        "CREATE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql AS $$ "
        "BEGIN PERFORM pg_advisory_xact_lock(7001); RETURN NULL; END $$";
    bool Hold() { return Opened && Run("SELECT pg_advisory_lock(7001)"); }
    bool Release() { return Run("SELECT pg_advisory_unlock(7001)"); }
    // Server processes that wait for an advisory lock in the test's database.
    int Waiting()
    {
        QSqlQuery q(Db);
        return q.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted "
                                     "AND database = (SELECT oid FROM pg_database WHERE datname = current_database())")) &&
                       q.next()
                   ? q.value(0).toInt()
                   : -1;
    }

private:
    bool Run(const char* Sql)
    {
        QSqlQuery q(Db);
        return q.exec(QString::fromLatin1(Sql));
    }
    const QString Name = QStringLiteral("held-commits");
    QSqlDatabase Db;
    bool Opened = false;
};

// A commit outlives the reply limit: a deferred trigger holds it until two
// server processes wait (it and the next try), so the link is given up while
// the server still runs the commit, which then takes effect. The tries after
// it find what it stored: one results row per test, passed or failed, and
// the task reports the row stored only when it is there. A late commit of
// the calibration and sensor rows fails the update and leaves the test in the
// dock, whose download then finds those rows: one of each.
TEST_F(FrameDatabase, ACommitWhoseReplyComesLateStoresEachRowOnce)
{
    struct Case {
        const char* Name;
        sim::SimTestScript Script;
        const char* HeldTable;  // the table whose insert holds the commit
        const char* Result;
    };
    const Case cases[] = {
        {"passed test, late results commit", sim::BumpPassScript(), "results", "PASS"},
        {"failed test, late results commit", sim::FailedBumpScript(), "results", "FAIL"},
        {"passed test, late commit of its other rows", sim::BumpPassScript(), "quilant", "PASS"},
    };
    platform::ScopedDelay shortReply(DBReplyTimeout, 2000);
    HeldCommits held(Db->Server());
    ASSERT_TRUE(Db->Exec(HeldCommits::Function)) << Db->Error().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* table : {"results", "sensordata", "quilant", "instrument_information"})
            ASSERT_TRUE(Db->Exec("DELETE FROM " + testing_support::QuotedTable(QLatin1String(table))));
        ASSERT_TRUE(Db->Exec(QStringLiteral("CREATE CONSTRAINT TRIGGER held_commit AFTER INSERT ON ") +
                             testing_support::QuotedTable(QLatin1String(c.HeldTable)) +
                             QStringLiteral(" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_commit()")))
            << Db->Error().toStdString();
        ASSERT_TRUE(held.Hold());
        // (The arrival clears the memo too; the wait below must not see the
        // last case's lines meanwhile.)
        Rig->Widget<QPlainTextEdit>("memInProcess")->clear();
        Rig->Arrive(c.Script);
        EXPECT_TRUE(testing_support::PollUntil(
            [&] { return held.Waiting() >= 2 || Rig->MemoHas("Database Update Task Ended"); }, 60000));
        ASSERT_TRUE(held.Release());
        ASSERT_TRUE(Rig->WaitMemo("Database Update Task Ended", 60000)) << Rig->Memo().join('\n').toStdString();
        ASSERT_TRUE(Rig->WaitIdle());
        const QStringList memo = Rig->Memo();
        const bool resultsLate = QLatin1String(c.HeldTable) == QLatin1String("results");
        // The late commit's try failed; a later one stored the row.
        EXPECT_TRUE(memo.contains(resultsLate ? "FAILED to Update Results Table..." : "Database Update FAILED!!!"))
            << memo.join('\n').toStdString();
        EXPECT_EQ(memo.filter("Database Updated...").size(), 1);
        EXPECT_EQ(Rig->Frame->State().ResultsWritten, 1);
        EXPECT_EQ(Db->Column("SELECT result FROM results"), QStringList{c.Result});
        EXPECT_EQ(Count("instrument_information"), 1);
        if (resultsLate) {
            // Stored: the dock's copy is cleared.
            EXPECT_TRUE(platform::PumpUntil(
                [&] { return Rig->Holding() == TDockHolding::None && Rig->Dock().StoredRecords.empty(); }, 20000));
        } else {
            EXPECT_EQ(Rig->Holding(), TDockHolding::Kept);
            EXPECT_EQ(Rig->Dock().StoredRecords.size(), 1u);
            EXPECT_TRUE(Rig->Frame->Seams().DockMemory->DockDownload(1));
            EXPECT_TRUE(Rig->Dock().StoredRecords.empty());
            EXPECT_EQ(Count("results"), 1);
        }
        EXPECT_EQ(Count("quilant"), std::string(c.Result) == "PASS" ? 1 : 0);
        EXPECT_EQ(Count("sensordata"), std::string(c.Result) == "PASS" ? 1 : 0);
        Rig->Remove();
        ASSERT_TRUE(Db->Exec(QStringLiteral("DROP TRIGGER held_commit ON ") +
                             testing_support::QuotedTable(QLatin1String(c.HeldTable))));
    }
}

// Connections of other clients that take every slot of a server: opened
// until the server refuses one, whose reason Refusal keeps.
struct TakenSlots {
    explicit TakenSlots(const testing_support::PgServer& Server)
    {
        for (int k = 0; k < 20 && Refusal.isEmpty(); ++k) {
            Names << QStringLiteral("taken-slot-%1").arg(k);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Names.back());
            db.setHostName(Server.Host);
            db.setPort(Server.Port);
            db.setUserName(Server.User);
            db.setPassword(Server.Password);
            db.setDatabaseName(Server.Database);
            if (!db.open())
                Refusal = db.lastError().text();
        }
    }
    ~TakenSlots()
    {
        for (const QString& name : Names) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }
    QStringList Names;
    QString Refusal;
};

// The shell's database state of a test, restored at its end.
struct DatabaseStateKept {
    ~DatabaseStateKept()
    {
        DBSettings = TDBSettings{};
        SQLServerAvailable = false;
        DatabaseVersion = 0;
    }
};

// A server whose every connection slot others have taken refuses the
// worker's connection ("too many clients already"): the session runs and
// releases its instrument, its tasks fail, and the memo says why right
// after the lines that say what failed. So does the program's own check of
// the connection.
TEST(FrameDatabaseFullServer, TheServersReasonIsShown)
{
    testing_support::ScopedPgServer server(4);
    if (!server.Ready()) {
        if (testing_support::RunningUnderCI())
            FAIL() << server.Error().toStdString();
        GTEST_SKIP() << server.Error().toStdString();
    }
    DatabaseStateKept kept;
    DBSettings = DBSettingsOf(server.Server());
    SQLServerAvailable = true;
    DatabaseVersion = 24;
    FrameRig rig;
    rig.Frame->Seams().ResultWriters = std::make_unique<TResultWriters>();
    rig.Frame->Seams().Templates = std::make_unique<TTemplateApplier>(rig.Frame.get());
    ASSERT_TRUE(rig.Start());

    TakenSlots taken(server.Server());
    ASSERT_TRUE(taken.Refusal.contains("too many clients already")) << taken.Refusal.toStdString();

    rig.Arrive(sim::BumpPassScript());
    ASSERT_TRUE(rig.WaitMemo("Database Update Task Ended", 30000)) << rig.Memo().join('\n').toStdString();
    ASSERT_TRUE(rig.WaitReleased());
    const QStringList memo = rig.Memo();
    auto reasonFollows = [&](const QString& Line) {
        const QString next = memo.value(memo.indexOf(Line) + 1);
        return memo.contains(Line) && next.startsWith("Database Error: ") && next.contains("too many clients already");
    };
    EXPECT_TRUE(reasonFollows("Template NOT Applied - Database Error, the instrument's settings are unchanged..."))
        << memo.join('\n').toStdString();
    EXPECT_TRUE(reasonFollows("Database Connection Failed...")) << memo.join('\n').toStdString();
    EXPECT_TRUE(rig.Lamp("ledQNFaulted")->LedisOn());

    testing_support::Recorder().Clear();
    EXPECT_FALSE(CheckDBConnection(true));
    const QStringList messages = testing_support::Recorder().Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("too many clients already")) << messages[0].toStdString();
}

}  // namespace
