/*
 * Supplies PostgreSQL servers and throwaway databases to tests. A server is named either by the
 * DOCKHOST_PG_* variables or by the "export NAME=value" lines that scripts/pg.sh prints when
 * ScopedPgServer starts its own server in a temporary folder, which it stops again on destruction.
 * ScopedPgDatabase creates a uniquely named database through the maintenance database, loads
 * db/schema.sql into it, and drops it at its end. Each of its Exec, Scalar and Column calls opens
 * a fresh connection through RunOnServer. SideTransaction keeps a transaction open on a worker
 * thread until another session waits on its locks or a time limit passes, and reports its progress
 * to the test thread through Stage. PgTest skips its tests when no database can be made, and fails
 * them under CI.
 */
#include "support/PgTestDatabase.h"
#include "support/SqlScript.h"

#include "platform/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <functional>

namespace testing_support {

namespace {

// Statements without values run as they are (a server-side prepare takes
// only queries and data changes, no DDL).
bool RunStatement(QSqlQuery& Query, const QString& Sql, const QVariantList& Values)
{
    // Only statements that have values take the prepared path.
    if (Values.isEmpty())
        return Query.exec(Sql);
    Query.prepare(Sql);
    for (const QVariant& v : Values)
        Query.addBindValue(v);
    return Query.exec();
}

QString UniqueName()
{
    static std::atomic<int> counter{0};
    // Pid, counter and random number together give names such as "dh_test_4242_3_517006": only
    // letters, digits and underscores, so the name can be used unquoted in CREATE DATABASE.
    return QStringLiteral("dh_test_%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(++counter)
        .arg(QRandomGenerator::global()->bounded(1000000));
}

}  // namespace

namespace {

// The server that the values of DOCKHOST_PG_HOST, _PORT, _USER, _PASSWORD
// and _DATABASE name (Value gives each by its full name).
std::optional<PgServer> PgServerFrom(const std::function<QString(const char*)>& Value)
{
    PgServer s;
    s.Host = Value("DOCKHOST_PG_HOST");
    bool ok = false;
    // The port must parse as an integer; an empty or non-numeric value yields no server, while an
    // empty password is accepted.
    s.Port = Value("DOCKHOST_PG_PORT").toInt(&ok);
    s.User = Value("DOCKHOST_PG_USER");
    s.Password = Value("DOCKHOST_PG_PASSWORD");
    s.Database = Value("DOCKHOST_PG_DATABASE");
    if (s.Host.isEmpty() || !ok || s.User.isEmpty() || s.Database.isEmpty())
        return std::nullopt;
    return s;
}

}  // namespace

std::optional<PgServer> PgServerFromEnvironment()
{
    return PgServerFrom([](const char* Name) { return qEnvironmentVariable(Name); });
}

std::optional<PgServer> PgServerFromScriptOutput(const QString& Out)
{
    QMap<QString, QString> values;
    for (const QString& line : Out.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        // "export DOCKHOST_PG_PORT=5433" stores "5433" under "DOCKHOST_PG_PORT". eq > 7 requires a
        // non-empty name, values are kept verbatim, and a repeated name keeps its last value.
        if (text.startsWith(QStringLiteral("export ")) && eq > 7)
            values.insert(text.mid(7, eq - 7), text.mid(eq + 1));
    }
    return PgServerFrom([&values](const char* Name) { return values.value(QString::fromLatin1(Name)); });
}

bool RunningUnderCI() { return !qEnvironmentVariable("CI").isEmpty(); }

bool RunOnServer(const PgServer& Server, const QString& Database, const std::function<bool(QSqlDatabase&)>& Work,
                 QString* Problem)
{
    static std::atomic<int> counter{0};
    // Each call gets a connection name of its own, so calls from several threads never share a
    // connection.
    const QString name = QStringLiteral("pgtest-%1").arg(++counter);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(Server.Host);
        db.setPort(Server.Port);
        db.setUserName(Server.User);
        db.setPassword(Server.Password);
        db.setDatabaseName(Database);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
        if (!db.open()) {
            if (Problem)
                *Problem = QStringLiteral("cannot connect to the test server: ") + db.lastError().text();
        } else {
            ok = Work(db);
        }
        db.close();
    }
    // The block has ended db, so the connection can be removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The worker thread starts in the constructor, and the destructor joins it, so destroying the
// object blocks until Run has finished, which can take up to LimitMs plus the commit.
SideTransaction::SideTransaction(const PgServer& Server, QStringList Statements, int LimitMs)
    : Worker([this, Server, Statements = std::move(Statements), LimitMs] { Run(Server, Statements, LimitMs); })
{
}

SideTransaction::~SideTransaction() { Worker.join(); }

void SideTransaction::Run(const PgServer& Server, const QStringList& Statements, int LimitMs)
{
    auto set = [this](Stage Next, const QString& Why = {}) {
        {
            std::lock_guard g(Lock);
            Now = Next;
            // Only the first reason is kept; the waiters are woken after the lock is released.
            if (!Why.isEmpty() && Problem.isEmpty())
                Problem = Why;
        }
        platform::WakeWaiters();
    };
    QString problem;
    RunOnServer(
        Server, Server.Database,
        [&](QSqlDatabase& Db) {
            QSqlQuery q(Db);
            auto run = [&](const QString& Sql) {
                if (q.exec(Sql))
                    return true;
                set(Stage::Ended, Sql + QStringLiteral(": ") + q.lastError().text());
                return false;
            };
            if (!run(QStringLiteral("BEGIN")))
                return false;
            for (const QString& statement : Statements)
                if (!run(statement))
                    return false;
            // The backend pid identifies this session, so the lock query can find sessions that
            // pg_blocking_pids says are blocked by it.
            if (!run(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
                return false;
            const int pid = q.value(0).toInt();
            set(Stage::Open);
            // Looks every 20 ms for a server process that waits for this one.
            bool waited = false;
            // The loop ends at the first sighting of a waiting session or when LimitMs has passed.
            for (QDeadlineTimer deadline(LimitMs); !waited && !deadline.hasExpired();) {
                QSqlQuery look(Db);
                // (pg_locks, not pg_stat_activity: the latter keeps what it
                // showed first for the rest of the transaction.)
                look.prepare(QStringLiteral("SELECT count(*) FROM pg_locks "
                                            "WHERE NOT granted AND CAST(? AS integer) = ANY(pg_blocking_pids(pid))"));
                look.addBindValue(pid);
                if (!look.exec() || !look.next()) {
                    set(Stage::Ended, look.lastError().text());
                    return false;
                }
                waited = look.value(0).toInt() > 0;
                if (!waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The commit runs whether or not anyone waited, which releases any session blocked by
            // this one.
            const bool committed = run(QStringLiteral("COMMIT"));
            std::lock_guard g(Lock);
            WaitedFor = waited;
            Committed = committed;
            return committed;
        },
        &problem);
    set(Stage::Ended, problem);
}

bool SideTransaction::WaitOpen()
{
    platform::PumpUntil([this] {
        std::lock_guard g(Lock);
        return Now != Stage::Starting;
    });
    std::lock_guard g(Lock);
    // False when Run ended before reaching Open, for example on a failed connection or statement.
    return Now == Stage::Open;
}

bool SideTransaction::Finish()
{
    platform::PumpUntil([this] {
        std::lock_guard g(Lock);
        return Now == Stage::Ended;
    });
    std::lock_guard g(Lock);
    // Success needs both: another session waited on this transaction, and the commit went through.
    return WaitedFor && Committed;
}

QString SideTransaction::Error() const
{
    std::lock_guard g(Lock);
    return Problem;
}

bool ScopedPgDatabase::RunOn(const QString& Database, const std::function<bool(QSqlDatabase&)>& Work)
{
    return RunOnServer(Target, Database, Work, &Problem);
}

ScopedPgDatabase::ScopedPgDatabase()
{
    const auto server = PgServerFromEnvironment();
    if (!server) {
        Problem = QStringLiteral("DOCKHOST_PG_* is not set: no PostgreSQL test server (run scripts/test.sh)");
        return;
    }
    Target = *server;
    // The cluster's own maintenance database: nobody's test works in it.
    Maintenance = QStringLiteral("postgres");
    // The environment names the server; its database is replaced by a fresh, unique one, and
    // creation goes through the maintenance database instead.
    Target.Database = UniqueName();

    QStringList statements = SqlScriptStatements(SourcePath(QStringLiteral("db/schema.sql")), &Problem);
    if (statements.isEmpty())
        return;
    // Created from template0, which nobody connects to, so parallel tests
    // never block each other.
    Created = RunOn(Maintenance, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(Target.Database))) {
            Problem = q.lastError().text();
            return false;
        }
        return true;
    });
    // Created stays true even if loading the schema fails below, so the destructor still drops the
    // database.
    if (!Created)
        return;
    IsReady = RunOn(Target.Database, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        for (const QString& s : statements) {
            if (!q.exec(s)) {
                // Only the first 80 characters of the failing statement are quoted in Problem.
                Problem = QStringLiteral("schema: ") + q.lastError().text() + QStringLiteral(" in ") + s.left(80);
                return false;
            }
        }
        return true;
    });
}

ScopedPgDatabase::~ScopedPgDatabase()
{
    // Only a database this object created is ever dropped.
    if (!Created)
        return;
    RunOn(Maintenance, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        // WITH (FORCE) ends sessions still connected to the database, so they cannot stop the
        // drop.
        return q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(Target.Database));
    });
}

