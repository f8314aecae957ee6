#pragma once
// Database tests run against the real PostgreSQL server that scripts/test.sh
// (or scripts/pg.sh) starts, named by DOCKHOST_PG_HOST, _PORT, _USER,
// _PASSWORD and _DATABASE. Each test gets a database of its own, created
// fresh with db/schema.sql and dropped afterwards, so tests may run in
// parallel. Without a reachable server a test is skipped, except when CI is
// set: then it fails.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class QSqlDatabase;

namespace testing_support {

struct PgServer {
    QString Host;
    int Port = 0;
    QString User;
    QString Password;
    QString Database;
};

// A table name as a quoted SQL identifier: names cannot be bound, so the
// tests' inspection queries quote them.
inline QString QuotedTable(QString Name)
{
    return QLatin1Char('"') + Name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The server named by the environment; nullopt when it names none.
std::optional<PgServer> PgServerFromEnvironment();
// The server that the "export DOCKHOST_PG_...=value" lines of scripts/pg.sh
// start name.
std::optional<PgServer> PgServerFromScriptOutput(const QString& Out);
bool RunningUnderCI();

// Runs Work on a connection of its own to Database of Server, closed
// afterwards. Work's result; false with Problem set when no connection opens.
bool RunOnServer(const PgServer& Server, const QString& Database, const std::function<bool(QSqlDatabase&)>& Work,
                 QString* Problem = nullptr);

// A fresh database holding the schema, for the lifetime of the object.
class ScopedPgDatabase {
public:
    ScopedPgDatabase();
    ~ScopedPgDatabase();
    ScopedPgDatabase(const ScopedPgDatabase&) = delete;
    ScopedPgDatabase& operator=(const ScopedPgDatabase&) = delete;

    bool Ready() const { return IsReady; }
    QString Error() const { return Problem; }
    // The server, with Database naming the fresh database.
    const PgServer& Server() const { return Target; }

    // Runs one statement on the fresh database with bound values (test
    // set-up and inspection). False with Error() set when it fails.
    bool Exec(const QString& Sql, const QVariantList& Values = {});
    // The first column of the first row of a query; invalid when none.
    QVariant Scalar(const QString& Sql, const QVariantList& Values = {});
    // The first column of every row of a query, in order; on a failure one
    // line that says so (so that a comparison shows it).
    QStringList Column(const QString& Sql, const QVariantList& Values = {});
    // The number of rows of a table.
    qint64 RowCount(const QString& Table) { return Scalar("SELECT count(*) FROM " + QuotedTable(Table)).toLongLong(); }

private:
    bool RunOn(const QString& Database, const std::function<bool(QSqlDatabase&)>& Work);

    PgServer Target;
    QString Maintenance;  // where the test database is created and dropped from
    bool IsReady = false;
    bool Created = false;
    QString Problem;
};

// A throwaway server of the test's own (scripts/pg.sh in a folder of its
// own), for a test that needs what the shared server must not have, such as
// every connection slot taken: it takes MaxConnections connections at a time
// (more than 3). Stopped and removed with the object.
class ScopedPgServer {
public:
    explicit ScopedPgServer(int MaxConnections);
    ~ScopedPgServer();
    ScopedPgServer(const ScopedPgServer&) = delete;
    ScopedPgServer& operator=(const ScopedPgServer&) = delete;

    bool Ready() const { return IsReady; }
    QString Error() const { return Problem; }
    // Its database holds the schema.
    const PgServer& Server() const { return Target; }

private:
    QString Folder;
    PgServer Target;
    bool IsReady = false;
    QString Problem;
};

// A transaction of another client on a thread of its own, for a test whose
// own thread is to wait for it inside the server (a statement that waits for
// a row the transaction added): it runs Statements on Database of Server and
// keeps the transaction open until a server process of another client waits
// for it, then commits. When none does within LimitMs it commits all the
// same. Destroying the object waits for its thread.
class SideTransaction {
public:
    SideTransaction(const PgServer& Server, QStringList Statements, int LimitMs);
    ~SideTransaction();
    SideTransaction(const SideTransaction&) = delete;
    SideTransaction& operator=(const SideTransaction&) = delete;

    // Handles events until the statements ran and the transaction is open
    // (true) or they failed.
    bool WaitOpen();
    // Handles events until the transaction ended; true when another client
    // waited for it and it committed then.
    bool Finish();
    QString Error() const;

private:
    void Run(const PgServer& Server, const QStringList& Statements, int LimitMs);

    enum class Stage { Starting, Open, Ended };
    mutable std::mutex Lock;
    Stage Now = Stage::Starting;
    bool WaitedFor = false;
    bool Committed = false;
    QString Problem;
    std::thread Worker;
};

// Base of database test fixtures: a fresh database per test, skipped or
// failed (under CI) when no server is reachable.
class PgTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::optional<ScopedPgDatabase> Db;
};

}  // namespace testing_support
