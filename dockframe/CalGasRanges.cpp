#include "dockframe/CalGasRanges.h"

#include "shell/DBConnection.h"
#include "shell/ShellGlobals.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <optional>

QString CalGasRangeColumnStem(const QString& GasName)
{
    const QString name = GasName.trimmed();
    if (name == QLatin1String("CO+") || name == QLatin1String("CO-"))
        return name;
    const QString lower = name.toLower();
    if (lower == QLatin1String("so2hi"))
        return QStringLiteral("so2");
    return lower;
}

QString CalGasRangeTypeCode(int InstrumentType)
{
    return InstrumentType == 10 ? QStringLiteral("FD") : QStringLiteral("QN");
}

void TCalGasRangeRow::Limits(const QString& GasName, int32_t& Minimum, int32_t& Maximum) const
{
    const QString stem = CalGasRangeColumnStem(GasName).toLower();
    Minimum = Columns.value(stem + QStringLiteral("minautospancal"), 0);
    Maximum = Columns.value(stem + QStringLiteral("maxautospancal"), 0);
}

namespace {

// The row as read; nullopt when the connection or the query failed (a row
// that is not found reads as an empty one).
std::optional<TCalGasRangeRow> TryReadRow(const TDBSettings& Settings, int InstrumentType)
{
    TDBConnection db(Settings);
    if (!db.Connect())
        return std::nullopt;
    QSqlQuery q(db.Database());
    q.prepare(QStringLiteral("SELECT * FROM autocalgasranges WHERE instrumenttype = CAST(? AS text)"));
    q.addBindValue(CalGasRangeTypeCode(InstrumentType));
    if (!q.exec())
        return std::nullopt;
    TCalGasRangeRow row;
    if (!q.next())
        return row;
    const QSqlRecord record = q.record();
    for (int k = 0; k < record.count(); ++k)
        if (!q.isNull(k))
            row.Columns.insert(record.fieldName(k).toLower(), q.value(k).toInt());
    return row;
}

}  // namespace

TCalGasRangeRow ReadCalGasRangeRow(bool ServerAvailable, const TDBSettings& Settings, int InstrumentType)
{
    if (!ServerAvailable)
        return TCalGasRangeRow();
    return TryReadRow(Settings, InstrumentType).value_or(TCalGasRangeRow());
}

const TCalGasRangeRow& SharedCalGasRangeRow(int InstrumentType)
{
    static const TCalGasRangeRow none;
    // By the settings as well as the type code: a row read from one
    // database never stands for another.
    static QHash<QString, TCalGasRangeRow> rows;
    if (!SQLServerAvailable)
        return none;
    const QString key = QStringList{DBSettings.ServerName, DBSettings.ServerPort, DBSettings.DatabaseName,
                                    DBSettings.UserName, CalGasRangeTypeCode(InstrumentType)}
                            .join(QChar(0));
    const auto found = rows.constFind(key);
    if (found != rows.constEnd())
        return *found;
    const std::optional<TCalGasRangeRow> row = TryReadRow(DBSettings, InstrumentType);
    if (!row)
        return none;
    return *rows.insert(key, *row);
}

TCalGasRangeRow ReadCalGasRangeRow(int InstrumentType)
{
    return ReadCalGasRangeRow(SQLServerAvailable, DBSettings, InstrumentType);
}

void GetSensorCalGasRanges(bool ServerAvailable, const TDBSettings& Settings, int InstrumentType,
                           const QString& GasName, int32_t& Minimum, int32_t& Maximum)
{
    ReadCalGasRangeRow(ServerAvailable, Settings, InstrumentType).Limits(GasName, Minimum, Maximum);
}

void GetSensorCalGasRanges(int InstrumentType, const QString& GasName, int32_t& Minimum, int32_t& Maximum)
{
    GetSensorCalGasRanges(SQLServerAvailable, DBSettings, InstrumentType, GasName, Minimum, Maximum);
}
