#pragma once
// A row-by-row writer of the datalog and event tables for the tests: one
// statement per row, keys from the columns' own defaults, values read
// straight from the stored header bytes at the offsets the table layout
// names. It is the yardstick the fast store must match row for row, keys
// included. Each event with its sensor row, and each session with its sensor
// row and records, is one transaction, as in the fast store.

#include "dockframe/DatalogTables.h"
#include "dockframe/SensorFormat.h"
#include "shell/DBConnection.h"
#include "shell/DateTimeToSQLStr.h"
#include "support/PgTestDatabase.h"

#include <QSqlQuery>
#include <QVariant>

#include <optional>

namespace testing_support {

class RowByRowDatalogWriter {
public:
    explicit RowByRowDatalogWriter(const TDatalogStoreInput& Input) : In(Input) {}

    bool StoreEvents()
    {
        TDBConnection db(In.DBSettings);
        if (!db.Connect())
            return false;
        const QString type = InstrumentTypeCodeText(In.InstrumentType);
        const QString serial = FormatInstrSerNum(In.InstrumentSerial);
        for (const TInstrumentEventRecord& e : In.Log.Events) {
            const QDateTime start = In.Log.Clock.Date(e.StartTime);
            if (!db.Database().transaction())
                return false;
            bool ok = true;
            if (!Duplicate(db, "eventdata", start, type, serial)) {
                const auto evtidx = Insert(db,
                    "INSERT INTO eventdata (instrument_type, instr_serial_number, starttime, stoptime, duration, "
                    "voccode, comments) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING evtidx",
                    {type, serial, Time(start), Time(start.addSecs(e.Duration)), int(e.Duration), -999,
                     DownloadCommentText(In.LongVersion)});
                ok = evtidx && Insert(db,
                    "INSERT INTO eventsensors (evtidx, senid, sensorslot, sensor_name, sensor_serial, pmax, pmin, "
                    "pavg) VALUES (?, ?, 0, ?, 'N/A', ?, -999, ?) RETURNING evtsenidx",
                    {*evtidx, GetPelko6SensorType(In.SensorCode), GetSensorName(In.SensorCode),
                     int(e.PeakReading), int(e.AvgReading)});
            }
            if (!ok || !db.Database().commit()) {
                db.Database().rollback();
                return false;
            }
        }
        return true;
    }

    bool StoreSessions()
    {
        TDBConnection db(In.DBSettings);
        if (!db.Connect())
            return false;
        const QString type = InstrumentTypeCodeText(In.InstrumentType);
        const int count = int(In.Log.SessionHeaders.size());
        for (int k = 1; k <= count; ++k) {
            const TSessionHeaderRecord& h = In.Log.SessionHeaders[size_t(count - k)];
            if (!db.Database().transaction())
                return false;
            if (!StoreSession(db, h, k, type) || !db.Database().commit()) {
                db.Database().rollback();
                return false;
            }
        }
        return true;
    }

private:
    // Signed 16-bit and unsigned 32-bit values at stored offsets.
    static int S16(const TSessionHeaderRecord& H, int At) { return int16_t(H.Stored[At] | (H.Stored[At + 1] << 8)); }
    static uint32_t U32(const TSessionHeaderRecord& H, int At)
    {
        return uint32_t(H.Stored[At]) | (uint32_t(H.Stored[At + 1]) << 8) | (uint32_t(H.Stored[At + 2]) << 16)
            | (uint32_t(H.Stored[At + 3]) << 24);
    }
    static QString Time(const QDateTime& Moment) { return DateTimeToSQLStr(Moment); }

