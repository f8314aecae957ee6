#include "dockframe/DatalogTables.h"
#include "RowByRowDatalogWriter.h"
#include "shell/ShellDbFixture.h"
#include "support/LogSamples.h"
#include "support/PgTestDatabase.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

using namespace testing_support;

// Readable failure output for texts and lists of texts.
void PrintTo(const QString& Text, std::ostream* Os) { *Os << '"' << Text.toStdString() << '"'; }

namespace {

const QString Version = "6.63.0.0";
const QString Comment = "Downloaded By Quilant Norvale - v6.63.0.0";

// Every row of a table as PostgreSQL writes a row value, in key order.
QStringList Rows(const PgServer& Server, const QString& Table, const QString& Where = {})
{
    TDBConnection db(DBSettingsOf(Server));
    QStringList out;
    if (!db.Connect())
        return {"no connection"};
    QSqlQuery q(db.Database());
    if (!q.exec("SELECT t::text FROM " + testing_support::QuotedTable(Table) + " t " + Where + " ORDER BY 1"))
        return {"query failed"};
    // Ordered by the text; sort again by the leading key as a number.
    std::vector<std::pair<qint64, QString>> rows;
    while (q.next()) {
        const QString row = q.value(0).toString();
        rows.emplace_back(row.mid(1, row.indexOf(',') - 1).toLongLong(), row);
    }
    std::sort(rows.begin(), rows.end());
    for (auto& [key, row] : rows)
        out << row;
    return out;
}

const QStringList AllTables = {"eventdata", "eventsensors", "sesdata", "sessensors", "dldata", "dlsensors"};

HeaderFields SessionFields(uint32_t Serial, QDateTime Start, int Records, int Interval = 60)
{
    HeaderFields f;
    f.NumOfPts = int16_t(Records);
    const QDateTime stop = Start.addSecs(qint64(Records) * Interval);
    f.Start = Packed(Start.date().year(), Start.date().month(), Start.date().day(), Start.time().hour(),
                     Start.time().minute(), Start.time().second());
    f.Stop = Packed(stop.date().year(), stop.date().month(), stop.date().day(), stop.time().hour(),
                    stop.time().minute(), stop.time().second());
    f.Serial = Serial;
    f.Interval = int16_t(Interval);
    f.At60 = 2;  // H2S
    return f;
}

class DatalogTables : public ShellDbTest {
protected:
    TDatalogStoreInput Input()
    {
        TDatalogStoreInput in;
        in.SQLServerAvailable = true;
        in.DBSettings = DBSettings;
        in.LongVersion = Version;
        in.InstrumentType = 9;
        in.SensorCode = 2;  // H2S
        in.InstrumentSerial = 161;
        in.SensorPage.SetU32(quilantpage::sensoroff::LastZeroCal, Packed(2009, 3, 1, 8, 30, 15));
        in.SensorPage.SetU32(quilantpage::sensoroff::LastSpanCal, Packed(2009, 3, 1));
        return in;
    }
    TDatalogStoreCallbacks Out()
    {
        return {[this](const QString& Line) { Memo << Line; },
                [this](const TDatalogProgress& P) { Progress.push_back(P); }};
    }
    // Adds session headers (session 1 first as the instrument lists them)
    // and, for each, Records records numbered as the store pairs them: the
    // header listed last is session 1.
    static void AddSessions(TDatalogStoreInput& In, const std::vector<HeaderFields>& Headers)
    {
        In.SessionRecords = {TDatalogRecord{}};
        const int count = int(Headers.size());
        for (int i = 0; i < count; ++i) {
            In.Log.SessionHeaders.push_back(MakeHeader(Headers[size_t(i)]));
            const int k = count - i;
            In.SessionRecords.push_back(TDatalogRecord{});
            for (int m = 1; m <= Headers[size_t(i)].NumOfPts; ++m)
                In.SessionRecords.push_back(MakeRecord(uint8_t(k), uint8_t(m & 3), int16_t(10 * k + m),
                                                       int16_t(-m), int16_t(k)));
        }
    }
    qint64 Count(const QString& Table) { return Db->RowCount(Table); }

    // Stores Fast with the fast store into the fixture's database and
    // Reference with the row-by-row writer into Other; every table must end
    // the same, keys included.
    void CompareWithRowByRow(const TDatalogStoreInput& Fast, const TDatalogStoreInput& Reference,
                             ScopedPgDatabase& Other)
    {
        ASSERT_TRUE(AddEventsToDb(Fast, Out()).Ok()) << Memo.join('\n').toStdString();
        ASSERT_TRUE(AddSesDataToDb(Fast, Out()).Ok()) << Memo.join('\n').toStdString();
        RowByRowDatalogWriter writer(Reference);
        ASSERT_TRUE(writer.StoreEvents());
        ASSERT_TRUE(writer.StoreSessions());
        for (const QString& table : AllTables) {
            SCOPED_TRACE(table.toStdString());
            const QStringList rows = Rows(Db->Server(), table);
            EXPECT_EQ(rows, Rows(Other.Server(), table));
            if (!table.startsWith("event") || !Fast.Log.Events.empty()) {
                EXPECT_GT(rows.size(), 1);
            }
        }
    }

