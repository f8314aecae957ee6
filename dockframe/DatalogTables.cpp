#include "dockframe/DatalogTables.h"

#include "dockframe/SensorFormat.h"
#include "shell/DBConnection.h"
#include "shell/DateTimeToSQLStr.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <optional>

namespace {

// A numeric column the program has no value for.
constexpr int NoValue = -999;
// Sensor slot of the event rows and of the session rows.
constexpr int EventSensorSlot = 0;
constexpr int SessionSensorSlot = 4;
const QString NoSensorSerial = QStringLiteral("N/A");
// The user and location texts of a session: empty, not NULL.
const QString NoText = QStringLiteral("");

// One event and its sensor row, unless the event is stored for this
// instrument already (start time equal, or one second earlier). Gives the
// new evtidx, or NULL for a duplicate.
const QString EventStatement = QStringLiteral(R"SQL(
WITH dup AS (
    SELECT 1 FROM eventdata
     WHERE (starttime = ?::timestamp OR starttime = ?::timestamp)
       AND instrument_type = ?::text AND instr_serial_number = ?::text
     LIMIT 1),
evt AS (
    INSERT INTO eventdata (instrument_type, instr_serial_number, starttime, stoptime, duration, voccode, comments)
    SELECT ?::text, ?::text, ?::timestamp, ?::timestamp, ?::integer, ?::integer, ?::text
     WHERE NOT EXISTS (SELECT 1 FROM dup)
    RETURNING evtidx),
sen AS (
    INSERT INTO eventsensors (evtidx, senid, sensorslot, sensor_name, sensor_serial, pmax, pmin, pavg)
    SELECT evtidx, ?::integer, ?::integer, ?::text, ?::text, ?::integer, ?::integer, ?::integer FROM evt
    RETURNING evtsenidx)
SELECT (SELECT evtidx FROM evt)
)SQL");

// A batch of sessions (one statement, so stored whole or not at all): each
// session's row, its sensor row, the removal of stale records that carry its
// new key, and its records, unless the session is stored for this instrument
// already. Sessions come as arrays in session order, p numbering them from 1;
// records as arrays in session order and record order, each with the p of
// its session. Keys are taken from the sequences, as many as the rows that
// are added, and given out in ascending order in that order, so the keys are
// those a writer of one row at a time would take. Gives one row per session:
// p, the new sesidx (NULL for a duplicate), the stale rows removed and the
// records added.
const QString SessionBatchStatement = QStringLiteral(R"SQL(
WITH hdr AS MATERIALIZED (
    SELECT * FROM unnest(?::timestamp[], ?::timestamp[], ?::text[], ?::timestamp[],
                         ?::integer[], ?::text[], ?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[],
                         ?::integer[], ?::text[], ?::text[],
                         ?::integer[], ?::integer[], ?::integer[], ?::integer[], ?::integer[],
                         ?::integer[], ?::integer[], ?::integer[], ?::integer[])
           WITH ORDINALITY AS h (starttime, before, serial, stoptime,
                                 settings, version, alarmflags, numofpts, sampleint, tempmin, tempmax,
                                 senid, sensor_name, sensor_serial,
                                 pmax, pmin, pavg, stel, twa,
                                 danger, warn, stelalm, twaalm, p)),
new AS MATERIALIZED (
    SELECT h.*, row_number() OVER (ORDER BY h.p) AS n
      FROM hdr h
     WHERE NOT EXISTS (
           SELECT 1 FROM sesdata s
            WHERE (s.starttime = h.starttime OR s.starttime = h.before)
              AND s.instrument_type = ?::text AND s.instr_serial_number = h.serial)),
keys AS MATERIALIZED (
    SELECT (SELECT array_agg(v ORDER BY v) FROM (SELECT nextval('sesdata_sesidx_seq') AS v FROM new) a) AS ses,
           (SELECT array_agg(v ORDER BY v)
              FROM (SELECT nextval('sessensors_sessensorsidx_seq') AS v FROM new) b) AS sen),
ses AS (
    INSERT INTO sesdata (sesidx, instrument_type, instr_serial_number, starttime, stoptime, usertext, locationtext,
                         userid, locationid, alarmstatus1, alarmstatus2, voccode, lelgascode, ppmperlel,
                         settings, software_ver, alarmflags, numofpts, sampleint, tempmin, tempmax, comments)
    SELECT keys.ses[new.n], ?::text, new.serial, new.starttime, new.stoptime, ?::text, ?::text,
           ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer,
           new.settings, new.version, new.alarmflags, new.numofpts, new.sampleint, new.tempmin, new.tempmax,
           ?::text
      FROM new, keys
    RETURNING 1),
sen AS (
    INSERT INTO sessensors (sessensorsidx, sesidx, senid, sensorslot, sensor_name, sensor_serial,
                            instr_serial_number, instrument_type, pmax, pmin, pavg, stel, twa,
                            dangeralmlow, warnalmlow, needscal, dangeralmhigh, warnalmhigh, stelalm, twaalm,
                            lastzero, lastspan, sensoralms)
    SELECT keys.sen[new.n], keys.ses[new.n], new.senid, ?::integer, new.sensor_name, new.sensor_serial,
           new.serial, ?::text, new.pmax, new.pmin, new.pavg, new.stel, new.twa,
           ?::integer, ?::integer, ?::integer, new.danger, new.warn, new.stelalm, new.twaalm,
           ?::timestamp, ?::timestamp, new.alarmflags
      FROM new, keys
    RETURNING 1),
stale_dl AS (
    DELETE FROM dldata d USING new, keys WHERE d.sesidx = keys.ses[new.n] RETURNING d.sesidx),
stale_ds AS (
    DELETE FROM dlsensors d USING new, keys WHERE d.sesidx = keys.ses[new.n] RETURNING d.sesidx),
rec AS MATERIALIZED (
    SELECT keys.ses[new.n] AS sesidx, new.senid, new.sensor_name, new.sensor_serial,
           r.rectime, r.flags, r.rmax, r.rmin, r.ravg, row_number() OVER (ORDER BY r.q) AS i
      FROM unnest(?::integer[], ?::timestamp[], ?::integer[], ?::integer[], ?::integer[], ?::integer[])
           WITH ORDINALITY AS r (p, rectime, flags, rmax, rmin, ravg, q)
      JOIN new ON new.p = r.p
     CROSS JOIN keys),
reckeys AS MATERIALIZED (
    SELECT (SELECT array_agg(v ORDER BY v) FROM (SELECT nextval('dldata_dlidx_seq') AS v FROM rec) a) AS dl,
           (SELECT array_agg(v ORDER BY v)
              FROM (SELECT nextval('dlsensors_dlsensorsidx_seq') AS v FROM rec) b) AS ds),
dl AS (
    INSERT INTO dldata (dlidx, sesidx, rectime, tempmin, tempmax, batt,
                        alarmstatus1, alarmstatus2, alarmstatus3, alarmstatus4)
    SELECT reckeys.dl[rec.i], rec.sesidx, rec.rectime, ?::integer, ?::integer, ?::integer,
           rec.flags, ?::integer, ?::integer, ?::integer
      FROM rec, reckeys
    RETURNING sesidx),
ds AS (
    INSERT INTO dlsensors (dlsensorsidx, sesidx, dlidx, senid, sensor_name, sensor_serial,
                           pmax, pmin, pavg, stel, twa, alarmflags)
    SELECT reckeys.ds[rec.i], rec.sesidx, reckeys.dl[rec.i], rec.senid, rec.sensor_name, rec.sensor_serial,
           rec.rmax, rec.rmin, rec.ravg, ?::integer, ?::integer, rec.flags
      FROM rec, reckeys
    RETURNING 1)
SELECT h.p, k.sesidx, coalesce(st.n, 0), coalesce(rc.n, 0)
  FROM hdr h
  LEFT JOIN (SELECT new.p, keys.ses[new.n] AS sesidx FROM new, keys) k ON k.p = h.p
  LEFT JOIN (SELECT sesidx, count(*) AS n
               FROM (SELECT sesidx FROM stale_dl UNION ALL SELECT sesidx FROM stale_ds) x
              GROUP BY sesidx) st ON st.sesidx = k.sesidx
  LEFT JOIN (SELECT sesidx, count(*) AS n FROM dl GROUP BY sesidx) rc ON rc.sesidx = k.sesidx
 ORDER BY h.p
)SQL");

// The settings of a batch's transaction: no just-in-time compilation and
// one plan for every batch (the statement's cost does not depend on the
// values, and planning it again for each batch costs more than running it).
// They end with the transaction, so the connection's later tasks run with
// the server's own settings.
const QString BatchSettingsStatement = QStringLiteral(
    "SELECT set_config('jit', 'off', true), set_config('plan_cache_mode', 'force_generic_plan', true)");

void Say(const TDatalogStoreCallbacks& Out, const QString& Line)
{
    if (Out.Memo)
        Out.Memo(Line);
}

void Report(const TDatalogStoreCallbacks& Out, const TDatalogProgress& Progress)
{
    if (Out.Progress)
        Out.Progress(Progress);
}

// The store's own connection, when the database is available and answers;
// otherwise the memo line that the data (Event or Session) is not saved.
bool Open(std::optional<TDBConnection>& Connection, const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out,
          const QString& Data)
{
    if (In.SQLServerAvailable) {
        Connection.emplace(In.DBSettings);
        if (Connection->Connect())
            return true;
    }
    Say(Out, QStringLiteral("ERROR: Could NOT Connect to Database, %1 Data NOT SAVED!!!!!!").arg(Data));
    if (Connection)
        Say(Out, Connection->ErrorLine());
    return false;
}

void Bind(QSqlQuery& Query, std::initializer_list<QVariant> Values)
{
    for (const QVariant& v : Values)
        Query.addBindValue(v);
}

QString SqlTime(const QDateTime& Moment) { return DateTimeToSQLStr(Moment); }

// A PostgreSQL array literal of numbers, timestamps or texts, bound as one
// value.
class TArrayText {
public:
    void Add(qint64 Value)
    {
        Next();
        Text += QString::number(Value);
    }
    void Add(const QDateTime& Moment) { AddText(SqlTime(Moment)); }
    void AddText(const QString& Value)
    {
        Next();
        QString quoted = Value;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        Text += QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    QString Literal() const { return QLatin1Char('{') + Text + QLatin1Char('}'); }

private:
    void Next()
    {
        if (!Text.isEmpty())
            Text += QLatin1Char(',');
    }
    QString Text;
};

// The four characters of a header's version text, up to a zero byte (text
// columns hold no zero bytes).
QString VersionText(const TSessionHeaderRecord& Header)
{
    const QByteArray bytes = Header.SoftwareVersion();
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}

// The memo line of a failed event or session (What) with the database's
// reason.
QString ErrorLine(const QString& What, int Number, const QString& Reason)
{
    return QStringLiteral("ERROR: Could NOT Save %1 %2 to Database (%3), %1 Data NOT SAVED!!!!!!")
        .arg(What)
        .arg(Number)
        .arg(Reason);
}

QString ErrorLine(const QString& What, int Number, const QSqlQuery& Query)
{
    return ErrorLine(What, Number, Query.lastError().text().trimmed());
}

// The entries of the collection by session number, in collection order,
// after the empty entry 0.
std::array<std::vector<const TDatalogRecord*>, 256> RecordsBySession(const std::vector<TDatalogRecord>& All)
{
    std::array<std::vector<const TDatalogRecord*>, 256> out;
    for (size_t i = 1; i < All.size(); ++i)
        out[All[i].Session].push_back(&All[i]);
    return out;
}

}  // namespace

// --- events ----------------------------------------------------------------------------

TDatalogStoreResult AddEventsToDb(const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out)
{
    TDatalogStoreResult r;
    Say(Out, QStringLiteral("****** Processing Event Data**********"));
    Say(Out, QStringLiteral("Adding Event Data to Database, Please wait..."));
    std::optional<TDBConnection> connection;
    if (!Open(connection, In, Out, QStringLiteral("Event")))
        return r;
    TDBConnection& db = *connection;

    const QString type = InstrumentTypeCodeText(In.InstrumentType);
    const QString serial = FormatInstrSerNum(In.InstrumentSerial);
    const QString comment = DownloadCommentText(In.LongVersion);
    const int senid = GetPelko6SensorType(In.SensorCode);
    const QString sensorName = GetSensorName(In.SensorCode);

    QSqlQuery q(db.Database());
    if (!q.prepare(EventStatement)) {
        r.Status = TDatalogStoreStatus::Failed;
        Say(Out, ErrorLine(QStringLiteral("Event"), 1, q));
        return r;
    }
    int n = 0;
    for (const TInstrumentEventRecord& e : In.Log.Events) {
        ++n;
        const QDateTime start = In.Log.Clock.Date(e.StartTime, Out.Memo);
        const QString startText = SqlTime(start);
        Bind(q, {startText, SqlTime(start.addSecs(-1)), type, serial});
        Bind(q, {type, serial, startText, SqlTime(start.addSecs(e.Duration)), int(e.Duration), NoValue, comment});
        Bind(q, {senid, EventSensorSlot, sensorName, NoSensorSerial, int(e.PeakReading), NoValue,
                 int(e.AvgReading)});
        if (!q.exec() || !q.next()) {
            r.Status = TDatalogStoreStatus::Failed;
            Say(Out, ErrorLine(QStringLiteral("Event"), n, q));
            return r;
        }
        if (q.value(0).isNull())
            ++r.AlreadyStored;
        else
            ++r.Added;
        q.finish();
    }
    r.Status = TDatalogStoreStatus::Stored;
    return r;
}

QString EventStoreResultLine(const TDatalogStoreResult& Result)
{
    if (!Result.Ok())
        return QStringLiteral("** ERROR: Added to Events to Database...");
    if (Result.Added == 0)
        return QStringLiteral("** NOTE: No New Events, All Events Already Stored in Database...");
    return QStringLiteral("%1 New Events Added to Database...").arg(Result.Added);
}

// --- sessions ----------------------------------------------------------------------------

namespace {

// Sessions a statement stores at most: a batch is one transaction, and the
// progress moves once per batch.
constexpr int MaxBatchSessions = 32;
constexpr int MaxBatchRecords = 2048;

// One session of a store and the values its rows take.
struct TSessionRows {
    int K = 0;  // the session number: header [Count + 1 - K]
    const TSessionHeaderRecord* Header = nullptr;
    QString Serial;
    QDateTime Start, Stop;
    std::vector<const TDatalogRecord*> Records;
};

// What a batch did to one of its sessions.
struct TSessionOutcome {
    bool Added = false;
    qint64 Stale = 0;
    int Records = 0;
};

// The later session is a duplicate of the earlier one once that is stored.
bool LaterIsDuplicate(const TSessionRows& Earlier, const TSessionRows& Later)
{
    return Earlier.Serial == Later.Serial
        && (Earlier.Start == Later.Start || Earlier.Start == Later.Start.addSecs(-1));
}

// Consecutive sessions cut into batches. A statement does not see the rows
// it adds itself, so a session that would be a duplicate of an earlier one
// of the same download starts a batch of its own.
std::vector<std::pair<size_t, size_t>> Batches(const std::vector<TSessionRows>& Sessions)
{
    std::vector<std::pair<size_t, size_t>> out;  // first, count
    size_t records = 0;
    for (size_t i = 0; i < Sessions.size(); ++i) {
        bool fresh = out.empty() || out.back().second >= size_t(MaxBatchSessions)
            || records + Sessions[i].Records.size() > size_t(MaxBatchRecords);
        for (size_t j = fresh ? i : out.back().first; j < i && !fresh; ++j)
            fresh = LaterIsDuplicate(Sessions[j], Sessions[i]);
        if (fresh) {
            out.emplace_back(i, 0);
            records = 0;
        }
        ++out.back().second;
        records += Sessions[i].Records.size();
    }
    return out;
}

class TSessionBatchWriter {
public:
    // Query is prepared with the batch statement and Settings with the
    // batch settings, both on Db.
    TSessionBatchWriter(QSqlDatabase& Db, QSqlQuery& Query, QSqlQuery& Settings, const TDatalogStoreInput& In,
                        const QString& LastZero, const QString& LastSpan)
        : Db(Db), Q(Query), Settings(Settings), Type(InstrumentTypeCodeText(In.InstrumentType)),
          Comment(DownloadCommentText(In.LongVersion)), LastZero(LastZero), LastSpan(LastSpan)
    {
    }

