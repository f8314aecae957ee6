/*
 * Creates SQLite dock table files from a schema script and gives a test its own connection to such
 * a file. CreateDockTableFile picks the script by version, refuses a path that already exists,
 * makes the folder, and runs each statement on a temporary connection that it removes again; the
 * first failure's text ends up in Error. DockTableFile opens an existing file only, and Exec,
 * Rows, Scalar and AddDock all run on that single connection, each failure overwriting Problem.
 * NextName gives every connection a distinct name, so several objects can be open side by side.
 */
#include "support/DockTableFile.h"

#include "support/SqlScript.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace testing_support {

namespace {

QString NextName()
{
    // The counter is atomic, so names stay distinct when threads ask at once; the first call gives
    // "dh-test-docktable-1".
    static std::atomic<int> counter{0};
    return QStringLiteral("dh-test-docktable-%1").arg(++counter);
}

}  // namespace

bool CreateDockTableFile(const QString& Path, int Version, QString* Error)
{
    QString problem;
    // Only Version 1 selects the old script; any other value, 0 or 3 included, selects
    // db/docksetup.sql.
    const QString script = Version == 1 ? SourcePath(QStringLiteral("tests/support/docksetup_v1.sql"))
                                        : SourcePath(QStringLiteral("db/docksetup.sql"));
    const QStringList statements = SqlScriptStatements(script, &problem);
    // A script that yields no statements without reporting a problem still counts as a failure.
    if (statements.isEmpty() && problem.isEmpty())
        problem = QStringLiteral("%1 holds no statement").arg(script);
    // Each check runs only while problem is empty, so Error carries the first problem found.
    if (problem.isEmpty() && QFileInfo::exists(Path))
        problem = QStringLiteral("%1 exists already").arg(Path);
    if (problem.isEmpty() && !QDir().mkpath(QFileInfo(Path).absolutePath()))
        problem = QStringLiteral("cannot create the folder of %1").arg(Path);
    if (problem.isEmpty()) {
        const QString name = NextName();
        {
            // The inner block ends db before removeDatabase, so the named connection is no longer
            // in use when it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(Path);
            if (!db.open()) {
                problem = db.lastError().text();
            } else {
                QSqlQuery q(db);
                for (const QString& s : statements)
                    if (!q.exec(s)) {
                        problem = s + QStringLiteral(": ") + q.lastError().text();
                        // Runs stop at the first failing statement; the statements before it stay
                        // in the file, since no transaction wraps them.
                        break;
                    }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // Error is written on success too, with an empty string.
    if (Error)
        *Error = problem;
    return problem.isEmpty();
}

DockTableFile::DockTableFile(const QString& Path) : Name(NextName())
{
    Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    // With the URI option, mode=rw opens an existing file read-write and does not create a missing
    // one. The busy timeout waits up to 5 s for another connection's lock.
    Db.setDatabaseName(QStringLiteral("file:") + Path + QStringLiteral("?mode=rw"));
    Db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
    if (!Db.open()) {
        Problem = Db.lastError().text();
        return;
    }
    // The test's own writes need not survive a power failure.
    QSqlQuery q(Db);
    q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
}

DockTableFile::~DockTableFile()
{
    Db.close();
    // Dropping this handle before removeDatabase leaves no copy of the connection alive.
    Db = QSqlDatabase();
    QSqlDatabase::removeDatabase(Name);
}

bool DockTableFile::Exec(const QString& Sql, const QVariantList& Values)
{
    QSqlQuery q(Db);
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    // Problem keeps the last failure; a later success does not clear it.
    Problem = Sql + QStringLiteral(": ") + q.lastError().text();
    return false;
}

QVariant DockTableFile::Scalar(const QString& Sql, const QVariantList& Values)
{
    const std::vector<QVariantList> rows = Rows(Sql, Values);
    // Scalar reads every row through Rows and keeps one cell: "SELECT Alias, DockType FROM
    // DockDef" over two rows gives the first row's Alias.
    return rows.empty() || rows.front().isEmpty() ? QVariant() : rows.front().front();
}

std::vector<QVariantList> DockTableFile::Rows(const QString& Sql, const QVariantList& Values)
{
    std::vector<QVariantList> rows;
    QSqlQuery q(Db);
    q.prepare(Sql);
    for (const QVariant& v : Values)
        q.addBindValue(v);
    if (!q.exec()) {
        Problem = Sql + QStringLiteral(": ") + q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QVariantList row;
        // Each row holds every column of the result, in select order.
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        rows.push_back(row);
    }
    return rows;
}

bool DockTableFile::AddDock(const QString& Serial, const QString& Address, const QString& Mode, const QString& Alias,
                            int UpdateDockName)
{
    // DockType is always 9 here; the five placeholders bind Serial, Address, Mode, Alias and
    // UpdateDockName in that order.
    return Exec(QStringLiteral("INSERT INTO DockDef (DockSerialNum, \"IP Address\", \"Network Connection\", Alias, "
                               "DockType, UpdateDockName) VALUES (?, ?, ?, ?, 9, ?)"),
                {Serial, Address, Mode, Alias, UpdateDockName});
}

}  // namespace testing_support