    QStringList Memo;
    std::vector<TDatalogProgress> Progress;
};

}  // namespace

TEST_F(DatalogTables, EveryColumnOfOneEvent)
{
    TDatalogStoreInput in = Input();
    in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 10, 15, 0), 55, -4, 90)};
    const TDatalogStoreResult r = AddEventsToDb(in, Out());
    ASSERT_TRUE(r.Ok()) << Memo.join('\n').toStdString();
    EXPECT_EQ(r.Added, 1);
    EXPECT_EQ(Rows(Db->Server(), "eventdata"),
              QStringList{"(1,QN,00161,\"2009-03-04 10:15:00\",\"2009-03-04 10:16:30\",90,-999,\"" + Comment + "\")"});
    EXPECT_EQ(Rows(Db->Server(), "eventsensors"), QStringList{"(1,1,100,0,H2S,N/A,55,-999,-4)"});
    EXPECT_EQ(Memo, (QStringList{"****** Processing Event Data**********",
                                 "Adding Event Data to Database, Please wait..."}));
    EXPECT_EQ(EventStoreResultLine(r), "1 New Events Added to Database...");
}

TEST_F(DatalogTables, EveryColumnOfOneSession)
{
    TDatalogStoreInput in = Input();
    HeaderFields f = SessionFields(123456789, QDateTime(QDate(2009, 3, 5), QTime(8, 0)), 2);
    f.Settings = 0x8102;
    f.Min = -5, f.Max = 250, f.Avg = 12, f.Twa = 7, f.Stel = 9, f.TempMin = -10, f.TempMax = 35;
    f.Danger = 100, f.Warn = 50, f.TwaAlarm = 25, f.StelAlarm = 150;
    f.Version = {{'6', '.', '3', 'A'}};
    f.AlarmFlags = 0xFFFB;
    f.At60 = 1;  // CO
    in.Log.SessionHeaders = {MakeHeader(f)};
    in.SessionRecords = {TDatalogRecord{}, TDatalogRecord{}, MakeRecord(1, 0x81, 300, -7, 120),
                         MakeRecord(1, 0, -1, -2, -3)};
    const TDatalogStoreResult r = AddSesDataToDb(in, Out());
    ASSERT_TRUE(r.Ok()) << Memo.join('\n').toStdString();
    const auto& s = Db->Server();
    EXPECT_EQ(Rows(s, "sesdata"),
              QStringList{"(1,QN,123456789,\"2009-03-05 08:00:00\",\"2009-03-05 08:02:00\",\"\",\"\",-999,-999,-999,"
                          "-999,-999,-999,-999,-32510,6.3A,-5,2,60,-10,35,\"" + Comment + "\")"});
    EXPECT_EQ(Rows(s, "sessensors"),
              QStringList{"(1,1,80,4,CO,456789,123456789,QN,250,-5,12,9,7,-999,-999,-999,100,50,150,25,"
                          "\"2009-03-01 08:30:15\",\"2009-03-01 00:00:00\",-5)"});
    EXPECT_EQ(Rows(s, "dldata"), (QStringList{"(1,1,\"2009-03-05 08:01:00\",-999,-999,-999,129,-999,-999,-999)",
                                              "(2,1,\"2009-03-05 08:02:00\",-999,-999,-999,0,-999,-999,-999)"}));
    EXPECT_EQ(Rows(s, "dlsensors"),
              (QStringList{"(1,1,1,80,CO,456789,300,-7,120,-999,-999,129)", "(2,1,2,80,CO,456789,-1,-2,-3,-999,-999,0)"}));
    EXPECT_EQ(Memo, (QStringList{"****** Processing Session Data**********",
                                 "Adding Session Data to Database, Please wait...",
                                 "Checking for Duplicate Sessions, Please wait...",
                                 "Adding Datalogger records for Session 1", "1 New Session(s) Added to Database"}));
    ASSERT_FALSE(Progress.empty());
    EXPECT_EQ(Progress.back().Records, 2);
    EXPECT_EQ(Progress.back().RecordsMax, 2);
    EXPECT_EQ(Progress.back().Session, 1);
    EXPECT_EQ(Progress.back().Sessions, 1);
}

// The rectime column holds timestamps: a session of 100 records every 60 s
// that stopped at 12:00:00 runs from 10:21:00 to 12:00:00, whatever the
// locale of the program.
TEST_F(DatalogTables, RecordTimesEndOnTheStopTime)
{
    TDatalogStoreInput in = Input();
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 5), QTime(10, 20)), 100)});
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok()) << Memo.join('\n').toStdString();
    EXPECT_EQ(Db->Scalar("SELECT stoptime::text FROM sesdata").toString(), "2009-03-05 12:00:00");
    EXPECT_EQ(Db->Scalar("SELECT pg_typeof(rectime)::text FROM dldata LIMIT 1").toString(),
              "timestamp without time zone");
    EXPECT_EQ(Db->Scalar("SELECT min(rectime)::text FROM dldata").toString(), "2009-03-05 10:21:00");
    EXPECT_EQ(Db->Scalar("SELECT max(rectime)::text FROM dldata").toString(), "2009-03-05 12:00:00");
    // Record m, in key order, at 10:20 + m minutes.
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM (SELECT rectime, row_number() OVER (ORDER BY dlidx) AS m FROM dldata) r "
                         "WHERE rectime = timestamp '2009-03-05 10:20:00' + m * interval '1 minute'")
                  .toInt(),
              100);
}

