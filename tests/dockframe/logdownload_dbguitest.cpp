// Downloads through a simulated dock stored in the datalog tables of a real
// PostgreSQL database (DLToVendalDb "True"): the events and every session
// with its own records, a session with missing records, and the loggers kept
// when a store fails.

#include "DownloadRig.h"

#include "shell/DBConnection.h"
#include "shell/ShellDbFixture.h"
#include "shell/ShellGlobals.h"

#include <QSqlQuery>

using namespace frame_testing;

namespace {

// Runs log downloads through the simulated dock with storing to the database switched on, then
// checks what reached the datalog tables. SetUp starts the shell database fixture, sets the schema
// version and starts the rig, and TearDown drops the rig before the database fixture goes. Count
// reads one scalar, StoredMaxima joins the sensor, record and session tables to list one session's
// stored maxima in record order, and Maxima builds the expected list for a test to compare
// against.
class LogDownloadTables : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        // A skipped or failed base setup leaves no database, so no rig is built.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Version 24 has the datalog tables; the other download tests show that 23 leaves them
        // unavailable.
        DatabaseVersion = 24;
        D = std::make_unique<DownloadRig>();
        D->Rig.Options().DLToVendalDb = TextFlagTrue;
        ASSERT_TRUE(D->Rig.Start());
    }
    void TearDown() override
    {
        // Destroys the rig while the database fixture still exists.
        D.reset();
        ShellDbTest::TearDown();
    }

    qint64 Count(const QString& Sql) { return Db->Scalar(Sql).toLongLong(); }
    // The maxima of the records stored for the session that started at Start,
    // in record time order.
    QList<int> StoredMaxima(const QString& Start)
    {
        QList<int> out;
        // Uses its own connection from the fixture's server settings. The error results -1 and -2
        // can never equal a Maxima list, whose values are all positive, so a failure shows up as a
        // mismatch.
        TDBConnection db(DBSettingsOf(Db->Server()));
        if (!db.Connect())
            return {-1};
        QSqlQuery q(db.Database());
        // The start time is bound as text and cast to a timestamp, and ordering by record time
        // gives the logger's record order.
        q.prepare("SELECT s.pmax FROM dlsensors s JOIN dldata d ON d.dlidx = s.dlidx "
                  "JOIN sesdata h ON h.sesidx = d.sesidx WHERE h.starttime = ?::timestamp ORDER BY d.rectime");
        q.addBindValue(Start);
        if (!q.exec())
            return {-2};
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    // For example, Maxima(2, 5) gives 201, 202, 203, 204, 205.
    static QList<int> Maxima(int N, int Count)
    {
        QList<int> out;
        for (int m = 1; m <= Count; ++m)
            out << 100 * N + m;
        return out;
    }

    std::unique_ptr<DownloadRig> D;
};

