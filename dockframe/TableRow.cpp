/*
 * Builds parameterised SQL for one table row from a list of columns, each with a name, a value and
 * an SQL type. TTableRow::Find looks up a row by its key columns and keeps its ctid. Post then
 * inserts when no row was found and updates that ctid otherwise. Each failure's native error code
 * is noted per thread, for the SqlState helpers to classify.
 */
#include "dockframe/TableRow.h"

#include "shell/DateTimeToSQLStr.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

TRowValues& TRowValues::Add(const char* Column, QVariant Value, const char* SqlType)
{
    Items.push_back({QString::fromLatin1(Column), std::move(Value), SqlType});
    return *this;
}

TRowValues& TRowValues::Text(const char* Column, const QString& Value)
{
    // An empty text is stored as an empty text, never as NULL.
    return Add(Column, Value.isNull() ? QString(QLatin1String("")) : Value, "text");
}

TRowValues& TRowValues::Int(const char* Column, qint64 Value) { return Add(Column, Value, "integer"); }

TRowValues& TRowValues::Bool(const char* Column, bool Value) { return Add(Column, Value, "boolean"); }

TRowValues& TRowValues::Time(const char* Column, const QDateTime& Value)
{
    return Add(Column, DateTimeToSQLStr(Value), "timestamp");
}

TRowValues& TRowValues::Date(const char* Column, const QDate& Value)
{
    // A date becomes midnight UTC of that day, so it goes through the same text conversion as
    // Time.
    return Add(Column, DateTimeToSQLStr(QDateTime(Value, QTime(0, 0), Qt::UTC)), "timestamp");
}

// Returns the first column of that name. An unknown column gives an invalid QVariant, so Has also
// reads a column added with an invalid value as absent.
QVariant TRowValues::Value(const char* Column) const
{
    for (const TColumn& c : Items)
        if (c.Name == QLatin1String(Column))
            return c.Value;
    return {};
}

bool TRowValues::Has(const char* Column) const { return Value(Column).isValid(); }

namespace {

// Every parameter is bound as CAST(? AS type), e.g. CAST(? AS timestamp) for Time, with the type
// its column was added with.
QString Placeholder(const TRowValues::TColumn& Column)
{
    return QStringLiteral("CAST(? AS %1)").arg(QLatin1String(Column.SqlType));
}

}  // namespace

namespace {

thread_local QString LastFailureState;

// Prepares Sql, binds Values in order and runs it; false with Error set when
// any of that failed.
bool Execute(QSqlQuery& Query, const QString& Sql, const QVariantList& Values, QString& Error)
{
    if (!Query.prepare(Sql)) {
        Error = Query.lastError().text();
        NoteSqlFailure(Query.lastError());
        return false;
    }
    for (const QVariant& v : Values)
        Query.addBindValue(v);
    if (!Query.exec()) {
        Error = Query.lastError().text();
        NoteSqlFailure(Query.lastError());
        return false;
    }
    return true;
}

}  // namespace

void NoteSqlFailure(const QSqlError& Error) { NoteSqlState(Error.nativeErrorCode()); }

void NoteSqlState(const QString& SqlState)
{
    if (!SqlState.trimmed().isEmpty())
        LastFailureState = SqlState.trimmed();
}

QString LastSqlFailureState() { return LastFailureState; }

void ForgetSqlFailure() { LastFailureState.clear(); }

bool RefusesTheValues(const QString& SqlState)
{
    // Only a five-character SQLSTATE counts. Classes 22 (data exception), 23 (integrity constraint
    // violation) and P0 are taken as refusals of the values.
    return SqlState.size() == 5 &&
           (SqlState.startsWith(QLatin1String("22")) || SqlState.startsWith(QLatin1String("23")) ||
            SqlState.startsWith(QLatin1String("P0")));
}

bool UniqueKeyTaken(const QString& SqlState) { return SqlState == QLatin1String("23505"); }

bool SelectFirstRow(QSqlDatabase Db, const QString& Sql, const QVariantList& Values, std::optional<QSqlRecord>& Row,
                    QString& Error)
{
    // Row is cleared first, so a failure and an empty result both leave it empty; only the return
    // value tells them apart.
    Row.reset();
    QSqlQuery q(Db);
    if (!Execute(q, Sql, Values, Error))
        return false;
    if (q.next())
        Row = q.record();
    return true;
}

bool TTableRow::Run(const QString& Sql, const QVariantList& Values, QVariant* FirstValue)
{
    QSqlQuery q(Db);
    if (!Execute(q, Sql, Values, LastError))
        return false;
    // With FirstValue, the statement yields the first column of its first row, invalid when no row
    // matched. Without it, exactly one row must change, so an UPDATE matching none fails.
    if (FirstValue)
        *FirstValue = q.next() ? q.value(0) : QVariant();
    else if (q.numRowsAffected() != 1) {
        LastError = QStringLiteral("%1: %2 rows changed where one was expected").arg(Table).arg(q.numRowsAffected());
        return false;
    }
    return true;
}

bool TTableRow::Find(const TRowValues& Key, TRowLocation& Where)
{
    Where = {};
    QStringList conditions;
    QVariantList values;
    for (const TRowValues::TColumn& c : Key.Columns()) {
        conditions << c.Name + QStringLiteral(" = ") + Placeholder(c);
        values.push_back(c.Value);
    }
    // The key columns are joined with AND. The row's ctid, read as text, is kept for Post; no
    // match leaves RowId empty so that Post inserts.
    const QString sql = QStringLiteral("SELECT ctid::text FROM %1 WHERE %2 LIMIT 1")
                            .arg(Table, conditions.join(QStringLiteral(" AND ")));
    QVariant rowId;
    if (!Run(sql, values, &rowId))
        return false;
    if (rowId.isValid())
        Where.RowId = rowId.toString();
    return true;
}

bool TTableRow::Post(const TRowLocation& Where, const TRowValues& Values)
{
    QStringList names, placeholders, assignments;
    QVariantList values;
    for (const TRowValues::TColumn& c : Values.Columns()) {
        names << c.Name;
        placeholders << Placeholder(c);
        assignments << c.Name + QStringLiteral(" = ") + Placeholder(c);
        values.push_back(c.Value);
    }
    if (!Where.Exists()) {
        return Run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(Table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))),
                   values, nullptr);
    }
    // The ctid is bound last, matching the WHERE placeholder that follows all SET placeholders.
    values.push_back(*Where.RowId);
    return Run(QStringLiteral("UPDATE %1 SET %2 WHERE ctid = CAST(? AS tid)")
                   .arg(Table, assignments.join(QStringLiteral(", "))),
               values, nullptr);
}