// Stop times and the "one second earlier" check are computed on dates: an
// event across midnight ends on the next day, and an event stored one second
// earlier on the day before is the same event.
TEST_F(DatalogTables, EventAcrossMidnight)
{
    TDatalogStoreInput in = Input();
    in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 23, 59, 30), 5, 2, 60)};
    ASSERT_TRUE(AddEventsToDb(in, Out()).Ok());
    EXPECT_EQ(Db->Scalar("SELECT stoptime::text FROM eventdata").toString(), "2009-03-05 00:00:30");

    ASSERT_TRUE(Db->Exec("INSERT INTO eventdata (instrument_type, instr_serial_number, starttime) "
                         "VALUES ('QN', '00161', '2009-03-05 23:59:59')"));
    in.Log.Events = {MakeEvent(Packed(2009, 3, 6), 5, 2, 60)};
    const TDatalogStoreResult r = AddEventsToDb(in, Out());
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Added, 0);
    EXPECT_EQ(r.AlreadyStored, 1);
    EXPECT_EQ(Count("eventdata"), 2);
}

// A start time, or that time less one second, already stored for this
// instrument makes an event or a session a duplicate; the same time stored
// for another instrument does not.
TEST_F(DatalogTables, StartOrOneSecondEarlierForThisInstrumentOnly)
{
    struct Case {
        const char* Name;
        const char* Type;
        const char* Serial;
        const char* Start;
        bool Duplicate;
    };
    const Case cases[] = {
        {"same start", "QN", "00161", "2009-03-05 08:00:00", true},
        {"one second earlier", "QN", "00161", "2009-03-05 07:59:59", true},
        {"one second later", "QN", "00161", "2009-03-05 08:00:01", false},
        {"two seconds earlier", "QN", "00161", "2009-03-05 07:59:58", false},
        {"another serial", "QN", "00162", "2009-03-05 08:00:00", false},
        {"another type", "FD", "00161", "2009-03-05 08:00:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const QString& table : AllTables)
            ASSERT_TRUE(Db->Exec("DELETE FROM " + table));
        ASSERT_TRUE(Db->Exec("INSERT INTO eventdata (instrument_type, instr_serial_number, starttime) VALUES (?, ?, ?)",
                             {c.Type, c.Serial, c.Start}));
        ASSERT_TRUE(Db->Exec("INSERT INTO sesdata (instrument_type, instr_serial_number, starttime) VALUES (?, ?, ?)",
                             {c.Type, c.Serial, c.Start}));
        TDatalogStoreInput in = Input();
        in.Log.Events = {MakeEvent(Packed(2009, 3, 5, 8, 0, 0), 1, 1, 10)};
        AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 5), QTime(8, 0)), 3)});
        const TDatalogStoreResult events = AddEventsToDb(in, Out());
        const TDatalogStoreResult sessions = AddSesDataToDb(in, Out());
        ASSERT_TRUE(events.Ok() && sessions.Ok());
        EXPECT_EQ(events.Added, c.Duplicate ? 0 : 1);
        EXPECT_EQ(sessions.Added, c.Duplicate ? 0 : 1);
        EXPECT_EQ(Count("eventsensors"), c.Duplicate ? 0 : 1);
        EXPECT_EQ(Count("dldata"), c.Duplicate ? 0 : 3);
    }
}

// Storing the same download again adds nothing and says so.
TEST_F(DatalogTables, SecondStoreAddsNothing)
{
    TDatalogStoreInput in = Input();
    in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 10, 0, 0), 1, 1, 10), MakeEvent(Packed(2009, 3, 4, 11, 0, 0), 2, 2, 20)};
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 4),
                     SessionFields(161, QDateTime(QDate(2009, 3, 2), QTime(8, 0)), 5)});
    ASSERT_TRUE(AddEventsToDb(in, Out()).Ok());
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok());
    QStringList before;
    for (const QString& t : AllTables)
        before += Rows(Db->Server(), t);
    Memo.clear();

    const TDatalogStoreResult events = AddEventsToDb(in, Out());
    const TDatalogStoreResult sessions = AddSesDataToDb(in, Out());
    EXPECT_TRUE(events.Ok() && sessions.Ok());
    EXPECT_EQ(events.Added, 0);
    EXPECT_EQ(events.AlreadyStored, 2);
    EXPECT_EQ(sessions.Added, 0);
    EXPECT_EQ(sessions.AlreadyStored, 2);
    EXPECT_EQ(EventStoreResultLine(events), "** NOTE: No New Events, All Events Already Stored in Database...");
    EXPECT_EQ(Memo.last(), "** NOTE: No New Session Data.  All Session Data was Previously Added to Database");
    EXPECT_FALSE(Memo.contains("Adding Datalogger records for Session 1"));
    QStringList after;
    for (const QString& t : AllTables)
        after += Rows(Db->Server(), t);
    EXPECT_EQ(after, before);
}

