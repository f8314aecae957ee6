#include "dockframe/CalGasRanges.h"

#include "shell/DBConnection.h"
#include "shell/ShellGlobals.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// A column of the row as a number; 0 when the column is missing or empty.
int32_t ColumnValue(const QSqlQuery& Query, const QString& Column)
{
    const int index = Query.record().indexOf(Column);
    if (index < 0 || Query.isNull(index))
        return 0;
    return Query.value(index).toInt();
}

}  // namespace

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

void GetSensorCalGasRanges(bool ServerAvailable, const TDBSettings& Settings, int InstrumentType,
                           const QString& GasName, int32_t& Minimum, int32_t& Maximum)
{
    Minimum = 0;
    Maximum = 0;
    if (!ServerAvailable)
        return;
    TDBConnection db(Settings);
    if (!db.Connect())
        return;
    QSqlQuery q(db.Database());
    q.prepare(QStringLiteral("SELECT * FROM autocalgasranges WHERE instrumenttype = CAST(? AS text)"));
    q.addBindValue(CalGasRangeTypeCode(InstrumentType));
    if (!q.exec() || !q.next())
        return;
    const QString stem = CalGasRangeColumnStem(GasName);
    Minimum = ColumnValue(q, stem + QStringLiteral("minautospancal"));
    Maximum = ColumnValue(q, stem + QStringLiteral("maxautospancal"));
}

void GetSensorCalGasRanges(int InstrumentType, const QString& GasName, int32_t& Minimum, int32_t& Maximum)
{
    GetSensorCalGasRanges(SQLServerAvailable, DBSettings, InstrumentType, GasName, Minimum, Maximum);
}
