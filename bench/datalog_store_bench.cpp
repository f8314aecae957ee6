// Storing a full datalog (8184 records) in the datalog tables, in one session
// and over 255 sessions, side by side with COPY of the same rows on the same
// server. Each iteration empties the tables, takes the keys from the
// sequences (as the store takes them) and formats the rows, then times only
// the COPY of those rows in one transaction over a connection that is
// already open: the least the server and the link need for these rows. It
// then empties the tables again and times AddSesDataToDb on the same
// download, run as a dock frame's worker runs it (with the connection the
// worker keeps between its tasks).
//
// Needs the PostgreSQL server of the tests: start one with
//   eval "$(bash scripts/pg.sh start /tmp/dockhost-bench-pg)"
// (stop it with bash scripts/pg.sh stop /tmp/dockhost-bench-pg); each run
// works in a scratch database of its own.
//
// Counters: copy_ms and store_ms (medians of the iterations), rows (rows
// written per store), and vs_copy: the store's row rate as a fraction of
// COPY's (copy time / store time); the goal is at least 0.5. The optional
// RowByRow benchmark shows what one statement per row costs.

#include "BenchSupport.h"
#include "dockframe/DatalogTables.h"
#include "shell/DBConnection.h"
#include "shell/DateTimeToSQLStr.h"
#include "shell/ShellDbFixture.h"
#include "support/LogSamples.h"
#include "support/PgTestDatabase.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr int FullDatalog = 8184;

std::unique_ptr<ScopedPgDatabase> Database;

TDBSettings Settings() { return DBSettingsOf(Database->Server()); }