// The header the instrument lists last is session 1, with the records whose
// session number is 1.
TEST_F(DatalogTables, HeadersFromLastToFirst)
{
    TDatalogStoreInput in = Input();
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 1),
                     SessionFields(161, QDateTime(QDate(2009, 3, 2), QTime(8, 0)), 2),
                     SessionFields(161, QDateTime(QDate(2009, 3, 3), QTime(8, 0)), 3)});
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok());
    EXPECT_EQ(Db->Scalar("SELECT string_agg(starttime::date::text || ':' || numofpts, ' ' ORDER BY sesidx) FROM sesdata")
                  .toString(),
              "2009-03-03:3 2009-03-02:2 2009-03-01:1");
    // Session k's records carry k * 10 + m as their peak.
    EXPECT_EQ(Db->Scalar("SELECT string_agg(sesidx || ':' || pmax, ' ' ORDER BY dlsensorsidx) FROM dlsensors").toString(),
              "1:11 1:12 1:13 2:21 2:22 3:31");
    EXPECT_TRUE(Memo.contains("Adding Datalogger records for Session 3"));
}

// dldata and dlsensors rows that already carry the key a new session gets
// are removed before its records are added.
TEST_F(DatalogTables, StaleRecordsOfTheNewKeyAreRemoved)
{
    ASSERT_TRUE(Db->Exec("INSERT INTO dldata (sesidx, rectime) VALUES (1, '2001-01-01'), (1, '2001-01-02'), (2, '2001-01-03')"));
    ASSERT_TRUE(Db->Exec("INSERT INTO dlsensors (sesidx, dlidx, pmax) VALUES (1, 1, 77), (2, 3, 78)"));
    TDatalogStoreInput in = Input();
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 2)});
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok());
    EXPECT_TRUE(Memo.contains("Deleting Duplicate Data From Session"));
    EXPECT_EQ(Db->Scalar("SELECT string_agg(dlidx || ':' || sesidx, ' ' ORDER BY dlidx) FROM dldata").toString(),
              "3:2 4:1 5:1");
    EXPECT_EQ(Db->Scalar("SELECT string_agg(dlidx || ':' || coalesce(pmax, 0), ' ' ORDER BY dlsensorsidx) FROM dlsensors")
                  .toString(),
              "3:78 4:11 5:12");
}

// A failure inside a session stores nothing of it and nothing after it; the
// sessions before it stay, and the next store skips those and stores the
// rest whole.
TEST_F(DatalogTables, FailureMidSessionRollsItBack)
{
    ASSERT_TRUE(Db->Exec(R"(CREATE FUNCTION refuse_marker() RETURNS trigger AS $$
        BEGIN IF NEW.pmax = 22 THEN RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql)"));
    ASSERT_TRUE(Db->Exec("CREATE TRIGGER refuse BEFORE INSERT ON dlsensors FOR EACH ROW EXECUTE FUNCTION refuse_marker()"));
    TDatalogStoreInput in = Input();
    // Session 2's second record has the peak 22.
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 3),
                     SessionFields(161, QDateTime(QDate(2009, 3, 2), QTime(8, 0)), 3),
                     SessionFields(161, QDateTime(QDate(2009, 3, 3), QTime(8, 0)), 3)});
    const TDatalogStoreResult failed = AddSesDataToDb(in, Out());
    EXPECT_EQ(failed.Status, TDatalogStoreStatus::Failed);
    EXPECT_EQ(failed.Added, 1);
    EXPECT_EQ(Count("sesdata"), 1);
    EXPECT_EQ(Count("sessensors"), 1);
    EXPECT_EQ(Count("dldata"), 3);
    EXPECT_EQ(Count("dlsensors"), 3);
    ASSERT_GE(Memo.size(), 2);
    EXPECT_TRUE(Memo[Memo.size() - 2].startsWith("ERROR: Could NOT Save Session 2 to Database ("));
    EXPECT_TRUE(Memo[Memo.size() - 2].contains("disk full"));
    EXPECT_EQ(Memo.last(), "1 New Session(s) Added to Database");

    ASSERT_TRUE(Db->Exec("DROP TRIGGER refuse ON dlsensors"));
    Memo.clear();
    const TDatalogStoreResult again = AddSesDataToDb(in, Out());
    EXPECT_TRUE(again.Ok());
    EXPECT_EQ(again.Added, 2);
    EXPECT_EQ(again.AlreadyStored, 1);
    EXPECT_EQ(Count("sesdata"), 3);
    EXPECT_EQ(Count("sessensors"), 3);
    EXPECT_EQ(Db->Scalar("SELECT string_agg(n::text, ' ' ORDER BY sesidx) FROM "
                         "(SELECT s.sesidx, count(d.dlidx) AS n FROM sesdata s LEFT JOIN dldata d USING (sesidx) "
                         "GROUP BY s.sesidx) c")
                  .toString(),
              "3 3 3");
    EXPECT_EQ(Count("dlsensors"), 9);
}