    bool StoreSession(TDBConnection& Db, const TSessionHeaderRecord& H, int K, const QString& Type)
    {
        const TInstrumentClock& clock = In.Log.Clock;
        const QString serial = FormatInstrSerNum(U32(H, 16));
        const QDateTime start = clock.Date(U32(H, 8));
        const QDateTime stop = clock.Date(U32(H, 12));
        if (Duplicate(Db, "sesdata", start, Type, serial))
            return true;
        QString version;
        for (int i = 54; i < 58 && H.Stored[i] != 0; ++i)
            version += QChar(H.Stored[i]);
        const auto sesidx = Insert(Db,
            "INSERT INTO sesdata (instrument_type, instr_serial_number, starttime, stoptime, usertext, "
            "locationtext, userid, locationid, alarmstatus1, alarmstatus2, voccode, lelgascode, ppmperlel, "
            "settings, software_ver, alarmflags, numofpts, sampleint, tempmin, tempmax, comments) VALUES "
            "(?, ?, ?, ?, '', '', -999, -999, -999, -999, -999, -999, -999, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING sesidx",
            {Type, serial, Time(start), Time(stop), S16(H, 22), version, S16(H, 58), S16(H, 6), S16(H, 20),
             S16(H, 34), S16(H, 36), DownloadCommentText(In.LongVersion)});
        if (!sesidx)
            return false;
        const uint8_t code = H.Stored[62];
        const int senid = GetPelko6SensorType(code);
        const QString name = GetSensorName(code);
        const QString sensorSerial = serial.right(6);
        if (!Insert(Db,
                "INSERT INTO sessensors (sesidx, senid, sensorslot, sensor_name, sensor_serial, "
                "instr_serial_number, instrument_type, pmax, pmin, pavg, stel, twa, dangeralmlow, warnalmlow, "
                "needscal, dangeralmhigh, warnalmhigh, stelalm, twaalm, lastzero, lastspan, sensoralms) VALUES "
                "(?, ?, 4, ?, ?, ?, ?, ?, ?, ?, ?, ?, -999, -999, -999, ?, ?, ?, ?, ?, ?, ?) RETURNING sessensorsidx",
                {*sesidx, senid, name, sensorSerial, serial, Type, S16(H, 26), S16(H, 24), S16(H, 28), S16(H, 32),
                 S16(H, 30), S16(H, 38), S16(H, 40), S16(H, 44), S16(H, 42),
                 Time(clock.Date(In.SensorPage.LastZeroCal())), Time(clock.Date(In.SensorPage.LastSpanCal())),
                 S16(H, 58)}))
            return false;
        if (Insert(Db, "SELECT sesidx FROM dldata WHERE sesidx = ? LIMIT 1", {*sesidx})
            && !(Exec(Db, "DELETE FROM dldata WHERE sesidx = ?", {*sesidx})
                 && Exec(Db, "DELETE FROM dlsensors WHERE sesidx = ?", {*sesidx})))
            return false;
        const qint64 interval = S16(H, 20);
        const QDateTime base = stop.addSecs(-qint64(S16(H, 6)) * interval);
        int m = 0;
        for (size_t i = 1; i < In.SessionRecords.size(); ++i) {
            const TDatalogRecord& r = In.SessionRecords[i];
            if (r.Session != K)
                continue;
            ++m;
            const auto dlidx = Insert(Db,
                "INSERT INTO dldata (sesidx, rectime, tempmin, tempmax, batt, alarmstatus1, alarmstatus2, "
                "alarmstatus3, alarmstatus4) VALUES (?, ?, -999, -999, -999, ?, -999, -999, -999) RETURNING dlidx",
                {*sesidx, Time(base.addSecs(m * interval)), int(r.AlarmFlags)});
            if (!dlidx
                || !Insert(Db,
                       "INSERT INTO dlsensors (sesidx, dlidx, senid, sensor_name, sensor_serial, pmax, pmin, pavg, "
                       "stel, twa, alarmflags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, -999, -999, ?) RETURNING dlsensorsidx",
                       {*sesidx, *dlidx, senid, name, sensorSerial, int(r.MaxReading), int(r.MinReading),
                        int(r.AvgReading), int(r.AlarmFlags)}))
                return false;
        }
        return true;
    }

    static bool Duplicate(TDBConnection& Db, const QString& Table, const QDateTime& Start, const QString& Type,
                          const QString& Serial)
    {
        return Insert(Db,
                   "SELECT 1 FROM " + testing_support::QuotedTable(Table) + " WHERE (starttime = ? OR starttime = ?) AND instrument_type = ? "
                   "AND instr_serial_number = ?",
                   {Time(Start), Time(Start.addSecs(-1)), Type, Serial})
            .has_value();
    }

    static bool Exec(TDBConnection& Db, const QString& Sql, const QVariantList& Values)
    {
        QSqlQuery q(Db.Database());
        q.prepare(Sql);
        for (const QVariant& v : Values)
            q.addBindValue(v);
        return q.exec();
    }

    // The first column of the first row (a key), nullopt without a row.
    static std::optional<qint64> Insert(TDBConnection& Db, const QString& Sql, const QVariantList& Values)
    {
        QSqlQuery q(Db.Database());
        q.prepare(Sql);
        for (const QVariant& v : Values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return std::nullopt;
        return q.value(0).toLongLong();
    }

    TDatalogStoreInput In;
};

}  // namespace testing_support
