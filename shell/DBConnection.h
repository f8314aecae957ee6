#pragma once
// The one way a database task reaches PostgreSQL, on whatever thread it runs:
//
//   if (!SQLServerAvailable) return ...;      // no database work at all
//   TDBConnection db;                         // the task's connection
//   if (!db.Connect()) { report; return; }    // with DBSettings and a connect time-out
//   { QSqlQuery q(db.Database()); q.prepare(...); q.addBindValue(...); q.exec(); ... }
//   // leaving the scope ends the task's use of the connection
//
// On most threads every task gets a fresh, uniquely named connection that
// is closed and removed when the task ends. A worker thread that keeps its
// connection (it holds a TKeptDBConnection for its whole life, as the dock
// frames' workers do) lends the same connection to one task after the
// other: Connect() opens it only when it is not open yet, does not answer
// a round trip within the connect time-out (the server closed it, or the
// link went silent while it was idle) or was made with other settings; a
// task that cannot get a working connection that way fails as it would with
// a connection of its own. The end of a task leaves the kept connection
// open unless the task left it inside a transaction or broken, in which
// case it is closed and the next task opens a new one. A task never sees
// what an earlier one left behind.
//
// Every statement ends within a bound, even when the link goes silent while
// it waits (a far side that keeps acknowledging but no longer answers):
// while the connection is lent to a task, a watch gives its link up once a
// statement has had no reply for DBReplyLimitMs of its settings. The
// statement then fails, LastError() says so, and the connection is closed as
// a broken one (the next task of a worker opens a new one). A connection over
// a local socket is not watched.
//
// A task on a thread other than the application's own (a dock frame's
// worker) ends with the program: once the program's end is asked for
// (RequestProgramEnd, which calls GiveUpTaskStatements), the link of every
// such task's connection is shut down, so that a statement that waits on it
// (for a lock another client holds, on a silent link) fails at once, and
// such a task's Connect fails without a connection attempt. A transaction
// whose commit was not sent is then rolled back by the server; LastError()
// says that the program ends.
//
// None is shared between threads: the object must be created, used and
// destroyed on one thread, and every QSqlQuery on it must be gone before it
// is. Values always go in as bound parameters, never as SQL text.

#include "platform/Delays.h"
#include "shell/DBSettings.h"

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <memory>

// How long a connection attempt may take before it counts as failed; also
// how long a kept connection may take to answer before it is replaced.
inline constexpr platform::NamedDelay DBConnectTimeout{"Database.ConnectTimeout", 15000};
// How long a statement may wait for its reply to begin (or for the next
// byte of a reply under way) before the link counts as silent: it is given
// up, the statement fails, and the connection is closed like a broken one.
// Far beyond any statement of these programs on a loaded server, short
// enough that a silent link does not stop a dock or the window for long.
// The built-in limit: a site sets its own with the registry value
// ReplyTimeout beside the database settings (TDBSettings::ReplyTimeoutMs).
inline constexpr platform::NamedDelay DBReplyTimeout{"Database.ReplyTimeout", 30000};

// The reply limit of a connection made with Settings: the site's, else the
// built-in one.
int DBReplyLimitMs(const TDBSettings& Settings);

class TKeptDBConnection;
struct TDBTaskLink;

// Shuts down the link of every connection a task on a thread other than the
// application's own uses now (see above). Any thread.
void GiveUpTaskStatements();

class TDBConnection {
public:
    // Settings are copied: the connection does not follow later changes.
    explicit TDBConnection(const TDBSettings& Settings = DBSettings);
    ~TDBConnection();
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    // Opens the connection (or takes the thread's kept one when it still
    // answers); true when it is open. A port that is not a number from 1 to
    // 65535 fails without a connection attempt.
    bool Connect();
    bool Connected() const;
    // Closes the connection (also done by the destructor of a task's own
    // connection; a kept connection is closed and opened afresh by the next
    // Connect).
    void Disconnect();

    QSqlDatabase& Database() { return Db; }
    // The reason of the last failure, for logs and memo lines: one line, as
    // the server or the driver gave it. Never holds the password.
    QString LastError() const;
    // The reason as the operator reads it, a line of its own.
    QString ErrorLine() const { return QStringLiteral("Database Error: ") + LastError(); }
    // The link was given up since the last Connect: it went silent during a
    // statement, or the program ends.
    bool LinkGivenUp() const;
    QString ConnectionName() const { return Name; }
    // How long a statement of this connection may wait for its reply.
    int ReplyLimitMs() const { return ReplyLimit; }
    // The thread's kept connection is lent to this object.
    bool Kept() const { return Keeper != nullptr; }

    // Connections opened by this process so far, on every thread (for
    // benchmarks and diagnostics).
    static long long OpenedCount();

private:
    // The reply watch over the open connection's link, and on a task's
    // thread its listing for the program's end, while a task uses it.
    void StartWatch();
    void EndWatch();
    void StartTaskLink();
    void EndTaskLink();
    // On a task's thread once the program ends: the task starts nothing.
    bool RefusedAtProgramEnd();
    // The program's end gave the link up or refused the connection.
    bool EndedByProgram() const;

    QString Name;
    QSqlDatabase Db;
    QString Error;
    bool PortValid = false;
    TKeptDBConnection* Keeper = nullptr;
    uint64_t Watch = 0;  // 0: not watched
    int ReplyLimit = 0;
    bool GivenUp = false;  // by a watch that has ended
    std::shared_ptr<TDBTaskLink> Link;  // listed for the program's end
    bool EndedWithProgram = false;      // given up or refused by the program's end
};

// Makes the calling thread keep one database connection open between its
// tasks, for as long as the object lives (see above). Create and destroy it
// on that thread; destroying it closes and removes the connection. At most
// one per thread.
class TKeptDBConnection {
public:
    TKeptDBConnection();
    ~TKeptDBConnection();
    TKeptDBConnection(const TKeptDBConnection&) = delete;
    TKeptDBConnection& operator=(const TKeptDBConnection&) = delete;

    // The calling thread's, when it keeps one.
    static TKeptDBConnection* OfThisThread();

private:
    friend class TDBConnection;
    QString Name;
    bool Added = false;      // the named connection exists
    bool Lent = false;       // a task uses it now
    TDBSettings Settings;    // those it was made with
    TKeptDBConnection* Previous = nullptr;
};