bool ScopedPgDatabase::Exec(const QString& Sql, const QVariantList& Values)
{
    return RunOn(Target.Database, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!RunStatement(q, Sql, Values)) {
            Problem = q.lastError().text();
            return false;
        }
        return true;
    });
}

QVariant ScopedPgDatabase::Scalar(const QString& Sql, const QVariantList& Values)
{
    QVariant out;
    RunOn(Target.Database, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!RunStatement(q, Sql, Values)) {
            Problem = q.lastError().text();
            return false;
        }
        // Only the first column of the first row is read; no row, or a failed statement, leaves
        // out invalid.
        if (q.next())
            out = q.value(0);
        return true;
    });
    return out;
}

QStringList ScopedPgDatabase::Column(const QString& Sql, const QVariantList& Values)
{
    QStringList out;
    const bool ran = RunOn(Target.Database, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!RunStatement(q, Sql, Values)) {
            Problem = q.lastError().text();
            return false;
        }
        while (q.next())
            out << q.value(0).toString();
        return true;
    });
    // On failure the list holds one line naming the query, so a test comparing it with expected
    // values shows that query in the mismatch.
    return ran ? out : QStringList{QStringLiteral("query failed: ") + Sql};
}

namespace {

// Runs scripts/pg.sh with Arguments (and MaxConnections, when above 0);
// its standard output, or nullopt with Problem set when it failed.
std::optional<QByteArray> RunPgScript(const QStringList& Arguments, int MaxConnections, QString& Problem)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value of 0 or below leaves the environment as it is.
    if (MaxConnections > 0)
        env.insert(QStringLiteral("DOCKHOST_PG_MAX_CONNECTIONS"), QString::number(MaxConnections));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), QStringList{SourcePath(QStringLiteral("scripts/pg.sh"))} + Arguments);
    // The script's own waits are bounded (the server's start by pg_ctl's
    // 60 s); this only guards against a script that hangs.
    if (!script.waitForFinished(300000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        // Arguments.value(0) is the subcommand, such as "start" or "stop".
        Problem = QStringLiteral("scripts/pg.sh %1 failed: %2")
                      .arg(Arguments.value(0), QString::fromLocal8Bit(script.readAllStandardError()).trimmed());
        return std::nullopt;
    }
    return script.readAllStandardOutput();
}

}  // namespace

