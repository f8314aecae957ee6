// A worker thread keeps one database connection between its tasks: the
// tasks take it over one after the other, and a connection that a task left
// in a transaction, that the server closed or whose link went silent is
// replaced by a new one before the next task sees it. A statement whose link
// goes silent while it waits ends: the link is given up and the next task
// gets a fresh connection; a link that is only idle is never given up.

#include "ShellDbFixture.h"
#include "shell/DBConnection.h"
#include "shell/ReplyWatch.h"
#include "support/SilentLinkProxy.h"
#include "support/TestEnv.h"

#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using KeptConnection = ShellDbTest;

// One task: connects and runs Work; the server process of its connection,
// or nullopt when it could not connect.
std::optional<qint64> Task(const std::function<void(QSqlDatabase&)>& Work = {})
{
    TDBConnection db;
    if (!db.Connect())
        return std::nullopt;
    QSqlQuery q(db.Database());
    if (!q.exec("SELECT pg_backend_pid()") || !q.next())
        return std::nullopt;
    const qint64 pid = q.value(0).toLongLong();
    q.finish();
    if (Work)
        Work(db.Database());
    return pid;
}

TEST_F(KeptConnection, TasksOnAWorkerShareOneConnection)
{
    std::optional<qint64> first, second, third;
    long long opened = -1;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        const long long before = TDBConnection::OpenedCount();
        first = Task();
        second = Task();
        third = Task();
        opened = TDBConnection::OpenedCount() - before;
    }));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(*third, *first);
    EXPECT_EQ(opened, 1);
}

TEST_F(KeptConnection, ElsewhereEachTaskHasItsOwn)
{
    const long long before = TDBConnection::OpenedCount();
    const std::optional<qint64> first = Task();
    const std::optional<qint64> second = Task();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(TDBConnection::OpenedCount() - before, 2);
}

TEST_F(KeptConnection, ATransactionLeftOpenGoesWithItsConnection)
{
    std::optional<qint64> left, next;
    qint64 seen = -1;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        left = Task([](QSqlDatabase& Db) {
            QSqlQuery q(Db);
            q.exec("BEGIN");
            q.exec("INSERT INTO users (user_id, password, technician, administrative) "
                   "VALUES ('ghost', 'pw', false, false)");
        });
        next = Task([&](QSqlDatabase& Db) {
            QSqlQuery q(Db);
            if (q.exec("SELECT count(*) FROM users WHERE user_id = 'ghost'") && q.next())
                seen = q.value(0).toLongLong();
        });
    }));
    ASSERT_TRUE(left && next);
    EXPECT_NE(*next, *left);
    EXPECT_EQ(seen, 0);  // the half-done write was never committed
    EXPECT_EQ(Db->RowCount("users"), 0);
}

TEST_F(KeptConnection, AConnectionTheServerClosedIsReplaced)
{
    std::optional<qint64> first, second;
    bool terminated = false;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        first = Task();
        if (first)
            terminated = Db->Scalar("SELECT pg_terminate_backend(CAST(? AS integer))", {*first}).toBool();
        second = Task();
    }));
    ASSERT_TRUE(first);
    ASSERT_TRUE(terminated);
    ASSERT_TRUE(second) << "the task after the closed connection could not connect";
    EXPECT_NE(*second, *first);
}

