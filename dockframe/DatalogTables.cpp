#include "dockframe/DatalogTables.h"

#include "dockframe/SensorFormat.h"
#include "shell/DBConnection.h"
#include "shell/DateTimeToSQLStr.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>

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
SELECT (SELECT evtidx FROM evt), (SELECT count(*) FROM sen)
)SQL");

// One session: its row, its sensor row, the removal of stale records that
// carry its new key, and its records, unless the session is stored for this
// instrument already. The records come as five arrays in record order; their
// keys are taken from the sequences and given out in ascending order, record
// 1 first. Gives the new sesidx (NULL for a duplicate), the stale rows
// removed and the records added.
const QString SessionStatement = QStringLiteral(R"SQL(
WITH dup AS (
    SELECT 1 FROM sesdata
     WHERE (starttime = ?::timestamp OR starttime = ?::timestamp)
       AND instrument_type = ?::text AND instr_serial_number = ?::text
     LIMIT 1),
ses AS (
    INSERT INTO sesdata (instrument_type, instr_serial_number, starttime, stoptime, usertext, locationtext,
                         userid, locationid, alarmstatus1, alarmstatus2, voccode, lelgascode, ppmperlel,
                         settings, software_ver, alarmflags, numofpts, sampleint, tempmin, tempmax, comments)
    SELECT ?::text, ?::text, ?::timestamp, ?::timestamp, ?::text, ?::text,
           ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer,
           ?::integer, ?::text, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::text
     WHERE NOT EXISTS (SELECT 1 FROM dup)
    RETURNING sesidx),
sen AS (
    INSERT INTO sessensors (sesidx, senid, sensorslot, sensor_name, sensor_serial, instr_serial_number,
                            instrument_type, pmax, pmin, pavg, stel, twa, dangeralmlow, warnalmlow, needscal,
                            dangeralmhigh, warnalmhigh, stelalm, twaalm, lastzero, lastspan, sensoralms)
    SELECT sesidx, ?::integer, ?::integer, ?::text, ?::text, ?::text,
           ?::text, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer, ?::integer,
           ?::integer, ?::integer, ?::integer, ?::integer, ?::timestamp, ?::timestamp, ?::integer
      FROM ses
    RETURNING sessensorsidx),
stale_dl AS (
    DELETE FROM dldata WHERE sesidx IN (SELECT sesidx FROM ses) RETURNING 1),
stale_ds AS (
    DELETE FROM dlsensors WHERE sesidx IN (SELECT sesidx FROM ses) RETURNING 1),
rec AS MATERIALIZED (
    SELECT * FROM unnest(?::timestamp[], ?::integer[], ?::integer[], ?::integer[], ?::integer[])
           WITH ORDINALITY AS r (rectime, flags, pmax, pmin, pavg, m)),
dlkey AS MATERIALIZED (
    SELECT row_number() OVER (ORDER BY v) AS m, v AS dlidx
      FROM (SELECT nextval('dldata_dlidx_seq') AS v FROM ses, rec) k),
dskey AS MATERIALIZED (
    SELECT row_number() OVER (ORDER BY v) AS m, v AS dlsensorsidx
      FROM (SELECT nextval('dlsensors_dlsensorsidx_seq') AS v FROM ses, rec) k),
dl AS (
    INSERT INTO dldata (dlidx, sesidx, rectime, tempmin, tempmax, batt,
                        alarmstatus1, alarmstatus2, alarmstatus3, alarmstatus4)
    SELECT dlkey.dlidx, ses.sesidx, rec.rectime, ?::integer, ?::integer, ?::integer,
           rec.flags, ?::integer, ?::integer, ?::integer
      FROM ses, rec JOIN dlkey USING (m)
    RETURNING 1),
ds AS (
    INSERT INTO dlsensors (dlsensorsidx, sesidx, dlidx, senid, sensor_name, sensor_serial,
                           pmax, pmin, pavg, stel, twa, alarmflags)
    SELECT dskey.dlsensorsidx, ses.sesidx, dlkey.dlidx, ?::integer, ?::text, ?::text,
           rec.pmax, rec.pmin, rec.pavg, ?::integer, ?::integer, rec.flags
      FROM ses, rec JOIN dlkey USING (m) JOIN dskey USING (m)
    RETURNING 1)
SELECT (SELECT sesidx FROM ses),
       (SELECT count(*) FROM stale_dl) + (SELECT count(*) FROM stale_ds),
       (SELECT count(*) FROM dl),
       (SELECT count(*) FROM sen)
)SQL");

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

void Bind(QSqlQuery& Query, std::initializer_list<QVariant> Values)
{
    for (const QVariant& v : Values)
        Query.addBindValue(v);
}

QString SqlTime(const QDateTime& Moment) { return DateTimeToSQLStr(Moment); }