// A full datalog over Sessions sessions of (nearly) equal length, records
// numbered as the store pairs them with the headers.
TDatalogStoreInput FullDownload(int Sessions)
{
    TDatalogStoreInput in;
    in.SQLServerAvailable = true;
    in.DBSettings = Settings();
    in.LongVersion = QStringLiteral("6.63.0.0");
    in.InstrumentType = 9;
    in.SensorCode = 2;
    in.InstrumentSerial = 161;
    in.SessionRecords = {TDatalogRecord{}};
    QDateTime start(QDate(2009, 3, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < Sessions; ++i) {
        const int records = FullDatalog / Sessions + (i < FullDatalog % Sessions ? 1 : 0);
        const QDateTime stop = start.addSecs(qint64(records) * 10);
        HeaderFields f;
        f.NumOfPts = int16_t(records);
        f.Start = Packed(start.date().year(), start.date().month(), start.date().day(), start.time().hour(),
                         start.time().minute(), start.time().second());
        f.Stop = Packed(stop.date().year(), stop.date().month(), stop.date().day(), stop.time().hour(),
                        stop.time().minute(), stop.time().second());
        f.Serial = 161;
        f.Interval = 10;
        f.At60 = 2;
        in.Log.SessionHeaders.push_back(MakeHeader(f));
        in.SessionRecords.push_back(TDatalogRecord{});
        for (int m = 1; m <= records; ++m)
            in.SessionRecords.push_back(MakeRecord(uint8_t(Sessions - i), uint8_t(m & 1), int16_t(m % 500),
                                                   int16_t(m % 7), int16_t(m % 100)));
        start = stop.addSecs(3600);
    }
    return in;
}

qint64 RowsOf(const TDatalogStoreInput& In)
{
    return 2 * qint64(In.Log.SessionHeaders.size()) + 2 * qint64(In.SessionRecords.size() - In.Log.SessionHeaders.size() - 1);
}

void EmptyTables()
{
    Database->Exec(QStringLiteral("TRUNCATE sesdata, sessensors, dldata, dlsensors RESTART IDENTITY"));
}

// --- COPY of the same rows ------------------------------------------------------------

PGconn* HandleOf(QSqlDatabase& Db)
{
    const QVariant v = Db.driver()->handle();
    // The driver hands out its libpq connection (PGconn is struct pg_conn).
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

bool Run(PGconn* Conn, const char* Sql)
{
    PGresult* r = PQexec(Conn, Sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
}

std::vector<qint64> Keys(PGconn* Conn, const char* Sequence, qint64 Count)
{
    const QByteArray count = QByteArray::number(Count);
    const char* values[] = {Sequence, count.constData()};
    PGresult* r = PQexecParams(Conn, "SELECT nextval($1::regclass) FROM generate_series(1, $2::bigint)", 2, nullptr,
                               values, nullptr, nullptr, 0);
    std::vector<qint64> out;
    for (int i = 0; i < PQntuples(r); ++i)
        out.push_back(QByteArray(PQgetvalue(r, i, 0)).toLongLong());
    PQclear(r);
    std::sort(out.begin(), out.end());
    return out;
}

bool Copy(PGconn* Conn, const char* Sql, const QByteArray& Data)
{
    PGresult* r = PQexec(Conn, Sql);
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started)
        return false;
    if (PQputCopyData(Conn, Data.constData(), int(Data.size())) != 1 || PQputCopyEnd(Conn, nullptr) != 1)
        return false;
    bool ok = true;
    while ((r = PQgetResult(Conn)) != nullptr) {
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (!ok)
        std::fprintf(stderr, "COPY failed: %s\n", PQerrorMessage(Conn));
    return ok;
}

// The rows the store writes, formatted for COPY, with their keys taken from
// the sequences as the store takes them.
struct TCopyRows {
    QByteArray Ses, Sen, Dl, Ds;
};

TCopyRows FormatRows(PGconn* Conn, const TDatalogStoreInput& In)
{
    TCopyRows rows;
    const TInstrumentClock& clock = In.Log.Clock;
    const int count = int(In.Log.SessionHeaders.size());
    const std::vector<qint64> sesKeys = Keys(Conn, "sesdata_sesidx_seq", count);
    const qint64 records = qint64(In.SessionRecords.size()) - count - 1;
    const std::vector<qint64> dlKeys = Keys(Conn, "dldata_dlidx_seq", records);
    const QByteArray comment = DownloadCommentText(In.LongVersion).toUtf8();
    size_t next = 0;
    for (int k = 1; k <= count; ++k) {
        const TSessionHeaderRecord& h = In.Log.SessionHeaders[size_t(count - k)];
        const QByteArray key = QByteArray::number(sesKeys[size_t(k - 1)]);
        const QDateTime stop = clock.Date(h.StopTime());
        rows.Ses += key + "\tQN\t00161\t" + DateTimeToSQLStr(clock.Date(h.StartTime())).toLatin1() + '\t'
            + DateTimeToSQLStr(stop).toLatin1() + "\t\t\t-999\t-999\t-999\t-999\t-999\t-999\t-999\t"
            + QByteArray::number(int16_t(h.Settings())) + "\t0000\t0\t" + QByteArray::number(h.NumOfPts()) + '\t'
            + QByteArray::number(h.SampleInterval()) + "\t0\t0\t" + comment + '\n';
        rows.Sen += key + "\t100\t4\tH2S\t00161\t00161\tQN\t0\t0\t0\t0\t0\t-999\t-999\t-999\t0\t0\t0\t0\t"
                          "2009-03-01 08:30:15\t2009-03-01 00:00:00\t0\n";
        const QDateTime base = stop.addSecs(-qint64(h.NumOfPts()) * h.SampleInterval());
        qint64 m = 0;
        for (size_t i = 1; i < In.SessionRecords.size(); ++i) {
            const TDatalogRecord& r = In.SessionRecords[i];
            if (r.Session != k)
                continue;
            const QByteArray dlidx = QByteArray::number(dlKeys[next++]);
            const QByteArray flags = QByteArray::number(r.AlarmFlags);
            rows.Dl += dlidx + '\t' + key + '\t' + DateTimeToSQLStr(base.addSecs(++m * h.SampleInterval())).toLatin1()
                + "\t-999\t-999\t-999\t" + flags + "\t-999\t-999\t-999\n";
            rows.Ds += key + '\t' + dlidx + "\t100\tH2S\t00161\t" + QByteArray::number(r.MaxReading) + '\t'
                + QByteArray::number(r.MinReading) + '\t' + QByteArray::number(r.AvgReading) + "\t-999\t-999\t"
                + flags + '\n';
        }
    }
    return rows;
}

// The formatted rows by COPY in one transaction, over an open connection:
// what writing these rows costs the server and the link at the least.
bool CopyRows(PGconn* Conn, const TCopyRows& Rows)
{
    return Run(Conn, "BEGIN")
        && Copy(Conn,
                "COPY sesdata (sesidx, instrument_type, instr_serial_number, starttime, stoptime, usertext, "
                "locationtext, userid, locationid, alarmstatus1, alarmstatus2, voccode, lelgascode, ppmperlel, "
                "settings, software_ver, alarmflags, numofpts, sampleint, tempmin, tempmax, comments) FROM STDIN",
                Rows.Ses)
        && Copy(Conn,
                "COPY sessensors (sesidx, senid, sensorslot, sensor_name, sensor_serial, instr_serial_number, "
                "instrument_type, pmax, pmin, pavg, stel, twa, dangeralmlow, warnalmlow, needscal, dangeralmhigh, "
                "warnalmhigh, stelalm, twaalm, lastzero, lastspan, sensoralms) FROM STDIN",
                Rows.Sen)
        && Copy(Conn,
                "COPY dldata (dlidx, sesidx, rectime, tempmin, tempmax, batt, alarmstatus1, alarmstatus2, "
                "alarmstatus3, alarmstatus4) FROM STDIN",
                Rows.Dl)
        && Copy(Conn,
                "COPY dlsensors (sesidx, dlidx, senid, sensor_name, sensor_serial, pmax, pmin, pavg, stel, twa, "
                "alarmflags) FROM STDIN",
                Rows.Ds)
        && Run(Conn, "COMMIT");
}

double Seconds(Clock::time_point Since)
{
    return std::chrono::duration<double>(Clock::now() - Since).count();
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

void StoreVsCopy(benchmark::State& State)
{
    const TDatalogStoreInput in = FullDownload(int(State.range(0)));
    // The COPY side's connection stays open; the store runs as a dock
    // frame's worker runs it, with the connection the worker keeps.
    TDBConnection copyDb(in.DBSettings);
    PGconn* conn = copyDb.Connect() ? HandleOf(copyDb.Database()) : nullptr;
    if (!conn) {
        State.SkipWithError("no connection for COPY");
        return;
    }
    TKeptDBConnection kept;
    std::vector<double> copyTimes, storeTimes;
    for (auto _ : State) {
        EmptyTables();
        const TCopyRows rows = FormatRows(conn, in);  // keys and text outside the timing
        const auto c0 = Clock::now();
        const bool copied = CopyRows(conn, rows);
        copyTimes.push_back(Seconds(c0));
        EmptyTables();
        const auto s0 = Clock::now();
        const TDatalogStoreResult r = AddSesDataToDb(in);
        const double t = Seconds(s0);
        storeTimes.push_back(t);
        State.SetIterationTime(t);
        if (!copied || !r.Ok() || r.Added != int(in.Log.SessionHeaders.size())) {
            State.SkipWithError("a store failed");
            return;
        }
    }
    const double copy = Median(copyTimes), store = Median(storeTimes);
    State.counters["copy_ms"] = copy * 1000;
    State.counters["store_ms"] = store * 1000;
    State.counters["rows"] = double(RowsOf(in));
    State.counters["vs_copy"] = store > 0 ? copy / store : 0;
}
BENCHMARK(StoreVsCopy)->Arg(1)->Arg(255)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// One statement per row, a transaction per session: the yardstick of the
// tests, for comparison.
void RowByRow(benchmark::State& State)
{
    const TDatalogStoreInput in = FullDownload(int(State.range(0)));
    for (auto _ : State) {
        EmptyTables();
        const auto s0 = Clock::now();
        TDBConnection db(in.DBSettings);
        bool ok = db.Connect() && db.Database().transaction();
        QSqlQuery dl(db.Database()), ds(db.Database());
        dl.prepare(QStringLiteral("INSERT INTO dldata (sesidx, rectime, tempmin, tempmax, batt, alarmstatus1, "
                                  "alarmstatus2, alarmstatus3, alarmstatus4) VALUES (1, ?, -999, -999, -999, ?, -999, "
                                  "-999, -999) RETURNING dlidx"));
        ds.prepare(QStringLiteral("INSERT INTO dlsensors (sesidx, dlidx, senid, sensor_name, sensor_serial, pmax, "
                                  "pmin, pavg, stel, twa, alarmflags) VALUES (1, ?, 100, 'H2S', '00161', ?, ?, ?, "
                                  "-999, -999, ?)"));
        for (size_t i = 1; ok && i < in.SessionRecords.size(); ++i) {
            const TDatalogRecord& r = in.SessionRecords[i];
            dl.addBindValue(QStringLiteral("2009-03-01 08:00:00"));
            dl.addBindValue(int(r.AlarmFlags));
            ok = dl.exec() && dl.next();
            ds.addBindValue(dl.value(0));
            ds.addBindValue(int(r.MaxReading));
            ds.addBindValue(int(r.MinReading));
            ds.addBindValue(int(r.AvgReading));
            ds.addBindValue(int(r.AlarmFlags));
            ok = ok && ds.exec();
        }
        ok = ok && db.Database().commit();
        State.SetIterationTime(Seconds(s0));
        if (!ok) {
            State.SkipWithError("the row-by-row store failed");
            return;
        }
    }
    State.counters["rows"] = double(2 * (in.SessionRecords.size() - in.Log.SessionHeaders.size() - 1));
}
BENCHMARK(RowByRow)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Database = std::make_unique<ScopedPgDatabase>();
    if (!Database->Ready()) {
        std::fprintf(stderr, "datalog_store_bench: %s\n", qPrintable(Database->Error()));
        return 2;
    }
    const int result = benchsupport::RunSelectedBenchmarks(argc, argv);
    Database.reset();
    return result;
}
