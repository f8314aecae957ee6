#pragma once
// One row of a database table as the frame's writers find, add or edit it:
// "find the first row with these key values; append when there is none, edit
// it otherwise". Column names are the program's own constants; every value
// goes in as a bound parameter with an explicit SQL type. Dates and times are
// bound as their wall-clock text (DateTimeToSQLStr) and cast to timestamp on
// the server, so the stored value is the date and time as given whatever the
// time zones of the PC and of the database session are.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

// The SQLSTATE of the last statement that failed with one on this thread
// since the last ForgetSqlFailure (through the functions here, or noted by a
// caller), so that a caller that only sees a writer's error text can still
// tell why the server refused: a download must tell a refusal of the
// record's own values from a server that cannot take anything now. A
// failure without one (a lost or given-up link, a connection no longer
// open, a check of the program's own) leaves it as it is: a caller forgets
// it before each piece of work whose failure it tells apart, and finds it
// empty then when no server refused anything.
void NoteSqlFailure(const QSqlError& Error);
// Notes a state kept from an earlier failure (nothing when it is empty).
void NoteSqlState(const QString& SqlState);
QString LastSqlFailureState();
void ForgetSqlFailure();
// The server refused a statement for the values it carried, not for its
// own state: a data exception (class 22), an integrity constraint (class
// 23), or an exception that a trigger or function of the site raised
// (class P0). Such a refusal comes again whenever the same values are
// sent; any other (no space, a read-only server, a cancelled statement, a
// lock conflict, a schema the program does not know) may pass later.
bool RefusesTheValues(const QString& SqlState);
// Another transaction holds a row with the same unique key (unique_violation).
// For a row looked up just before it was added, the row was added by another
// client meanwhile: looked up again, it is there.
bool UniqueKeyTaken(const QString& SqlState);

// Runs a query with bound values (given in order) and keeps its first row in
// Row (no value when there is none). False with Error set when it failed.
bool SelectFirstRow(QSqlDatabase Db, const QString& Sql, const QVariantList& Values, std::optional<QSqlRecord>& Row,
                    QString& Error);

// Column values of a row (or of a key).
class TRowValues {
public:
    TRowValues& Text(const char* Column, const QString& Value);
    TRowValues& Int(const char* Column, qint64 Value);
    TRowValues& Bool(const char* Column, bool Value);
    // A wall-clock date and time (time of day 00:00:00 stores the date alone).
    TRowValues& Time(const char* Column, const QDateTime& Value);
    TRowValues& Date(const char* Column, const QDate& Value);

    struct TColumn {
        QString Name;
        QVariant Value;
        const char* SqlType;
    };
    const std::vector<TColumn>& Columns() const { return Items; }
    // The value of a column set before; invalid when none is.
    QVariant Value(const char* Column) const;
    bool Has(const char* Column) const;

private:
    TRowValues& Add(const char* Column, QVariant Value, const char* SqlType);
    std::vector<TColumn> Items;
};

// Where a row was found: its physical row id; no value when there is none.
struct TRowLocation {
    std::optional<QString> RowId;
    bool Exists() const { return RowId.has_value(); }
};

class TTableRow {
public:
    TTableRow(QSqlDatabase Db, QString Table) : Db(std::move(Db)), Table(std::move(Table)) {}

    // Finds the first row whose columns equal Key (all of them). False with
    // Error() set when the query failed.
    bool Find(const TRowValues& Key, TRowLocation& Where);
    // Appends a row (Where has no row) or edits the row found. False with
    // Error() set when the statement failed.
    bool Post(const TRowLocation& Where, const TRowValues& Values);

    QString Error() const { return LastError; }

private:
    bool Run(const QString& Sql, const QVariantList& Values, QVariant* FirstValue);

    QSqlDatabase Db;
    QString Table;
    QString LastError;
};