// A failure in a later batch: the batches before it and the sessions of its
// own batch before the failing one are stored, nothing from the failing one
// on; the next store stores the rest whole.
TEST_F(DatalogTables, FailureInALaterBatchKeepsTheSessionsBeforeIt)
{
    ASSERT_TRUE(Db->Exec(R"(CREATE FUNCTION refuse_marker() RETURNS trigger AS $$
        BEGIN IF NEW.pmax = 25 * 10 + 3 AND NEW.pmin = -3 THEN RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql)"));
    ASSERT_TRUE(Db->Exec("CREATE TRIGGER refuse BEFORE INSERT ON dlsensors FOR EACH ROW EXECUTE FUNCTION refuse_marker()"));
    TDatalogStoreInput in = Input();
    std::vector<HeaderFields> headers;
    for (int i = 0; i < 40; ++i)  // 40 sessions of 100 records: batches of 20
        headers.push_back(SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)).addSecs(qint64(i) * -86400), 100));
    AddSessions(in, headers);  // record m of session k: peak 10 k + m, minimum -m; session 25 fails

    const TDatalogStoreResult failed = AddSesDataToDb(in, Out());
    EXPECT_EQ(failed.Status, TDatalogStoreStatus::Failed);
    EXPECT_EQ(failed.Added, 24);
    EXPECT_TRUE(Memo.contains("Adding Datalogger records for Session 24"));
    EXPECT_FALSE(Memo.contains("Adding Datalogger records for Session 25"));
    EXPECT_TRUE(Memo[Memo.size() - 2].startsWith("ERROR: Could NOT Save Session 25 to Database ("));
    EXPECT_EQ(Count("sesdata"), 24);
    EXPECT_EQ(Count("sessensors"), 24);
    EXPECT_EQ(Count("dldata"), 2400);
    EXPECT_EQ(Count("dlsensors"), 2400);

    ASSERT_TRUE(Db->Exec("DROP TRIGGER refuse ON dlsensors"));
    const TDatalogStoreResult again = AddSesDataToDb(in, Out());
    EXPECT_TRUE(again.Ok());
    EXPECT_EQ(again.Added, 16);
    EXPECT_EQ(again.AlreadyStored, 24);
    EXPECT_EQ(Count("sesdata"), 40);
    EXPECT_EQ(Count("dlsensors"), 4000);
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM sesdata s WHERE (SELECT count(*) FROM dldata d WHERE d.sesidx = s.sesidx) <> 100")
                  .toInt(),
              0);
}

TEST_F(DatalogTables, FailedEventEndsTheStore)
{
    ASSERT_TRUE(Db->Exec(R"(CREATE FUNCTION refuse_event() RETURNS trigger AS $$
        BEGIN IF NEW.pmax = 2 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql)"));
    ASSERT_TRUE(Db->Exec("CREATE TRIGGER refuse BEFORE INSERT ON eventsensors FOR EACH ROW EXECUTE FUNCTION refuse_event()"));
    TDatalogStoreInput in = Input();
    in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 10, 0, 0), 1, 1, 10), MakeEvent(Packed(2009, 3, 4, 11, 0, 0), 2, 2, 20),
                     MakeEvent(Packed(2009, 3, 4, 12, 0, 0), 3, 3, 30)};
    const TDatalogStoreResult r = AddEventsToDb(in, Out());
    EXPECT_EQ(r.Status, TDatalogStoreStatus::Failed);
    EXPECT_EQ(EventStoreResultLine(r), "** ERROR: Added to Events to Database...");
    EXPECT_TRUE(Memo.last().startsWith("ERROR: Could NOT Save Event 2 to Database ("));
    // The event whose sensor row failed is not stored without it.
    EXPECT_EQ(Count("eventdata"), 1);
    EXPECT_EQ(Count("eventsensors"), 1);
}

