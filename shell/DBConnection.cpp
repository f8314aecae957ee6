#include "shell/DBConnection.h"

#include "shell/ProgramEnd.h"
#include "shell/ReplyWatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QVariant>

#include <libpq-events.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A task's link while the task uses it on a thread other than the
// application's own (a dock frame's worker): the program's end shuts it
// down, so that a statement waiting on it (on a lock another client holds,
// on a silent link) ends at once and the worker can be joined.
struct TDBTaskLink {
    // A duplicate of the connection's socket: a socket that libpq closed and
    // the system gave to another user is never touched.
    int Fd = -1;
    std::atomic<bool> GivenUp{false};
};

namespace {

std::atomic<long long> Opened{0};

// The kept connection of the calling thread, when it keeps one.
thread_local TKeptDBConnection* CurrentKeeper = nullptr;

QString NextConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("dockhost-db-%1").arg(++counter);
}

// libpq counts its connect time-out in whole seconds.
int ConnectTimeoutSeconds()
{
    const int ms = platform::Ms(DBConnectTimeout);
    return ms <= 0 ? 1 : (ms + 999) / 1000;
}

bool SameSettings(const TDBSettings& A, const TDBSettings& B)
{
    return A.ServerName == B.ServerName && A.ServerPort == B.ServerPort && A.DatabaseName == B.DatabaseName &&
           A.UserName == B.UserName && A.Password == B.Password;
}