// PostgreSQL array literals of numbers and of timestamps, bound as one value
// each.
class TArrayText {
public:
    void Add(qint64 Value) { Next(); Text += QString::number(Value); }
    void Add(const QDateTime& Moment) { Next(); Text += QLatin1Char('"') + SqlTime(Moment) + QLatin1Char('"'); }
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

QString ErrorLine(const QString& What, int Number, const QSqlQuery& Query, const QString& Data)
{
    return QStringLiteral("ERROR: Could NOT Save %1 %2 to Database (%3), %4 Data NOT SAVED!!!!!!")
        .arg(What)
        .arg(Number)
        .arg(Query.lastError().text().trimmed(), Data);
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
    const QString notConnected = QStringLiteral("ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!");
    if (!In.SQLServerAvailable) {
        Say(Out, notConnected);
        return r;
    }
    TDBConnection db(In.DBSettings);
    if (!db.Connect()) {
        Say(Out, notConnected);
        return r;
    }

    const QString type = InstrumentTypeCodeText(In.InstrumentType);
    const QString serial = FormatInstrSerNum(In.InstrumentSerial);
    const QString comment = DownloadCommentText(In.LongVersion);
    const int senid = GetPelko6SensorType(In.SensorCode);
    const QString sensorName = GetSensorName(In.SensorCode);

    QSqlQuery q(db.Database());
    if (!q.prepare(EventStatement)) {
        r.Status = TDatalogStoreStatus::Failed;
        Say(Out, ErrorLine(QStringLiteral("Event"), 1, q, QStringLiteral("Event")));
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
            Say(Out, ErrorLine(QStringLiteral("Event"), n, q, QStringLiteral("Event")));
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

TDatalogStoreResult AddSesDataToDb(const TDatalogStoreInput& In, const TDatalogStoreCallbacks& Out)
{
    TDatalogStoreResult r;
    const int count = int(In.Log.SessionHeaders.size());
    Say(Out, QStringLiteral("****** Processing Session Data**********"));
    Say(Out, QStringLiteral("Adding Session Data to Database, Please wait..."));
    Report(Out, {1, count, 0, 0});
    const QString notConnected =
        QStringLiteral("ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!");
    if (!In.SQLServerAvailable) {
        Say(Out, notConnected);
        return r;
    }
    TDBConnection db(In.DBSettings);
    if (!db.Connect()) {
        Say(Out, notConnected);
        return r;
    }
    Say(Out, QStringLiteral("Checking for Duplicate Sessions, Please wait..."));

    const QString type = InstrumentTypeCodeText(In.InstrumentType);
    const QString comment = DownloadCommentText(In.LongVersion);
    const TInstrumentClock& clock = In.Log.Clock;
    const QString lastZero = SqlTime(clock.Date(In.SensorPage.LastZeroCal(), Out.Memo));
    const QString lastSpan = SqlTime(clock.Date(In.SensorPage.LastSpanCal(), Out.Memo));
    const auto bySession = RecordsBySession(In.SessionRecords);

    QSqlQuery q(db.Database());
    if (!q.prepare(SessionStatement)) {
        r.Status = TDatalogStoreStatus::Failed;
        Say(Out, ErrorLine(QStringLiteral("Session"), 1, q, QStringLiteral("Session")));
        return r;
    }
    // Headers beyond the 255 an instrument reports cannot match a record's
    // session number; they are stored without records.
    for (int k = 1; k <= count; ++k) {
        const TSessionHeaderRecord& h = In.Log.SessionHeaders[size_t(count - k)];
        Report(Out, {k, count, 0, h.NumOfPts()});

        const QString serial = FormatInstrSerNum(h.SerialNumber());
        const QString sensorSerial = serial.right(6);
        const int senid = GetPelko6SensorType(h.SensorCode());
        const QString sensorName = GetSensorName(h.SensorCode());
        const QDateTime start = clock.Date(h.StartTime(), Out.Memo);
        const QDateTime stop = clock.Date(h.StopTime(), Out.Memo);
        const qint64 interval = h.SampleInterval();
        // The last record falls on the stop time.
        const QDateTime base = stop.addSecs(-qint64(h.NumOfPts()) * interval);

        TArrayText times, flags, maxima, minima, averages;
        qint64 m = 0;
        static const std::vector<const TDatalogRecord*> none;
        for (const TDatalogRecord* rec : k < int(bySession.size()) ? bySession[size_t(k)] : none) {
            times.Add(base.addSecs(++m * interval));
            flags.Add(rec->AlarmFlags);
            maxima.Add(rec->MaxReading);
            minima.Add(rec->MinReading);
            averages.Add(rec->AvgReading);
        }

        Bind(q, {SqlTime(start), SqlTime(start.addSecs(-1)), type, serial});
        Bind(q, {type, serial, SqlTime(start), SqlTime(stop), NoText, NoText, NoValue, NoValue, NoValue,
                 NoValue, NoValue, NoValue, NoValue, int(int16_t(h.Settings())), VersionText(h),
                 int(int16_t(h.AlarmFlags())), int(h.NumOfPts()), int(h.SampleInterval()), int(h.TempMin()),
                 int(h.TempMax()), comment});
        Bind(q, {senid, SessionSensorSlot, sensorName, sensorSerial, serial, type, int(h.MaxReading()),
                 int(h.MinReading()), int(h.AvgReading()), int(h.STEL()), int(h.TWA()), NoValue, NoValue, NoValue,
                 int(h.DangerAlarm()), int(h.WarnAlarm()), int(h.StelAlarm()), int(h.TwaAlarm()), lastZero,
                 lastSpan, int(int16_t(h.AlarmFlags()))});
        Bind(q, {times.Literal(), flags.Literal(), maxima.Literal(), minima.Literal(), averages.Literal()});
        Bind(q, {NoValue, NoValue, NoValue, NoValue, NoValue, NoValue});
        Bind(q, {senid, sensorName, sensorSerial, NoValue, NoValue});

        if (!q.exec() || !q.next()) {
            r.Status = TDatalogStoreStatus::Failed;
            Say(Out, ErrorLine(QStringLiteral("Session"), k, q, QStringLiteral("Session")));
            if (r.Added > 0)
                Say(Out, QStringLiteral("%1 New Session(s) Added to Database").arg(r.Added));
            return r;
        }
        if (q.value(0).isNull()) {
            ++r.AlreadyStored;
        } else {
            ++r.Added;
            if (q.value(1).toLongLong() > 0)
                Say(Out, QStringLiteral("Deleting Duplicate Data From Session"));
            Say(Out, QStringLiteral("Adding Datalogger records for Session %1").arg(k));
            Report(Out, {k, count, q.value(2).toInt(), h.NumOfPts()});
        }
        q.finish();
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