    // Stores Count sessions from First in one statement, in a transaction
    // of its own with the batch settings; false when it failed (nothing of
    // them stored, the transaction rolled back).
    bool Store(const std::vector<TSessionRows>& Sessions, size_t First, size_t Count,
               std::vector<TSessionOutcome>& Outcomes)
    {
        Failure.clear();
        Outcomes.assign(Count, TSessionOutcome{});
        if (!Db.transaction()) {
            Failure = Db.lastError().text().trimmed();
            return false;
        }
        if (!Settings.exec()) {
            Failure = Settings.lastError().text().trimmed();
            Db.rollback();
            return false;
        }
        Settings.finish();
        if (!Run(Sessions, First, Count, Outcomes)) {
            Failure = Q.lastError().text().trimmed();
            Q.finish();
            Db.rollback();
            return false;
        }
        if (!Db.commit()) {
            Failure = Db.lastError().text().trimmed();
            Db.rollback();
            Outcomes.assign(Count, TSessionOutcome{});
            return false;
        }
        return true;
    }

    // Why the last Store failed.
    QString Failure;

private:
    bool Run(const std::vector<TSessionRows>& Sessions, size_t First, size_t Count,
             std::vector<TSessionOutcome>& Outcomes)
    {
        enum { Start, Before, Serial, Stop, Settings, Version, Alarms, Points, Interval, TempMin, TempMax, Senid,
               Name, SensorSerial, Max, Min, Avg, Stel, Twa, Danger, Warn, StelAlarm, TwaAlarm, HeaderArrays };
        enum { P, Time, Flags, RecMax, RecMin, RecAvg, RecordArrays };
        std::array<TArrayText, HeaderArrays> h;
        std::array<TArrayText, RecordArrays> r;
        for (size_t p = 1; p <= Count; ++p) {
            const TSessionRows& s = Sessions[First + p - 1];
            const TSessionHeaderRecord& x = *s.Header;
            const QString sensorSerial = s.Serial.right(6);
            h[Start].Add(s.Start);
            h[Before].Add(s.Start.addSecs(-1));
            h[Serial].AddText(s.Serial);
            h[Stop].Add(s.Stop);
            h[Settings].Add(int16_t(x.Settings()));
            h[Version].AddText(VersionText(x));
            h[Alarms].Add(int16_t(x.AlarmFlags()));
            h[Points].Add(x.NumOfPts());
            h[Interval].Add(x.SampleInterval());
            h[TempMin].Add(x.TempMin());
            h[TempMax].Add(x.TempMax());
            h[Senid].Add(GetPelko6SensorType(x.SensorCode()));
            h[Name].AddText(GetSensorName(x.SensorCode()));
            h[SensorSerial].AddText(sensorSerial);
            h[Max].Add(x.MaxReading());
            h[Min].Add(x.MinReading());
            h[Avg].Add(x.AvgReading());
            h[Stel].Add(x.STEL());
            h[Twa].Add(x.TWA());
            h[Danger].Add(x.DangerAlarm());
            h[Warn].Add(x.WarnAlarm());
            h[StelAlarm].Add(x.StelAlarm());
            h[TwaAlarm].Add(x.TwaAlarm());
            // The last record falls on the stop time.
            const qint64 interval = x.SampleInterval();
            const QDateTime base = s.Stop.addSecs(-qint64(x.NumOfPts()) * interval);
            qint64 m = 0;
            for (const TDatalogRecord* rec : s.Records) {
                r[P].Add(qint64(p));
                r[Time].Add(base.addSecs(++m * interval));
                r[Flags].Add(rec->AlarmFlags);
                r[RecMax].Add(rec->MaxReading);
                r[RecMin].Add(rec->MinReading);
                r[RecAvg].Add(rec->AvgReading);
            }
        }
        for (const TArrayText& a : h)
            Q.addBindValue(a.Literal());
        Bind(Q, {Type});
        Bind(Q, {Type, NoText, NoText, NoValue, NoValue, NoValue, NoValue, NoValue, NoValue, NoValue, Comment});
        Bind(Q, {SessionSensorSlot, Type, NoValue, NoValue, NoValue, LastZero, LastSpan});
        for (const TArrayText& a : r)
            Q.addBindValue(a.Literal());
        Bind(Q, {NoValue, NoValue, NoValue, NoValue, NoValue, NoValue});
        Bind(Q, {NoValue, NoValue});

        if (!Q.exec())
            return false;
        while (Q.next()) {
            const qint64 p = Q.value(0).toLongLong();
            if (p < 1 || p > qint64(Count))
                continue;
            TSessionOutcome& o = Outcomes[size_t(p - 1)];
            o.Added = !Q.value(1).isNull();
            o.Stale = Q.value(2).toLongLong();
            o.Records = Q.value(3).toInt();
        }
        Q.finish();
        return true;
    }

