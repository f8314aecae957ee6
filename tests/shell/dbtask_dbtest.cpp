#include "platform/Wait.h"
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "shell/ShellGlobals.h"
#include "shell/GenericThread.h"
#include "ShellDbFixture.h"
#include "support/PgTestDatabase.h"
#include "support/ProgramEndRecorder.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using DBTask = ShellDbTest;

}  // namespace

// A channel-B task writes a row on the worker thread with its own connection;
// its completion reads it back on the GUI thread with another one. Text that
// looks like SQL is data, because every value is bound.
TEST_F(DBTask, WorkerTaskUsesItsOwnConnectionAndBoundValues)
{
    const QString nasty = "O'Brien'); DROP TABLE users; --";
    std::atomic<bool> written{false};
    std::atomic<bool> onWorker{false};
    QString readBack;
    bool done = false;

    TGenericThread th;
    th.SetOnThreadB([&](QObject*) {
        onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
        if (!SQLServerAvailable)
            return;
        TDBConnection db;
        if (!db.Connect())
            return;
        QSqlQuery q(db.Database());
        q.prepare("INSERT INTO users (user_id, password, technician, administrative) VALUES (?, ?, ?, ?)");
        q.addBindValue(nasty);
        q.addBindValue(QStringLiteral("pw"));
        q.addBindValue(true);
        q.addBindValue(false);
        written = q.exec();
    });
    th.SetOnSyncB([&](QObject*) {
        th.SetOnThreadB(nullptr);
        th.SetEnabledB(false);
        TDBConnection db;
        if (db.Connect()) {
            QSqlQuery q(db.Database());
            q.prepare("SELECT * FROM users WHERE user_id = ?");
            q.addBindValue(nasty);
            if (q.exec() && q.next())
                readBack = q.value("User_ID").toString();
        }
        done = true;
    });
    th.SetEnabledB(true);
    th.Start();
    ASSERT_TRUE(platform::PumpUntil([&] { return done; }, 20000));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(written);
    EXPECT_EQ(readBack, nasty);
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM users").toInt(), 1);
}

TEST_F(DBTask, NoDatabaseWorkWithoutTheServer)
{
    SQLServerAvailable = false;
    std::atomic<bool> connected{false};
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        if (!SQLServerAvailable)
            return;
        TDBConnection db;
        connected = db.Connect();
    }));
    EXPECT_FALSE(connected);
}

// A site's reply time-out (the registry's, here 1 s) is the limit of every
// statement, not the connect time-out: a statement that waits longer for its
// reply than that but well within the connect time-out is given up.
TEST_F(DBTask, AStatementIsGivenUpAfterTheSitesReplyTimeOut)
{
    ASSERT_GE(platform::Ms(DBConnectTimeout), 10000);
    TDBSettings settings = DBSettings;
    settings.ReplyTimeoutMs = 1000;
    TDBConnection db(settings);
    ASSERT_TRUE(db.Connect()) << db.LastError().toStdString();
    bool slept = true;
    {
        QSqlQuery q(db.Database());
        slept = q.exec(QStringLiteral("SELECT pg_sleep(8)"));
    }
    EXPECT_FALSE(slept) << "the statement waited beyond the reply time-out";
    EXPECT_TRUE(db.LinkGivenUp());
    EXPECT_EQ(db.LastError(), "The database server did not answer within 1 s; the connection was given up.");
}