// A task holds its connection idle for longer than the reply time-out
// between two statements (a message box stays open, the dock sends its
// records): the watch sees the quiet link and leaves it alone, since no
// statement waits on it; the next statement runs on the same connection.
// Two tasks in a row on a worker: the second finds its kept connection as
// the first left it, not given up by a watch of the first.
TEST_F(KeptConnection, ALinkIdleBeyondTheReplyTimeOutIsNotGivenUp)
{
    platform::ScopedDelay shortReply(DBReplyTimeout, 200);
    struct Seen {
        std::optional<qint64> Pid;
        bool IdleSeen = false, NextRan = false, GivenUp = true;
    };
    Seen tasks[2];
    long long opened = -1;
    ASSERT_TRUE(RunAsWorkerTask(
        [&](TGenericThread&) {
            const long long before = TDBConnection::OpenedCount();
            for (Seen& t : tasks) {
                TDBConnection db;
                if (!db.Connect())
                    return;
                QSqlQuery q(db.Database());
                if (!q.exec("SELECT pg_backend_pid()") || !q.next())
                    return;
                t.Pid = q.value(0).toLongLong();
                t.IdleSeen = replywatch::WaitIdleBeyondLimitSeen(replywatch::IdleBeyondLimitSeen(), 20000);
                t.NextRan = q.exec("SELECT 2") && q.next() && q.value(0).toInt() == 2;
                t.GivenUp = db.LinkGivenUp();
            }
            opened = TDBConnection::OpenedCount() - before;
        },
        60000));
    for (const Seen& t : tasks) {
        SCOPED_TRACE(&t == &tasks[0] ? "first task" : "second task");
        ASSERT_TRUE(t.Pid);
        EXPECT_TRUE(t.IdleSeen) << "the watch never found the idle link quiet beyond the time-out";
        EXPECT_TRUE(t.NextRan);
        EXPECT_FALSE(t.GivenUp);
    }
    EXPECT_EQ(*tasks[1].Pid, *tasks[0].Pid);
    EXPECT_EQ(opened, 1);
}

// The tasks reach the server through a relay whose links can go silent, as
// a firewall or NAT that drops an idle connection's state does: the kept
// connection's socket stays open and nothing comes back. The connect and
// reply time-outs are shortened; a task stuck on the silent link is released
// when the worker has not finished long after it.
class SilentLink : public KeptConnection {
protected:
    void SetUp() override
    {
        KeptConnection::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(RouteThroughRelay(Proxy, Db->Server()));
    }
    void TearDown() override
    {
        Proxy.reset();
        KeptConnection::TearDown();
    }
    bool RunTasks(const std::function<void()>& Work)
    {
        return RunAsWorkerTask([&](TGenericThread&) { Work(); }, StuckLimitMs, [this] { Proxy->CloseAll(); });
    }

    // Far beyond the connect time-out below and a reopen: only a task that
    // waits on the silent link reaches it.
    static constexpr int StuckLimitMs = 60000;
    platform::ScopedDelay ShortTimeOut{DBConnectTimeout, 1000};
    platform::ScopedDelay ShortReply{DBReplyTimeout, 1000};
    std::optional<testing_support::SilentLinkProxy> Proxy;
};

TEST_F(SilentLink, TheNextTaskGetsAFreshConnection)
{
    std::optional<qint64> first, second;
    int linksBefore = -1;
    ASSERT_TRUE(RunTasks([&] {
        first = Task();
        linksBefore = Proxy->Accepted();
        Proxy->SilenceOpenLinks();
        second = Task();
    })) << "the task after the link went silent waited on it";
    ASSERT_TRUE(first);
    ASSERT_TRUE(second) << "no fresh connection after the link went silent";
    EXPECT_NE(*second, *first);
    EXPECT_EQ(linksBefore, 1);
    EXPECT_EQ(Proxy->Accepted(), 2);
    // The silent connection itself was closed, not left open beside the
    // fresh one.
    EXPECT_TRUE(platform::PumpUntil([&] { return Proxy->SilentLinksClosed() == 1; }, 20000));
}