// A resumed download keeps the records of the sessions finished before the
// interruption, so every session is stored with all its records.
TEST_F(DatalogTables, ResumeStoresEverySessionsRecords)
{
    TDatalogStoreInput in = Input();
    const std::vector<HeaderFields> fields = {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 2),
                                              SessionFields(161, QDateTime(QDate(2009, 3, 2), QTime(8, 0)), 3),
                                              SessionFields(161, QDateTime(QDate(2009, 3, 3), QTime(8, 0)), 4)};
    for (const HeaderFields& f : fields)
        in.Log.SessionHeaders.push_back(MakeHeader(f));
    const auto records = [&](int Session) {
        std::vector<TDatalogRecord> out;
        for (int m = 1; m <= fields[size_t(Session - 1)].NumOfPts; ++m)
            out.push_back(MakeRecord(uint8_t(4 - Session), 0, int16_t(m), 0, 0));
        return out;
    };
    std::vector<TDatalogRecord> collected;
    StartSessionRecords(collected, false);
    ProcessDLs(collected, records(3), 3, 3);
    ProcessDLs(collected, records(2), 2, 3);
    // Interrupted during session 1; the instrument comes back and the
    // download resumes at session 1.
    StartSessionRecords(collected, true);
    ProcessDLs(collected, records(1), 1, 3);
    in.SessionRecords = collected;
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok());
    EXPECT_EQ(Db->Scalar("SELECT string_agg(n::text, ' ' ORDER BY sesidx) FROM "
                         "(SELECT s.sesidx, s.numofpts, count(d.dlidx) AS n FROM sesdata s LEFT JOIN dldata d "
                         "USING (sesidx) GROUP BY s.sesidx) c")
                  .toString(),
              "4 3 2");
}

TEST(SessionRecordCollection, ProcessDLs)
{
    const TDatalogRecord empty{};
    const TDatalogRecord a = MakeRecord(2, 0, 1, 1, 1), b = MakeRecord(1, 0, 2, 2, 2), c = MakeRecord(1, 0, 3, 3, 3);
    std::vector<TDatalogRecord> v = {a, a, a};
    StartSessionRecords(v, true);
    EXPECT_EQ(v.size(), 3u);
    StartSessionRecords(v, false);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(ProcessDLs(v, {a}, 2, 2));
    EXPECT_EQ(v, (std::vector<TDatalogRecord>{empty, a}));
    ProcessDLs(v, {b, c}, 1, 2);
    EXPECT_EQ(v, (std::vector<TDatalogRecord>{empty, a, empty, b, c}));
    // A pass that starts again at the top session starts the collection anew.
    ProcessDLs(v, {a}, 2, 2);
    EXPECT_EQ(v, (std::vector<TDatalogRecord>{empty, a}));
    ProcessDLs(v, {}, 1, 2);
    EXPECT_EQ(v, (std::vector<TDatalogRecord>{empty, a, empty}));
}

TEST(DatalogRouting, WhereTheLogsGo)
{
    TGlobalOptions o;
    EXPECT_FALSE(EventsGoToTables(o, 24));
    o.DLToVendalDb = TextFlagTrue;
    EXPECT_TRUE(EventsGoToTables(o, 24));
    EXPECT_FALSE(EventsGoToTables(o, 23));
    EXPECT_TRUE(SessionsGoToTables(o, 24, 9, true));
    EXPECT_FALSE(SessionsGoToTables(o, 24, 9, false));
    EXPECT_FALSE(SessionsGoToTables(o, 24, 10, true));
    EXPECT_FALSE(SessionsGoToTables(o, 23, 9, true));
    o.DLToVendalDb = "true";
    EXPECT_FALSE(SessionsGoToTables(o, 24, 9, true));
}

// A disposable instrument: "FD" in every type column, its times counted
// from its power-on.
TEST_F(DatalogTables, DisposableInstrument)
{
    TDatalogStoreInput in = Input();
    in.InstrumentType = 10;
    in.Log.Clock = TInstrumentClock{quilant::DisposableType, QDateTime(QDate(2009, 3, 1), QTime(6, 0))};
    in.Log.Events = {MakeEvent(3600, 1, 1, 30)};
    HeaderFields f;
    f.Start = 7200, f.Stop = 7320, f.NumOfPts = 2, f.Interval = 60, f.Serial = 161;
    in.Log.SessionHeaders = {MakeHeader(f)};
    in.SessionRecords = {TDatalogRecord{}, TDatalogRecord{}, MakeRecord(1, 0, 1, 1, 1), MakeRecord(1, 0, 2, 2, 2)};
    ASSERT_TRUE(AddEventsToDb(in, Out()).Ok());
    ASSERT_TRUE(AddSesDataToDb(in, Out()).Ok());
    EXPECT_EQ(Db->Scalar("SELECT instrument_type || starttime || '/' || stoptime FROM eventdata").toString(),
              "FD2009-03-01 07:00:00/2009-03-01 07:00:30");
    EXPECT_EQ(Db->Scalar("SELECT instrument_type || starttime || '/' || stoptime FROM sesdata").toString(),
              "FD2009-03-01 08:00:00/2009-03-01 08:02:00");
    EXPECT_EQ(Db->Scalar("SELECT instrument_type FROM sessensors").toString(), "FD");
    EXPECT_EQ(Db->Scalar("SELECT string_agg(rectime::text, ' ' ORDER BY dlidx) FROM dldata").toString(),
              "2009-03-01 08:01:00 2009-03-01 08:02:00");
}