// A worker task's statement that waits for a lock another client holds ends
// at once when the program's end is asked for, and says why; the task then
// opens no connection. A connection of the application's own thread (here
// the other client) is not touched.
TEST_F(DBTask, AWorkerTasksStatementThatWaitsEndsWithTheProgram)
{
    testing_support::ScopedProgramEndRecorder ends;
    TDBConnection holder;
    ASSERT_TRUE(holder.Connect()) << holder.LastError().toStdString();
    QSqlQuery lock(holder.Database());
    ASSERT_TRUE(holder.Database().transaction());
    ASSERT_TRUE(lock.exec(QStringLiteral("LOCK TABLE users IN SHARE MODE")));
    // Once the task's statement waits for the lock, the end is asked for
    // (looked for every 20 ms: the server raises no event).
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (lock.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE relation = 'users'::regclass AND NOT "
                                     "granted")) &&
            lock.next() && lock.value(0).toInt() > 0) {
            look.stop();
            RequestProgramEnd();
        }
    });
    look.start(20);

    bool inserted = true, givenUp = false, connectedAgain = true;
    QString error, errorAgain;
    long long opened = -1;
    const bool ended = RunAsWorkerTask(
        [&](TGenericThread&) {
            {
                TDBConnection db;
                if (!db.Connect())
                    return;
                QSqlQuery q(db.Database());
                q.prepare(QStringLiteral("INSERT INTO users (user_id, password) VALUES (?, ?)"));
                q.addBindValue(QStringLiteral("waiting"));
                q.addBindValue(QStringLiteral("pw"));
                inserted = q.exec();
                givenUp = db.LinkGivenUp();
                error = db.LastError();
            }
            const long long before = TDBConnection::OpenedCount();
            TDBConnection again;
            connectedAgain = again.Connect();
            errorAgain = again.LastError();
            opened = TDBConnection::OpenedCount() - before;
        },
        20000, [&] { holder.Database().rollback(); });

    ASSERT_TRUE(ended) << "the statement waited on for the lock";
    EXPECT_EQ(ends.Requests, 1);
    EXPECT_FALSE(inserted);
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(error, "The program is ending: the task's database work was given up.");
    EXPECT_FALSE(connectedAgain);
    EXPECT_EQ(errorAgain, error);
    EXPECT_EQ(opened, 0);
    // The other client's connection still works, and nothing was stored.
    ASSERT_TRUE(holder.Database().commit());
    EXPECT_TRUE(lock.exec(QStringLiteral("SELECT count(*) FROM users")) && lock.next() && lock.value(0).toInt() == 0);
}

// The schema holds every table and sequence the program uses, at version 24.
TEST_F(DBTask, SchemaHoldsTheProgramsTablesAndSequences)
{
    for (const char* table :
         {"db_version", "emailoptions", "users", "templates", "instrdetails", "quilantdefaults", "autocalgasranges",
          "instrument_information", "quilant", "sensordata", "results", "eventdata", "eventsensors", "sesdata",
          "sessensors", "dldata", "dlsensors"})
        EXPECT_EQ(Db->Scalar("SELECT count(*) FROM information_schema.tables WHERE table_name = ?", {table}).toInt(), 1)
            << table;
    for (const char* seq : {"eventdata_evtidx_seq", "eventsensors_evtsenidx_seq", "sesdata_sesidx_seq",
                            "sessensors_sessensorsidx_seq", "dldata_dlidx_seq", "dlsensors_dlsensorsidx_seq"})
        EXPECT_EQ(Db->Scalar("SELECT count(*) FROM information_schema.sequences WHERE sequence_name = ?", {seq}).toInt(),
                  1)
            << seq;
    EXPECT_EQ(Db->Scalar("SELECT db_version FROM db_version").toInt(), 24);
}

// Fields are found by name without regard to case, so the names the program
// uses ("CO+minautospancal", "Serial_Number") meet the lower-case columns.
TEST_F(DBTask, ColumnsAreFoundByTheProgramsNames)
{
    ASSERT_TRUE(Db->Exec("INSERT INTO autocalgasranges (instrumenttype, \"co+minautospancal\", so2maxautospancal, "
                         "h2sdefaultautospancal) VALUES (?, ?, ?, ?)",
                         {"QN", 40, 900, 250}))
        << Db->Error().toStdString();
    TDBConnection db;
    ASSERT_TRUE(db.Connect());
    QSqlQuery q(db.Database());
    q.prepare("SELECT * FROM AutoCalGasRanges WHERE InstrumentType = ?");
    q.addBindValue(QStringLiteral("QN"));
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("CO+minautospancal").toInt(), 40);
    EXPECT_EQ(q.value("so2maxautospancal").toInt(), 900);
    EXPECT_EQ(q.value("H2SDefaultAutoSpanCal").toInt(), 250);
    for (const char* name : {"CO-minautospancal", "LELmaxautospancal", "ClO2DefaultAutoSpanCal", "PH3minautospancal"})
        EXPECT_GE(q.record().indexOf(name), 0) << name;
}