    QSqlDatabase& Db;
    QSqlQuery& Q;
    QSqlQuery& Settings;
    const QString Type;
    const QString Comment;
    const QString LastZero;
    const QString LastSpan;
};

}  // namespace

TDatalogStoreResult AddSesDataToDb(const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out)
{
    TDatalogStoreResult r;
    const int count = int(In.Log.SessionHeaders.size());
    Say(Out, QStringLiteral("****** Processing Session Data**********"));
    Say(Out, QStringLiteral("Adding Session Data to Database, Please wait..."));
    Report(Out, {1, count, 0, 0});
    std::optional<TDBConnection> connection;
    if (!Open(connection, In, Out, QStringLiteral("Session")))
        return r;
    TDBConnection& db = *connection;
    Say(Out, QStringLiteral("Checking for Duplicate Sessions, Please wait..."));

    // The sessions from k = 1 (the header listed last) with their records.
    const TInstrumentClock& clock = In.Log.Clock;
    const auto bySession = RecordsBySession(In.SessionRecords);
    std::vector<TSessionRows> sessions(size_t(std::max(count, 0)));
    for (int k = 1; k <= count; ++k) {
        TSessionRows& s = sessions[size_t(k - 1)];
        s.K = k;
        s.Header = &In.Log.SessionHeaders[size_t(count - k)];
        s.Serial = FormatInstrSerNum(s.Header->SerialNumber());
        s.Start = clock.Date(s.Header->StartTime(), Out.Memo);
        s.Stop = clock.Date(s.Header->StopTime(), Out.Memo);
        // Headers beyond the 255 an instrument reports match no record.
        if (k < int(bySession.size()))
            s.Records = bySession[size_t(k)];
    }

    QSqlQuery q(db.Database());
    QSqlQuery settings(db.Database());
    if (!settings.prepare(BatchSettingsStatement) || !q.prepare(SessionBatchStatement)) {
        r.Status = TDatalogStoreStatus::Failed;
        Say(Out, ErrorLine(QStringLiteral("Session"), 1, settings.lastError().isValid() ? settings : q));
        return r;
    }
    TSessionBatchWriter writer(db.Database(), q, settings, In,
                               SqlTime(clock.Date(In.SensorPage.LastZeroCal(), Out.Memo)),
                               SqlTime(clock.Date(In.SensorPage.LastSpanCal(), Out.Memo)));
    std::vector<TSessionOutcome> outcomes;
    const auto reportSession = [&](const TSessionRows& S, const TSessionOutcome& O) {
        if (!O.Added) {
            ++r.AlreadyStored;
            return;
        }
        ++r.Added;
        if (O.Stale > 0)
            Say(Out, QStringLiteral("Deleting Duplicate Data From Session"));
        Say(Out, QStringLiteral("Adding Datalogger records for Session %1").arg(S.K));
        Report(Out, {S.K, count, O.Records, S.Header->NumOfPts()});
    };
    for (const auto& [first, n] : Batches(sessions)) {
        Report(Out, {sessions[first].K, count, 0, sessions[first].Header->NumOfPts()});
        if (writer.Store(sessions, first, n, outcomes)) {
            for (size_t i = 0; i < n; ++i)
                reportSession(sessions[first + i], outcomes[i]);
            continue;
        }
        // The batch is not stored: store its sessions one by one, up to the
        // one that fails.
        for (size_t i = first; i < first + n; ++i) {
            if (!writer.Store(sessions, i, 1, outcomes)) {
                r.Status = TDatalogStoreStatus::Failed;
                Say(Out, ErrorLine(QStringLiteral("Session"), sessions[i].K, writer.Failure));
                if (r.Added > 0)
                    Say(Out, QStringLiteral("%1 New Session(s) Added to Database").arg(r.Added));
                return r;
            }
            reportSession(sessions[i], outcomes[0]);
        }
    }
    if (r.Added == 0)
        Say(Out, QStringLiteral("** NOTE: No New Session Data.  All Session Data was Previously Added to Database"));
    else
        Say(Out, QStringLiteral("%1 New Session(s) Added to Database").arg(r.Added));
    r.Status = TDatalogStoreStatus::Stored;
    return r;
}

// --- the collection of session records ---------------------------------------------------

void StartSessionRecords(std::vector<TDatalogRecord>& SessionRecords, bool ResumeDownload)
{
    if (!ResumeDownload)
        SessionRecords.clear();
}

bool ProcessDLs(std::vector<TDatalogRecord>& SessionRecords, const std::vector<TDatalogRecord>& Records,
                int CurrentSession, int SessionCount)
{
    if (CurrentSession >= SessionCount)
        SessionRecords.clear();
    SessionRecords.reserve(SessionRecords.size() + Records.size() + 1);
    SessionRecords.push_back(TDatalogRecord{});
    SessionRecords.insert(SessionRecords.end(), Records.begin(), Records.end());
    return true;
}

// --- where the logs go ----------------------------------------------------------------------

bool EventsGoToTables(const TGlobalOptions& Options, int32_t DatabaseVersion)
{
    return IsTextFlagSet(Options.DLToVendalDb) && DatabaseVersion > 23;
}

bool SessionsGoToTables(const TGlobalOptions& Options, int32_t DatabaseVersion, uint8_t InstrumentType,
                        bool DLStatus)
{
    return EventsGoToTables(Options, DatabaseVersion) && InstrumentType == quilant::SingleGasType && DLStatus;
}