// Nothing is stored, and no connection is tried, while the database is not
// available; a connection that fails stores nothing either.
TEST_F(DatalogTables, NoDatabaseStoresNothing)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        TDatalogStoreInput in = Input();
        if (attempt == 0)
            in.SQLServerAvailable = false;
        else
            in.DBSettings.ServerPort = "0";
        in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 10, 0, 0), 1, 1, 10)};
        AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 2)});
        Memo.clear();
        const TDatalogStoreResult events = AddEventsToDb(in, Out());
        const TDatalogStoreResult sessions = AddSesDataToDb(in, Out());
        EXPECT_EQ(events.Status, TDatalogStoreStatus::NoConnection);
        EXPECT_EQ(sessions.Status, TDatalogStoreStatus::NoConnection);
        EXPECT_EQ(EventStoreResultLine(events), "** ERROR: Added to Events to Database...");
        EXPECT_TRUE(Memo.contains("ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!"));
        // A connection that was tried says why it failed.
        const QString reason = "Database Error: The database server port is not a valid number.";
        if (attempt == 0) {
            EXPECT_EQ(Memo.last(), "ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!");
            EXPECT_FALSE(Memo.contains(reason));
        } else {
            EXPECT_EQ(Memo.mid(Memo.size() - 2),
                      (QStringList{"ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!", reason}));
        }
    }
    for (const QString& t : AllTables)
        EXPECT_EQ(Count(t), 0) << t.toStdString();
}

// The store runs on the frame's worker thread and reports its lines there.
TEST_F(DatalogTables, RunsOnTheWorkerThread)
{
    TDatalogStoreInput in = Input();
    AddSessions(in, {SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)), 5)});
    TDatalogStoreResult result;
    std::atomic<bool> onWorker{false};
    QStringList lines;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread& Thread) {
        onWorker = QThread::currentThread() != QCoreApplication::instance()->thread();
        result = AddSesDataToDb(in, {[&](const QString& Line) { Thread.SyncMethod([&] { lines << Line; }); }, {}});
    }));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(lines.last(), "1 New Session(s) Added to Database");
    EXPECT_EQ(Count("dlsensors"), 5);
}