// The port of the settings when it is a number from 1 to 65535, else 0.
int ValidPort(const TDBSettings& Settings)
{
    bool ok = false;
    const int port = Settings.ServerPort.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

// Gives Db the settings; whether the port is valid.
bool Configure(QSqlDatabase& Db, const TDBSettings& Settings)
{
    Db.setHostName(Settings.ServerName);
    Db.setDatabaseName(Settings.DatabaseName);
    Db.setUserName(Settings.UserName);
    Db.setPassword(Settings.Password);
    const int port = ValidPort(Settings);
    if (port != 0)
        Db.setPort(port);
    Db.setConnectOptions(QStringLiteral("connect_timeout=%1;client_encoding=UTF8").arg(ConnectTimeoutSeconds()));
    return port != 0;
}

// The libpq connection under Db; null for a connection of another driver.
PGconn* PgConnection(const QSqlDatabase& Db)
{
    if (!Db.driver())
        return nullptr;
    const QVariant handle = Db.driver()->handle();
    // The driver hands out its libpq connection (PGconn is struct pg_conn).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// libpq calls this on the thread that uses the connection each time it has
// taken a result from the server: every request sent so far has had its
// answer. The connection's instance data names the reply watch of the task
// that uses it now (none between tasks).
int ResultTaken(PGEventId Event, void* Info, void*)
{
    if (Event == PGEVT_RESULTCREATE) {
        const auto* created = static_cast<const PGEventResultCreate*>(Info);
        const void* watch = PQinstanceData(created->conn, ResultTaken);
        replywatch::Answered(replywatch::TWatchId(reinterpret_cast<uintptr_t>(watch)));
    }
    return 1;
}

// Closes Db without waiting on its link: libpq's goodbye to the server must
// not wait for room on a link that may have gone silent.
void CloseWithoutWaiting(QSqlDatabase& Db)
{
    if (PGconn* conn = PgConnection(Db))
        PQsetnonblocking(conn, 1);
    Db.close();
}

// The open connection is usable by the next task as it is: the link is up
// as far as the client knows and no transaction is open or failed. (A
// connection of another driver never counts as such.)
bool IdleAndSound(const QSqlDatabase& Db)
{
    if (!Db.isOpen())
        return false;
    PGconn* conn = PgConnection(Db);
    return conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE;
}

// The connection still answers a round trip within LimitMs: the server
// may have closed it since the last task, or the link may have gone silent
// (a firewall or NAT that dropped the idle connection's state, a server or
// relay that no longer answers). A silent link gives no error of its own: a
// plain query would wait for as long as TCP keeps retrying, or without end
// when the far side keeps acknowledging and never replies (which TCP
// keep-alives and a TCP user time-out cannot see, and a statement time-out,
// kept by the server, cannot end). So the query is sent without waiting and
// its reply is awaited on the socket with a deadline. When false the
// connection is in no state to be used and is to be closed (without waiting
// on it).
bool AnswersWithin(QSqlDatabase& Db, int LimitMs)
{
    PGconn* conn = PgConnection(Db);
    if (!conn || !PQsendQuery(conn, "SELECT 1"))
        return false;
    QDeadlineTimer deadline(std::max(LimitMs, 0));
    bool answered = false;
    for (;;) {
        // Every result the reply holds; null once it is complete.
        while (!PQisBusy(conn)) {
            PGresult* result = PQgetResult(conn);
            if (!result)
                return answered;
            answered = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
            PQclear(result);
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            break;
        pollfd socket{PQsocket(conn), POLLIN, 0};
        if (socket.fd < 0)
            break;
        const int ready = ::poll(&socket, 1, int(std::min<qint64>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !PQconsumeInput(conn))
            break;
    }
    // No reply in time: the connection is given up.
    return false;
}

std::mutex TaskLinksLock;
std::vector<std::shared_ptr<TDBTaskLink>>& TaskLinks()
{
    static auto* links = new std::vector<std::shared_ptr<TDBTaskLink>>;  // never destroyed: used up to the exit
    return *links;
}

// Under TaskLinksLock.
void GiveUp(TDBTaskLink& Link)
{
    if (!Link.GivenUp.exchange(true))
        ::shutdown(Link.Fd, SHUT_RDWR);
}

// The calling thread runs tasks that end with the program.
bool OnTaskThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

const char* const EndedWithProgramText = "The program is ending: the task's database work was given up.";

}  // namespace

void GiveUpTaskStatements()
{
    std::lock_guard g(TaskLinksLock);
    for (const std::shared_ptr<TDBTaskLink>& link : TaskLinks())
        GiveUp(*link);
}

int DBReplyLimitMs(const TDBSettings& Settings)
{
    return Settings.ReplyTimeoutMs > 0 ? Settings.ReplyTimeoutMs : platform::Ms(DBReplyTimeout);
}

TDBConnection::TDBConnection(const TDBSettings& Settings) : ReplyLimit(DBReplyLimitMs(Settings))
{
    TKeptDBConnection* keeper = CurrentKeeper;
    if (!keeper || keeper->Lent) {
        // A connection of the task's own (also for a second connection that
        // a task opens while it holds the kept one).
        Name = NextConnectionName();
        Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
        PortValid = Configure(Db, Settings);
        return;
    }
    Keeper = keeper;
    Keeper->Lent = true;
    Name = Keeper->Name;
    if (Keeper->Added && !SameSettings(Keeper->Settings, Settings)) {
        {
            QSqlDatabase old = QSqlDatabase::database(Name, false);
            CloseWithoutWaiting(old);
        }
        QSqlDatabase::removeDatabase(Name);
        Keeper->Added = false;
    }
    if (!Keeper->Added) {
        Db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Name);
        Keeper->Added = true;
        Keeper->Settings = Settings;
        PortValid = Configure(Db, Settings);
    } else {
        Db = QSqlDatabase::database(Name, false);
        PortValid = ValidPort(Settings) != 0;
    }
}

TDBConnection::~TDBConnection()
{
    EndWatch();
    if (Keeper) {
        // What the task left inside a transaction, or a broken link, goes
        // with the connection; a sound one stays open for the next task.
        if (!IdleAndSound(Db))
            CloseWithoutWaiting(Db);
        Db = QSqlDatabase();
        Keeper->Lent = false;
        return;
    }
    Disconnect();
    Db = QSqlDatabase();  // drop the last handle before the connection is removed
    QSqlDatabase::removeDatabase(Name);
}

bool TDBConnection::Connect()
{
    EndWatch();
    GivenUp = false;
    EndedWithProgram = false;
    Error.clear();
    if (RefusedAtProgramEnd())
        return false;
    if (!PortValid) {
        Error = QStringLiteral("The database server port is not a valid number.");
        return false;
    }
    if (!Db.isValid()) {
        Error = QStringLiteral("The PostgreSQL driver is not available.");
        return false;
    }
    if (Keeper && Db.isOpen()) {
        if (IdleAndSound(Db)) {
            // The check's round trip ends with the program too.
            StartTaskLink();
            if (AnswersWithin(Db, platform::Ms(DBConnectTimeout))) {
                StartWatch();
                return true;
            }
            EndTaskLink();
        }
        CloseWithoutWaiting(Db);  // gone, silent or unusable: a new one below
        if (RefusedAtProgramEnd())
            return false;
    }
    if (Db.open()) {
        ++Opened;
        StartWatch();
        return true;
    }
    Error = Db.lastError().text().simplified();
    return false;
}

long long TDBConnection::OpenedCount() { return Opened.load(); }

bool TDBConnection::Connected() const { return Db.isOpen(); }

void TDBConnection::Disconnect()
{
    EndWatch();
    if (Db.isValid())
        CloseWithoutWaiting(Db);
}

QString TDBConnection::LastError() const
{
    if (EndedByProgram())
        return QString::fromLatin1(EndedWithProgramText);
    if (LinkGivenUp())
        return QStringLiteral("The database server did not answer within %1 s; the connection was given up.")
            .arg(QString::number(ReplyLimit / 1000.0));
    return Error;
}

bool TDBConnection::LinkGivenUp() const { return GivenUp || EndedByProgram() || replywatch::GaveUp(Watch); }

bool TDBConnection::EndedByProgram() const { return EndedWithProgram || (Link && Link->GivenUp.load()); }

bool TDBConnection::RefusedAtProgramEnd()
{
    if (!OnTaskThread() || !ProgramEnding())
        return false;
    EndedWithProgram = true;
    return true;
}

void TDBConnection::StartTaskLink()
{
    if (Link || !OnTaskThread())
        return;
    PGconn* conn = PgConnection(Db);
    const int fd = conn ? ::fcntl(PQsocket(conn), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return;
    Link = std::make_shared<TDBTaskLink>();
    Link->Fd = fd;
    std::lock_guard g(TaskLinksLock);
    TaskLinks().push_back(Link);
    // An end that came before the link was listed did not see it.
    if (ProgramEnding())
        GiveUp(*Link);
}

void TDBConnection::EndTaskLink()
{
    if (!Link)
        return;
    {
        std::lock_guard g(TaskLinksLock);
        std::vector<std::shared_ptr<TDBTaskLink>>& links = TaskLinks();
        links.erase(std::remove(links.begin(), links.end(), Link), links.end());
        ::close(Link->Fd);
    }
    EndedWithProgram = Link->GivenUp.load() || EndedWithProgram;
    Link.reset();
}

void TDBConnection::StartWatch()
{
    PGconn* conn = PgConnection(Db);
    if (!conn)
        return;
    StartTaskLink();
    // The event is registered once per connection (a kept one is lent to
    // task after task); without it no reply would be seen, so the link is
    // not watched.
    PQregisterEventProc(conn, ResultTaken, "reply watch", nullptr);
    if (!PQsetInstanceData(conn, ResultTaken, nullptr))
        return;
    Watch = replywatch::Watch(PQsocket(conn), ReplyLimit);
    PQsetInstanceData(conn, ResultTaken, reinterpret_cast<void*>(uintptr_t(Watch)));
}

void TDBConnection::EndWatch()
{
    EndTaskLink();
    if (Watch == 0)
        return;
    if (PGconn* conn = PgConnection(Db))
        PQsetInstanceData(conn, ResultTaken, nullptr);
    GivenUp = replywatch::Unwatch(Watch) || GivenUp;
    Watch = 0;
}

TKeptDBConnection::TKeptDBConnection() : Name(NextConnectionName() + QStringLiteral("-kept")), Previous(CurrentKeeper)
{
    CurrentKeeper = this;
}

TKeptDBConnection::~TKeptDBConnection()
{
    if (Added) {
        {
            QSqlDatabase db = QSqlDatabase::database(Name, false);
            CloseWithoutWaiting(db);
        }
        QSqlDatabase::removeDatabase(Name);
    }
    CurrentKeeper = Previous;
}

TKeptDBConnection* TKeptDBConnection::OfThisThread() { return CurrentKeeper; }