ScopedPgServer::ScopedPgServer(int MaxConnections)
{
    // A folder pg.sh makes itself, right in the temporary folder: as root
    // the server runs as another user, who must reach it.
    Folder = QDir::temp().filePath(UniqueName() + QStringLiteral("_pg"));
    const std::optional<QByteArray> out = RunPgScript({QStringLiteral("start"), Folder}, MaxConnections, Problem);
    if (!out)
        return;
    const std::optional<PgServer> named = PgServerFromScriptOutput(QString::fromUtf8(*out));
    // The server counts as ready only when the script's output names a complete server.
    IsReady = named.has_value();
    if (named)
        Target = *named;
    else
        Problem = QStringLiteral("scripts/pg.sh start named no server: ") + QString::fromUtf8(*out);
}

ScopedPgServer::~ScopedPgServer()
{
    QString ignored;
    // A failed stop is not reported.
    RunPgScript({QStringLiteral("stop"), Folder}, 0, ignored);
}

void PgTest::SetUp()
{
    // Each test gets a newly constructed database.
    Db.emplace();
    if (Db->Ready())
        return;
    // Under CI a missing database fails the test; elsewhere the test is skipped.
    if (RunningUnderCI())
        FAIL() << Db->Error().toStdString();
    GTEST_SKIP() << Db->Error().toStdString();
}

}  // namespace testing_support