TEST_F(LogDownloadTables, EventsAndTwoSessionsGoToTheTablesEachSessionWithItsOwnRecords)
{
    // Four events and two sessions, holding 3 and 5 records.
    D->FillLogs(4, {3, 5});
    ASSERT_TRUE(D->Dock());
    for (const char* line : {"****** Processing Event Data**********", "4 New Events Added to Database...",
                             "****** Processing Session Data**********", "Adding Datalogger records for Session 1",
                             "Adding Datalogger records for Session 2", "2 New Session(s) Added to Database",
                             "Eventlogger Cleared...", "Datalogger Cleared..."})
        EXPECT_TRUE(D->Rig.MemoHas(line)) << line << "\n" << D->MemoText();
    // Storing into the tables writes no export file.
    EXPECT_TRUE(D->ExportFiles().isEmpty());
    EXPECT_EQ(Count("SELECT count(*) FROM eventdata"), 4);
    EXPECT_EQ(Count("SELECT count(*) FROM eventsensors"), 4);
    EXPECT_EQ(Count("SELECT count(*) FROM sesdata"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM sessensors"), 2);
    // The session listed first ("RSS" 1) started on the 9th.
    EXPECT_EQ(StoredMaxima("2009-03-09 08:00:00"), Maxima(1, 3));
    EXPECT_EQ(StoredMaxima("2009-03-08 08:00:00"), Maxima(2, 5));
    // The stored point count matches the five records the second session holds.
    EXPECT_EQ(Count("SELECT numofpts FROM sesdata WHERE starttime = '2009-03-08 08:00:00'"), 5);
    EXPECT_TRUE(D->Cleared("CLE"));
    EXPECT_TRUE(D->Cleared("CLD"));
    EXPECT_FALSE(D->Rig.Frame->tmr_ENQ.isActive());
    EXPECT_TRUE(D->Rig.Widget("gauSesRecs")->isHidden());
}

TEST_F(LogDownloadTables, SessionWithMissingRecordsStoresOnlyTheRecordsItGot)
{
    D->FillLogs(0, {5, 5});
    // Session 1 keeps only two records while its header still states five, so only those two may
    // be stored.
    D->Rig.Instrument.Logs.Sessions()[0].Records.resize(2);
    D->Rig.Instrument.Logs.Sessions()[0].Header.StatedRecords = 5;
    ASSERT_TRUE(D->Dock());
    EXPECT_EQ(StoredMaxima("2009-03-09 08:00:00"), Maxima(1, 2)) << D->MemoText();
    EXPECT_EQ(StoredMaxima("2009-03-08 08:00:00"), Maxima(2, 5));
}

TEST_F(LogDownloadTables, FailedSessionStoreKeepsTheDataloggerOnly)
{
    // Without the sensor table the session store fails, while the events are still stored.
    ASSERT_TRUE(Db->Exec("ALTER TABLE dlsensors RENAME TO dlsensors_away"));
    D->FillLogs(2, {3});
    ASSERT_TRUE(D->Dock());
    EXPECT_TRUE(D->Rig.MemoHas("2 New Events Added to Database...")) << D->MemoText();
    EXPECT_TRUE(D->Rig.WaitMemoStarting("ERROR: Could NOT Save Session 1 to Database")) << D->MemoText();
    EXPECT_TRUE(D->Rig.MemoHas("*** Datalogger NOT Cleared: Session Data NOT SAVED ***"));
    EXPECT_EQ(Count("SELECT count(*) FROM sesdata"), 0);
    EXPECT_TRUE(D->Cleared("CLE"));
    EXPECT_FALSE(D->Cleared("CLD"));
    // The datalogger was not cleared, so the session stays in the instrument for the next
    // download.
    EXPECT_EQ(D->Rig.Instrument.Logs.Sessions().size(), 1u);

    // The next download stores the kept session whole.
    ASSERT_TRUE(Db->Exec("ALTER TABLE dlsensors_away RENAME TO dlsensors"));
    D->Rig.Remove();
    D->Rig.Instrument.Logs.ClearRecord();
    ASSERT_TRUE(D->Dock());
    EXPECT_TRUE(D->Rig.MemoHas("1 New Session(s) Added to Database")) << D->MemoText();
    EXPECT_EQ(StoredMaxima("2009-03-09 08:00:00"), Maxima(1, 3));
    EXPECT_TRUE(D->Cleared("CLD"));
}

TEST_F(LogDownloadTables, ResumedDownloadStoresEverySessionsRecords)
{
    D->FillLogs(1, {30, 3});
    auto original = D->Rig.Instrument.Command("DSD");
    // Session 2 (3 records) takes one packet and session 1's first 14 records take the second, so
    // the third request goes unanswered and the download stops at record 15.
    D->ReplaceAfter("DSD", 2, [](const QByteArray&) { return std::nullopt; });
    const int timeOut = D->Rig.Frame->Quilant1()->TimeOut();
    D->Rig.Frame->Quilant1()->SetTimeOut(-150);  // the records' time-out breaks the download off
    ASSERT_TRUE(D->Dock());
    // Restores the normal time-out so that the resumed download does not time out.
    D->Rig.Frame->Quilant1()->SetTimeOut(timeOut);
    ASSERT_TRUE(D->Rig.MemoHas("Timeout Occurred While Receiving Session 1 Records...")) << D->MemoText();
    EXPECT_EQ(Count("SELECT count(*) FROM sesdata"), 0);
    D->Rig.Remove();
    // Puts back the original record handler so that the resume gets answers.
    D->Rig.Instrument.SetCommand("DSD", original, D->Rig.Instrument.CommandLength("DSD"));
    ASSERT_TRUE(D->Dock());
    EXPECT_TRUE(D->Rig.MemoHas("Download Restarted at Session 1 - Record: 15")) << D->MemoText();
    EXPECT_EQ(StoredMaxima("2009-03-09 08:00:00"), Maxima(1, 30));
    EXPECT_EQ(StoredMaxima("2009-03-08 08:00:00"), Maxima(2, 3));
}

}  // namespace