// The kept connection passes its check and the task's next statement goes
// silent (the relay swallows it and everything after it): the watch gives
// the link up, the statement fails and the connection says why, and the
// next task gets a fresh connection that works. The same for a task's own
// connection (the test's thread keeps none), whose task waits on the test's
// own thread.
TEST_F(SilentLink, AStatementThatGoesSilentEndsAndTheNextTaskGetsAFreshConnection)
{
    for (const bool onWorker : {true, false}) {
        SCOPED_TRACE(onWorker ? "the kept connection of a worker" : "a task's own connection");
        std::optional<qint64> first, next;
        bool connected = false, kept = false, began = true, givenUp = false;
        QString error;
        const int linksBefore = Proxy->Accepted();
        const int silencedBefore = Proxy->SilencedAtPattern();
        auto tasks = [&] {
            first = Task();
            Proxy->SilenceWhenClientSends("BEGIN");
            {
                TDBConnection db;
                kept = db.Kept();
                connected = db.Connect();
                if (connected) {
                    began = db.Database().transaction();
                    givenUp = db.LinkGivenUp();
                    error = db.LastError();
                }
            }
            next = Task();
        };
        if (onWorker) {
            ASSERT_TRUE(RunTasks(tasks)) << "the statement waited on the silent link";
        } else {
            testing_support::ReleaseWhenStuck guard(*Proxy, StuckLimitMs);
            tasks();
            ASSERT_FALSE(guard.Released()) << "the statement waited on the silent link";
        }
        EXPECT_EQ(Proxy->SilencedAtPattern() - silencedBefore, 1);
        EXPECT_EQ(kept, onWorker);
        ASSERT_TRUE(connected);
        EXPECT_FALSE(began);
        EXPECT_TRUE(givenUp);
        EXPECT_EQ(error, "The database server did not answer within 1 s; the connection was given up.");
        ASSERT_TRUE(first);
        ASSERT_TRUE(next) << "no fresh connection after the link was given up";
        EXPECT_NE(*next, *first);
        // The worker's first task and the silent statement share a link;
        // each connection of the test's thread has one of its own.
        EXPECT_EQ(Proxy->Accepted() - linksBefore, onWorker ? 2 : 3);
    }
}

// The server cannot be reached afresh either: the task fails as with any
// connection that cannot be opened, and once the server is reachable again
// the next task connects.
TEST_F(SilentLink, WhenTheReopenFailsTooTheTaskFails)
{
    std::optional<qint64> first, second, third;
    QString error;
    bool kept = false;
    ASSERT_TRUE(RunTasks([&] {
        first = Task();
        Proxy->SetNewLinksSilent(true);
        Proxy->SilenceOpenLinks();
        {
            TDBConnection db;
            kept = db.Kept();
            if (db.Connect())
                second = 0;
            error = db.LastError();
        }
        Proxy->SetNewLinksSilent(false);
        third = Task();
    })) << "a task waited on the silent link";
    ASSERT_TRUE(first);
    EXPECT_TRUE(kept);
    EXPECT_FALSE(second) << "connected through a silent link";
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(third) << "no connection once the server was reachable again";
    EXPECT_NE(*third, *first);
    EXPECT_GE(Proxy->Accepted(), 3);
}

TEST_F(KeptConnection, ASecondConnectionOfOneTaskIsItsOwn)
{
    std::optional<qint64> outer, inner;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        outer = Task([&](QSqlDatabase&) { inner = Task(); });
    }));
    ASSERT_TRUE(outer && inner);
    EXPECT_NE(*inner, *outer);
}

TEST_F(KeptConnection, OtherSettingsGetAConnectionOfTheirOwn)
{
    std::optional<qint64> first, other;
    bool otherFailed = false;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        first = Task();
        TDBSettings wrong = DBSettings;
        wrong.DatabaseName += "_missing";
        {
            TDBConnection db(wrong);
            otherFailed = !db.Connect();
        }
        other = Task();
    }));
    ASSERT_TRUE(first && other);
    EXPECT_TRUE(otherFailed);
    EXPECT_NE(*other, *first);
}

TEST_F(KeptConnection, TheConnectionEndsWithItsWorker)
{
    const QStringList before = QSqlDatabase::connectionNames();
    std::optional<qint64> pid;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) { pid = Task(); }));
    ASSERT_TRUE(pid);
    // RunAsWorkerTask has destroyed the worker: its connection is gone, and
    // its server process leaves (it may take a moment to).
    EXPECT_EQ(QSqlDatabase::connectionNames(), before);
    qint64 left = -1;
    for (int k = 0; k < 500 && left != 0; ++k) {
        if (k > 0)
            QThread::msleep(10);
        left = Db->Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = CAST(? AS integer)", {*pid}).toLongLong();
    }
    EXPECT_EQ(left, 0);
}

}  // namespace