// The store's own settings end with its batches: the next task on the
// worker's kept connection runs with the server's settings, as a task on a
// connection of its own does.
TEST_F(DatalogTables, TheWorkersNextTaskRunsWithTheServersSettings)
{
    TDatalogStoreInput in = Input();
    // Two batches, the first one refused by the database once, so that the
    // settings of a stored, a failed and a retried batch are all seen.
    std::vector<HeaderFields> headers;
    for (int k = 0; k < 40; ++k)
        headers.push_back(SessionFields(161, QDateTime(QDate(2009, 3, 1), QTime(8, 0)).addSecs(3600 * k), 2));
    AddSessions(in, headers);
    ASSERT_TRUE(Db->Exec(R"(CREATE TABLE refused_once (done boolean))"));
    ASSERT_TRUE(Db->Exec(R"(CREATE FUNCTION refuse_once() RETURNS trigger AS $$
        BEGIN
            IF NOT EXISTS (SELECT 1 FROM refused_once) THEN
                RAISE EXCEPTION 'refused once';
            END IF;
            RETURN NEW;
        END $$ LANGUAGE plpgsql)"));
    ASSERT_TRUE(Db->Exec("CREATE TRIGGER refuse_once BEFORE INSERT ON sesdata FOR EACH STATEMENT "
                         "EXECUTE FUNCTION refuse_once()"));
    const auto settings = [](QSqlDatabase& Connection) {
        QSqlQuery q(Connection);
        QStringList out;
        if (q.exec("SELECT pg_backend_pid(), current_setting('jit'), current_setting('plan_cache_mode')") && q.next())
            out << q.value(0).toString() << q.value(1).toString() << q.value(2).toString();
        return out;
    };
    const auto task = [&] {
        TDBConnection db;
        return db.Connect() ? settings(db.Database()) : QStringList{"no connection"};
    };
    const QStringList fresh = task();  // a connection of its own: the server's settings
    ASSERT_EQ(fresh.size(), 3);
    TDatalogStoreResult failed, stored;
    QStringList before, afterFailed, afterStored;
    bool allowed = false;
    ASSERT_TRUE(RunAsWorkerTask([&](TGenericThread&) {
        before = task();
        failed = AddSesDataToDb(in, Out());
        afterFailed = task();
        allowed = Db->Exec("INSERT INTO refused_once VALUES (true)");
        stored = AddSesDataToDb(in, Out());
        afterStored = task();
    }));
    ASSERT_TRUE(allowed);
    EXPECT_EQ(failed.Status, TDatalogStoreStatus::Failed);
    EXPECT_TRUE(stored.Ok()) << Memo.join('\n').toStdString();
    EXPECT_EQ(stored.Added, 40);
    ASSERT_EQ(before.size(), 3);
    // One connection throughout, kept by the worker.
    EXPECT_EQ(afterFailed.value(0), before.value(0));
    EXPECT_EQ(afterStored.value(0), before.value(0));
    EXPECT_EQ(afterFailed.mid(1), fresh.mid(1));
    EXPECT_EQ(afterStored.mid(1), fresh.mid(1));
}

// The fast store leaves exactly the rows, keys included, that the
// row-by-row writer leaves, starting from the same tables: some of the
// download stored before, stale records under the next session key.
TEST_F(DatalogTables, FastStoreEqualsRowByRowWriter)
{
    ScopedPgDatabase other;
    ASSERT_TRUE(other.Ready()) << other.Error().toStdString();
    TDatalogStoreInput in = Input();
    in.Log.Events = {MakeEvent(Packed(2009, 3, 4, 10, 0, 0), 1, 1, 10), MakeEvent(Packed(2009, 3, 4, 10, 0, 1), 2, 2, 20),
                     MakeEvent(Packed(2009, 3, 4, 23, 59, 59), -3, -3, 30), MakeEvent(Packed(2009, 3, 5), 4, 4, 40)};
    std::vector<HeaderFields> headers;
    for (int i = 0; i < 6; ++i) {
        HeaderFields f = SessionFields(161 + (i == 4), QDateTime(QDate(2009, 3, 1 + i), QTime(23, 58)), 7 * i, 30 + i);
        f.Settings = uint16_t(0x8000 + i), f.Min = int16_t(-i), f.Max = int16_t(i * 100), f.Avg = int16_t(i);
        f.Twa = 1, f.Stel = 2, f.TempMin = -3, f.TempMax = 4, f.Danger = 5, f.Warn = 6, f.TwaAlarm = 7, f.StelAlarm = 8;
        f.AlarmFlags = uint16_t(0xF000 | i);
        f.At60 = uint16_t(i % 3);
        f.Version = {{'V', uint8_t('0' + i), 0, 'x'}};
        headers.push_back(f);
    }
    AddSessions(in, headers);

    const auto prepare = [&](const PgServer& Server, TDatalogStoreInput& Target) {
        Target.DBSettings = DBSettingsOf(Server);
        TDBConnection db(Target.DBSettings);
        ASSERT_TRUE(db.Connect());
        QSqlQuery q(db.Database());
        // The second event and the session listed fourth (session 3) are stored already.
        ASSERT_TRUE(q.exec("INSERT INTO eventdata (instrument_type, instr_serial_number, starttime) "
                           "VALUES ('QN', '00161', '2009-03-04 10:00:01')"));
        ASSERT_TRUE(q.exec("INSERT INTO sesdata (instrument_type, instr_serial_number, starttime) "
                           "VALUES ('QN', '00161', '2009-03-04 23:58:00')"));
        // Stale records under the key the next session gets.
        ASSERT_TRUE(q.exec("INSERT INTO dldata (sesidx, rectime) VALUES (2, '2001-01-01'), (2, '2001-01-01')"));
        ASSERT_TRUE(q.exec("INSERT INTO dlsensors (sesidx, dlidx) VALUES (2, 1), (2, 2)"));
    };
    TDatalogStoreInput fast = in, reference = in;
    prepare(Db->Server(), fast);
    prepare(other.Server(), reference);
    CompareWithRowByRow(fast, reference, other);
    EXPECT_EQ(Count("sesdata"), 6);
    EXPECT_EQ(Count("dldata"), 7 * (0 + 1 + 2 + 4 + 5));
}

// Many sessions go in several batches, one far longer than a batch holds;
// sessions of the same download that repeat an earlier one (same start, or
// one second later) are skipped as the row-by-row writer skips them.
TEST_F(DatalogTables, FastStoreEqualsRowByRowWriterOverManyBatches)
{
    ScopedPgDatabase other;
    ASSERT_TRUE(other.Ready()) << other.Error().toStdString();
    TDatalogStoreInput in = Input();
    std::vector<HeaderFields> headers;
    for (int i = 0; i < 80; ++i) {
        const int records = i == 60 ? 2100 : (i * 7) % 45;
        headers.push_back(SessionFields(161, QDateTime(QDate(2009, 1, 1), QTime(6, 0)).addSecs(qint64(i) * -86400),
                                        records, 1 + i % 5));
        headers.back().Max = int16_t(i);
    }
    const auto copyStart = [&](int To, int From, int Seconds) {
        headers[size_t(To)].Start = headers[size_t(From)].Start + uint32_t(Seconds);
    };
    copyStart(20, 21, 0);   // listed earlier, stored later: a repeat
    copyStart(30, 31, 1);   // one second later: a repeat
    copyStart(40, 41, -1);  // one second earlier: a session of its own
    copyStart(50, 51, 0);
    headers[50].Serial = 162;  // another instrument: a session of its own
    headers[3].Version = {{'"', '\\', ',', '}'}};  // texts that array literals quote
    headers[4].Version = {{'{', 'N', 'U', 0xE9}};
    AddSessions(in, headers);
    TDatalogStoreInput fast = in, reference = in;
    fast.DBSettings = DBSettingsOf(Db->Server());
    reference.DBSettings = DBSettingsOf(other.Server());
    CompareWithRowByRow(fast, reference, other);
    EXPECT_EQ(Count("sesdata"), 78);
    EXPECT_EQ(Db->Scalar("SELECT count(*) FROM dldata d JOIN sesdata s USING (sesidx) WHERE s.numofpts = 2100").toInt(),
              2100);
}
