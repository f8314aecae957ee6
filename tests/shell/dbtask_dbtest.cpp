#include "platform/Wait.h"
#include "shell/DBConnection.h"
#include "shell/DBSettings.h"
#include "shell/ShellGlobals.h"
#include "shell/GenericThread.h"
#include "ShellDbFixture.h"
#include "support/PgTestDatabase.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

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
