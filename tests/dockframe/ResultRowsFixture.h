#pragma once
// A database test of the session's rows: a fresh database, a session snapshot
// of a passed H2S bump test that points at it, the memo lines the writers
// give, and readers of the rows they leave.

#include "dockframe/FrameSeams.h"
#include "dockframe/SessionSnapshot.h"
#include "links/DeviceTime.h"
#include "shell/DBConnection.h"
#include "shell/ShellDbFixture.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

// Readable failure output for column values.
inline void PrintTo(const QVariant& Value, std::ostream* Os)
{
    *Os << (Value.isValid() ? '"' + Value.toString().toStdString() + '"' : std::string("NULL"));
}

namespace result_testing {

using TColumnValues = std::vector<std::pair<const char*, QVariant>>;

// Checks columns of a row (Row) against their expected values.
inline void ExpectColumns(const QVariantMap& Row, const TColumnValues& Expected)
{
    for (const auto& [column, value] : Expected)
        EXPECT_EQ(Row.value(QLatin1String(column)), value) << column;
}

// A packed device date and time.
inline uint32_t Packed(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0)
{
    return (uint32_t(Y - 1990) << 26) | (uint32_t(Mo) << 22) | (uint32_t(D) << 17) | uint32_t(H * 3600 + Mi * 60 + S);
}

class ResultRowsTest : public ShellDbTest {
protected:
    // A passed bump test of an H2S single-gas instrument, tested at 02:30 on
    // the night the PC's zone skips that hour.
    TSessionSnapshot Session()
    {
        TSessionSnapshot s;
        s.SQLServerAvailable = true;
        s.DBSettings = DBSettings;
        s.DatabaseVersion = 24;
        s.LongVersion = QStringLiteral("6.63.0.0");
        s.Options.FormatSettings = QLocale::c();
        s.Options.CalGasLotNum = QStringLiteral("LOT-7");
        s.Options.CalGasPONum = QStringLiteral("PO-9");
        TDockTestRecord& r = s.TestRecord;
        r.PassFail = 0xFC;  // global, audio, vibrator, visual, bump, zero
        r.SensorCode = 2;
        r.InstrumentType = 9;
        r.FirmwareVersion = 63;
        r.BatteryOrLifetime = 37;
        r.AlarmLevel1 = 100;
        r.AlarmLevel2 = 200;
        r.TWA = 10;
        r.STEL = 150;
        r.GasValue = 250;
        r.PossibleSpan = 900;
        r.OldSpan = 800;
        r.BumpResponse = 240;
        r.BumpTime = 12;
        r.T63 = 20;
        r.SerialNumber = 4012345;
        r.DateTime = Packed(2024, 3, 31, 2, 30);
        s.TestRecordDateTime = DeviceWallClock(QDate(2024, 3, 31), QTime(2, 30));
        s.TestRecordRead = true;
        s.TestCompleted = 1;
        s.DockSerialNumber = 12345;
        s.DockSerialText = QStringLiteral("12345");
        s.DockFirmwareText = QStringLiteral("6.10");
        s.DockConfig.AudioMinimum = 70;
        s.DockConfig.AudioSpan = 20;
        s.DockConfig.SetOptionBit(dockconfig::Enable_O2BumpIndex, true);
        TUnitEEImage& u = s.UnitPage;
        u.SetInstrumentType(9);
        u.SetFirmwareVersion(63);
        u.SetOptions(0x80A8);  // bits 3, 5, 7 and 15: a negative option word
        u.SetSamplingInterval(60);
        u.SetSecurityBeepInterval(30);
        u.SetStatus(0x47);  // datalogger, never off, vibrator, cal lock
        u.SetStelTime(15);
        u.SetBumpReminder(14);
        u.SetU32(quilantpage::unitoff::FullCalDate, Packed(2024, 1, 15, 9, 5, 7));
        u.SetCalDueReminder(30);
        u.SetAlarmTone(1);
        s.SensorPage.SetU32(quilantpage::sensoroff::LastZeroCal, Packed(2024, 3, 30, 23, 59, 59));
        s.SensorPage.SetU32(quilantpage::sensoroff::LastSpanCal, Packed(2024, 2, 1));
        s.InstrumentSerial = 4012345;
        s.InstrumentType = 9;
        s.InstrumentTypeCode = 9;
        s.SensorCode = 2;
        s.InstrumentModelText = QStringLiteral("Quilant");
        s.AppliedTemplateName = QStringLiteral("Shop");
        s.AppliedTemplateID = 3;
        s.TemplateCalDueReminder = 45;
        s.AudioPeakDB = 95;
        s.AudioLowDB = 80;
        s.MemoText = QStringLiteral("*** Testing Details ***\nTest Result:  Pass");
        return s;
    }

    TMemoSink Memo()
    {
        return [this](const QString& Line) { Lines << Line; };
    }

    qint64 Count(const QString& Table) { return Db->RowCount(Table); }

    // The first row of a query, column by column.
    QVariantMap Row(const QString& Sql)
    {
        TDBConnection db(DBSettings);
        QVariantMap out;
        if (!db.Connect())
            return out;
        QSqlQuery q(db.Database());
        if (!q.exec(Sql) || !q.next())
            return out;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            out.insert(r.fieldName(i), r.isNull(i) ? QVariant() : r.value(i));
        return out;
    }

    // The columns of a table's first row that hold no value, key columns
    // aside.
    std::set<std::string> NullColumns(const QString& Table, const QString& Key)
    {
        std::set<std::string> out;
        const QVariantMap row = Row("SELECT * FROM " + testing_support::QuotedTable(Table) + " LIMIT 1");
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!it.value().isValid() && it.key() != Key)
                out.insert(it.key().toStdString());
        return out;
    }

    QStringList Lines;
};

}  // namespace result_testing
