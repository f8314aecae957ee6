/*
 * Implements the dock table module: named SQLite connections, row reads and writes, the start-up
 * steps, the dock setup window's table and the frame's operations. TDockTableConnection opens the
 * existing file through a file: URI with mode=rw and a busy time-out, then switches it to
 * write-ahead logging. The DockDef functions run on any open connection and bind every value.
 * Lookups return an optional inside an optional: the outer one is empty when the statement failed,
 * the inner one when no row matched. Start-up and frame operations open a connection for one call
 * and report through a status callback; TDockSetupTable keeps its connection open and reports with
 * a message box.
 */
#include "shell/DockTable.h"

#include "links/DottedAddress.h"
#include "links/Events.h"
#include "platform/Dialogs.h"
#include "shell/GlobalVars.h"
#include "shell/ShellGlobals.h"
#include "shell/TrailingBackslash.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>

namespace {

QString NextConnectionName()
{
    // Qt keys connections by name, so each TDockTableConnection needs its own. The atomic counter
    // gives dockhost-docktable-1, -2 and so on, and never repeats a name within a run.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("dockhost-docktable-%1").arg(++counter);
}

// The rowid is selected under its own alias so that it can be read next to "*". ReadRows stores it
// as RowId, and updates and deletes address rows by it.
const QString SelectColumns = QStringLiteral("SELECT rowid AS dh_rowid, * FROM DockDef ");

QString TextOf(const QSqlQuery& Query, const QSqlRecord& Record, const char* Column)
{
    const int i = Record.indexOf(QLatin1String(Column));
    // A column absent from the result gives an empty QString rather than an error, since indexOf
    // returns -1 for it.
    return i < 0 ? QString() : Query.value(i).toString();
}

int IntOf(const QSqlQuery& Query, const QSqlRecord& Record, const char* Column, int Default)
{
    const int i = Record.indexOf(QLatin1String(Column));
    // An absent or NULL column gives Default. For example, a file before version 2 has no
    // UpdateDockName column, so its rows read 0.
    if (i < 0 || Query.value(i).isNull())
        return Default;
    return Query.value(i).toInt();
}

// Reads the rows of an executed SELECT of SelectColumns.
std::vector<TDockDefRow> ReadRows(QSqlQuery& Query)
{
    std::vector<TDockDefRow> rows;
    const QSqlRecord record = Query.record();
    while (Query.next()) {
        TDockDefRow row;
        // dh_rowid is always present, because every SELECT that reaches ReadRows begins with
        // SelectColumns.
        row.RowId = Query.value(record.indexOf(QStringLiteral("dh_rowid"))).toLongLong();
        row.DockSerialNum = TextOf(Query, record, "DockSerialNum");
        row.IPAddress = TextOf(Query, record, "IP Address");
        row.NetworkConnection = TextOf(Query, record, "Network Connection");
        row.Alias = TextOf(Query, record, "Alias");
        row.DockType = IntOf(Query, record, "DockType", DockDefDockType);
        row.UpdateDockName = IntOf(Query, record, "UpdateDockName", 0);
        rows.push_back(row);
    }
    return rows;
}

// The outer nullopt means the statement failed, and an empty inner optional means no row matched.
// ORDER BY with LIMIT 1 picks the lowest serial when several rows match.
std::optional<std::optional<TDockDefRow>> FindFirst(QSqlDatabase& Db, const QString& Where, const QString& Value)
{
    QSqlQuery q(Db);
    // Where is pasted in as SQL text; the shown caller passes only a constant clause, and the
    // searched value is bound.
    q.prepare(SelectColumns + Where + QStringLiteral(" ORDER BY DockSerialNum LIMIT 1"));
    q.addBindValue(Value);
    if (!q.exec())
        return std::nullopt;
    std::vector<TDockDefRow> rows = ReadRows(q);
    if (rows.empty())
        return std::optional<TDockDefRow>();
    return std::optional<TDockDefRow>(rows.front());
}

// A write transaction that takes the file's write lock at once (waiting up to
// the busy time-out for another writer) and rolls back unless committed.
class TWriteTransaction {
public:
    explicit TWriteTransaction(QSqlDatabase& Db) : Db(Db)
    {
        QSqlQuery q(Db);
        // When BEGIN fails, Begun stays false and the destructor issues no ROLLBACK; callers must
        // check Begun before writing.
        Begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~TWriteTransaction()
    {
        if (Begun && !Committed) {
            QSqlQuery q(Db);
            // This runs on every early return of SetModes and UpgradeToVersion2, so a partly
            // applied change is discarded. The result of the ROLLBACK is not checked.
            q.exec(QStringLiteral("ROLLBACK"));
        }
    }
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;

    bool Begun = false;
    bool Commit()
    {
        QSqlQuery q(Db);
        // A failed COMMIT leaves Committed false, so the destructor still tries a ROLLBACK.
        Committed = q.exec(QStringLiteral("COMMIT"));
        return Committed;
    }

private:
    QSqlDatabase& Db;
    bool Committed = false;
};

// Prepares Sql, then binds Values positionally in order to its placeholders. Returns false when
// either prepare or exec fails.
bool ExecBound(QSqlDatabase& Db, const QString& Sql, const QVariantList& Values)
{
    QSqlQuery q(Db);
    if (!q.prepare(Sql))
        return false;
    for (const QVariant& v : Values)
        q.addBindValue(v);
    return q.exec();
}

// A null QString is bound as a typed SQL NULL, while an empty non-null one is stored as ''. So an
// alias set from QLatin1String("") is stored as empty text, not NULL.
QVariant TextOrNull(const QString& Text) { return Text.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(Text); }

// "Now" in the default date-time form of the program's format settings.
QString NowText()
{
    // The system locale is used while there is no GlobalVars object.
    const QLocale locale = GlobalVars ? GlobalVars->GlobalOptions.FormatSettings : QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // The time part is always hh:mm:ss whatever the locale, for example the short date followed by
    // " 14:05:09".
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), QStringLiteral("hh:mm:ss"));
}

}  // namespace

// --- The file ----------------------------------------------------------------

QString DockSetupDBPathFor(const QString& DockhostLocation)
{
    return AddTrailingBackslash(DockhostLocation) + DockSetupFolderName + QDir::separator() + DockSetupFileName;
}

// The connection string is the path unchanged; Connect turns it into the URI.
QString DockSetupConnectionStringFor(const QString& DBPath) { return DBPath; }

QString CurrentDockSetupConnectionString()
{
    return GlobalVars ? GlobalVars->GlobalOptions.DockSetupConnectionString : QString();
}

// --- Connection ------------------------------------------------------------

TDockTableConnection::TDockTableConnection(QString ConnectionString)
    : FConnectionString(std::move(ConnectionString)), Name(NextConnectionName())
{
    // addDatabase only registers the named connection; nothing is opened until Connect. Db is
    // invalid when the QSQLITE driver cannot be loaded, and Connect checks for that.
    Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
}

TDockTableConnection::~TDockTableConnection()
{
    Disconnect();
    // Qt cannot cleanly remove a connection while a QSqlDatabase handle still refers to it, so the
    // member is reset first.
    Db = QSqlDatabase();  // drop the last handle before the connection is removed
    QSqlDatabase::removeDatabase(Name);
}

bool TDockTableConnection::Connect()
{
    // An open connection returns true without rereading the connection string. A new string
    // therefore needs a Disconnect first.
    if (Db.isOpen())
        return true;
    Error.clear();
    if (!Db.isValid()) {
        Error = QStringLiteral("The SQLite driver is not available.");
        return false;
    }
    const QString path = FConnectionString.trimmed();
    // A blank or whitespace-only path fails before the driver is touched.
    if (path.isEmpty()) {
        Error = QStringLiteral("No dock table file is named.");
        return false;
    }
    // mode=rw: an existing file only, never a new empty one. The path is
    // percent-encoded, so nothing in it can add URI parameters.
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("rw"));
    url.setQuery(query);
    Db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    // QSQLITE_OPEN_URI makes the driver read the database name as a URI, which is how the mode=rw
    // parameter applies. The busy time-out is given in milliseconds, with a negative delay clamped
    // to 0.
    Db.setConnectOptions(
        QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(std::max(0, platform::Ms(DockTableBusyTimeout))));
    if (!Db.open()) {
        Error = Db.lastError().text();
        return false;
    }
    // The file is only read when the first statement runs: a file that is no
    // database fails here. Write-ahead logging lets the window's connection
    // and a frame's connection read and write side by side.
    QSqlQuery q(Db);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) ||
        !q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        Error = q.lastError().text();
        // The query is released before the close, so no active statement is left on the
        // connection.
        q = QSqlQuery();
        Db.close();
        return false;
    }
    return true;
}

bool TDockTableConnection::Connected() const { return Db.isOpen(); }

void TDockTableConnection::Disconnect()
{
    if (Db.isOpen())
        Db.close();
}

// --- Rows ------------------------------------------------------------------

namespace DockDef {

std::optional<std::vector<TDockDefRow>> SelectAll(QSqlDatabase& Db)
{
    QSqlQuery q(Db);
    if (!q.exec(SelectColumns + QStringLiteral("ORDER BY DockSerialNum")))
        return std::nullopt;
    return ReadRows(q);
}

std::optional<std::optional<TDockDefRow>> FindBySerial(QSqlDatabase& Db, const QString& Serial)
{
    return FindFirst(Db, QStringLiteral("WHERE DockSerialNum = ?"), Serial);
}

std::optional<std::optional<TDockDefRow>> FindByAddress(QSqlDatabase& Db, const QString& Address)
{
    // Compared as addresses: a row may hold its address with leading zeros.
    // Text that is no dotted address matches nothing, on either side.
    const std::optional<QString> wanted = DockAddressText(Address);
    if (!wanted)
        return std::optional<TDockDefRow>();
    QSqlQuery q(Db);
    if (!q.exec(SelectColumns + QStringLiteral("ORDER BY DockSerialNum")))
        return std::nullopt;
    // Every row is read in serial order and the canonical forms are compared in code, because SQL
    // text equality cannot match different spellings of one address. The first match in serial
    // order wins.
    for (const TDockDefRow& row : ReadRows(q))
        if (DockAddressText(row.IPAddress) == wanted)
            return std::optional<TDockDefRow>(row);
    return std::optional<TDockDefRow>();
}

std::optional<std::vector<TDockDefRow>> RowsInMode(QSqlDatabase& Db, const QString& Mode)
{
    QSqlQuery q(Db);
    // The result of prepare is not checked; a failed prepare shows up as a failed exec, which
    // gives nullopt.
    q.prepare(SelectColumns + QStringLiteral("WHERE \"Network Connection\" = ? ORDER BY DockSerialNum"));
    q.addBindValue(Mode);
    if (!q.exec())
        return std::nullopt;
    return ReadRows(q);
}

std::optional<int> Count(QSqlDatabase& Db, const QString& Mode, qint64 ExceptRowId)
{
    QSqlQuery q(Db);
    // An empty Mode counts every row. With the default ExceptRowId of -1, which SQLite does not
    // assign on its own, no row is left out.
    if (Mode.isEmpty()) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM DockDef WHERE rowid <> ?"));
    } else {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM DockDef WHERE \"Network Connection\" = ? AND rowid <> ?"));
        q.addBindValue(Mode);
    }
    // The values are bound in placeholder order: Mode first when present, then ExceptRowId.
    q.addBindValue(ExceptRowId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toInt();
}

std::optional<bool> SerialInUse(QSqlDatabase& Db, const QString& Serial, qint64 ExceptRowId)
{
    QSqlQuery q(Db);
    // The edited row is excluded, so a row that keeps its own serial is not reported as a
    // duplicate.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM DockDef WHERE DockSerialNum = ? AND rowid <> ?"));
    q.addBindValue(Serial);
    q.addBindValue(ExceptRowId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toInt() > 0;
}

bool Insert(QSqlDatabase& Db, TDockDefRow& Row)
{
    QSqlQuery q(Db);
    q.prepare(QStringLiteral("INSERT INTO DockDef (DockSerialNum, \"IP Address\", \"Network Connection\", Alias, "
                             "DockType, UpdateDockName) VALUES (?, ?, ?, ?, ?, ?)"));
    q.addBindValue(Row.DockSerialNum);
    q.addBindValue(TextOrNull(Row.IPAddress));
    q.addBindValue(TextOrNull(Row.NetworkConnection));
    q.addBindValue(TextOrNull(Row.Alias));
    q.addBindValue(Row.DockType);
    q.addBindValue(Row.UpdateDockName);
    if (!q.exec())
        return false;
    // On SQLite, lastInsertId is the new rowid, so the caller can later Update or Delete this Row.
    Row.RowId = q.lastInsertId().toLongLong();
    return true;
}

bool Update(QSqlDatabase& Db, const TDockDefRow& Row, const TDockDefRow& Original)
{
    QStringList columns;
    QVariantList values;
    // Now and Before decide whether the column is written. Value is passed separately so that text
    // columns bind through TextOrNull.
    const auto changed = [&](const char* Column, const auto& Now, const auto& Before, const QVariant& Value) {
        if (Now != Before) {
            // Names are quoted, so "IP Address" and "Network Connection" work with their spaces;
            // every name comes from the literals below.
            columns << QStringLiteral("\"%1\" = ?").arg(QLatin1String(Column));
            values << Value;
        }
    };
    changed("DockSerialNum", Row.DockSerialNum, Original.DockSerialNum, Row.DockSerialNum);
    changed("IP Address", Row.IPAddress, Original.IPAddress, TextOrNull(Row.IPAddress));
    changed("Network Connection", Row.NetworkConnection, Original.NetworkConnection, TextOrNull(Row.NetworkConnection));
    changed("Alias", Row.Alias, Original.Alias, TextOrNull(Row.Alias));
    changed("DockType", Row.DockType, Original.DockType, Row.DockType);
    changed("UpdateDockName", Row.UpdateDockName, Original.UpdateDockName, Row.UpdateDockName);
    // When nothing differs, no statement runs and the result is true.
    if (columns.isEmpty())
        return true;
    values << Row.RowId;
    QSqlQuery q(Db);
    if (!q.prepare(QStringLiteral("UPDATE DockDef SET ") + columns.join(QStringLiteral(", ")) +
                   QStringLiteral(" WHERE rowid = ?")))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    // Requiring exactly one affected row turns a row deleted by another connection since it was
    // read into a failure. For example, a change of Alias alone runs SET "Alias" = ? WHERE rowid =
    // ? with the values alias and RowId.
    return q.exec() && q.numRowsAffected() == 1;
}

bool Delete(QSqlDatabase& Db, qint64 RowId)
{
    // Deleting a rowid that is already gone still returns true, because exec succeeds with no row
    // affected.
    return ExecBound(Db, QStringLiteral("DELETE FROM DockDef WHERE rowid = ?"), {RowId});
}

bool SetModes(QSqlDatabase& Db, const std::vector<std::pair<qint64, QString>>& Modes)
{
    TWriteTransaction transaction(Db);
    if (!transaction.Begun)
        return false;
    // The first failed update returns at once, and the transaction's destructor rolls back every
    // mode already set, so either all pairs are kept or none.
    for (const auto& [rowId, mode] : Modes)
        if (!ExecBound(Db, QStringLiteral("UPDATE DockDef SET \"Network Connection\" = ? WHERE rowid = ?"),
                       {mode, rowId}))
            return false;
    return transaction.Commit();
}

}  // namespace DockDef

// --- Start-up steps ----------------------------------------------------------

namespace {

bool HasColumn(QSqlDatabase& Db, const QString& Table, const QString& Column)
{
    // The table's columns are compared without regard to case, as SQLite treats column names.
    const QSqlRecord record = Db.record(Table);
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(Column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool UpgradeToVersion2(QSqlDatabase& Db)
{
    TWriteTransaction transaction(Db);
    if (!transaction.Begun)
        return false;
    // An upgrade interrupted after the column was added left it in place.
    if (!HasColumn(Db, QStringLiteral("DockDef"), QStringLiteral("UpdateDockName"))) {
        QSqlQuery q(Db);
        if (!q.exec(QStringLiteral("ALTER TABLE DockDef ADD COLUMN UpdateDockName integer DEFAULT 0")))
            return false;
    }
    // Every row gets 0, including rows of a file whose column already existed from an interrupted
    // upgrade.
    if (!ExecBound(Db, QStringLiteral("UPDATE DockDef SET UpdateDockName = ?"), {0}))
        return false;
    // Only the first db_version row is changed. Its version becomes DockTableVersion and its
    // history gains a CRLF, the date and the note; COALESCE keeps a NULL history from turning the
    // whole text NULL.
    if (!ExecBound(Db,
                   QStringLiteral("UPDATE db_version SET db_version = ?, information = COALESCE(information, '') || ? "
                                  "WHERE rowid = (SELECT rowid FROM db_version LIMIT 1)"),
                   {DockTableVersion, QStringLiteral("\r\n") + NowText() + QStringLiteral(": Updated database to version 2")}))
        return false;
    return transaction.Commit();
}

// Connects Connection unless the file is missing; a failed attempt writes
// FailedText to Status.
bool ConnectOrReport(TDockTableConnection& Connection, const TDockTableStatus& Status, const QString& FailedText)
{
    // A missing file gives false with no status text.
    if (!DockSetupDBAvailable)
        return false;
    if (Connection.Connect())
        return true;
    Raise(Status, FailedText);
    return false;
}

// The addresses of the rows in Mode that can be reached over the network,
// in canonical form; nothing while the file is missing. Rows whose address
// is no dotted address go to InvalidRows.
std::optional<QStringList> NetworkAddressesInMode(const QString& Mode, const TDockTableStatus& Status,
                                                  std::vector<TDockDefRow>* InvalidRows)
{
    // The connection lives only for this call. RowsInMode's query is gone by the time it closes,
    // and the rows are held as copied values.
    TDockTableConnection connection;
    if (!ConnectOrReport(connection, Status, DockSetupStartConnectionFailedText))
        return std::nullopt;
    const std::optional<std::vector<TDockDefRow>> rows = DockDef::RowsInMode(connection.Database(), Mode);
    if (!rows) {
        Raise(Status, DockSetupStartConnectionFailedText);
        return std::nullopt;
    }
    QStringList addresses;
    for (const TDockDefRow& row : *rows) {
        if (IsNoNetworkAddress(row.IPAddress))
            continue;
        if (const std::optional<QString> address = DockAddressText(row.IPAddress))
            addresses << *address;
        else if (InvalidRows)
            InvalidRows->push_back(row);
    }
    return addresses;
}

}  // namespace

bool UpdateDockDatabase(const TDockTableStatus& Status)
{
    TDockTableConnection connection;
    if (!ConnectOrReport(connection, Status, DockSetupUpdateFailedText))
        return false;
    QSqlDatabase& db = connection.Database();
    int version = 0;
    {
        QSqlQuery q(db);
        // Only the first db_version row is read. A failed read or an empty table returns false
        // without a status text.
        if (!q.exec(QStringLiteral("SELECT db_version FROM db_version")) || !q.next())
            return false;
        version = q.value(0).toInt();
    }
    // Any version below 2 runs the upgrade, and 2 or above is left alone. For example, 1 upgrades,
    // while 2 returns true at once.
    if (version < DockTableVersion && !UpgradeToVersion2(db)) {
        Raise(Status, DockSetupUpdateFailedText);
        return false;
    }
    return true;
}

bool LoadNetworkDockDef(QStringList& RemoteList, const TDockTableStatus& Status, std::vector<TDockDefRow>* InvalidRows)
{
    const std::optional<QStringList> addresses = NetworkAddressesInMode(DockModes::Live, Status, InvalidRows);
    if (addresses)
        RemoteList << *addresses;
    // True whenever the table could be read, even with no LIVE rows; the found addresses are
    // appended after whatever RemoteList already held.
    return addresses.has_value();
}

bool GetListeningDockList(QStringList& List, const TDockTableStatus& Status, std::vector<TDockDefRow>* InvalidRows)
{
    const std::optional<QStringList> addresses = NetworkAddressesInMode(DockModes::Listening, Status, InvalidRows);
    // An empty result and a failure both leave List as it was; only the return value tells them
    // apart.
    if (addresses && !addresses->isEmpty())
        List = *addresses;
    return addresses.has_value();
}

namespace {

// "Dock 00042 (Bay 3)", without the brackets when the row has no alias.
QString DockNameOf(const TDockDefRow& Row)
{
    QString name = QStringLiteral("Dock %1").arg(Row.DockSerialNum);
    // The blank test trims, but the alias goes into the name as stored, spaces included.
    if (!Row.Alias.trimmed().isEmpty())
        name += QStringLiteral(" (%1)").arg(Row.Alias);
    return name;
}

}  // namespace

QString InvalidDockAddressLine(const TDockDefRow& Row)
{
    // For example, serial 00042 with alias Bay 3 holding "10.0.0" gives: Dock 00042 (Bay 3): IP
    // Address "10.0.0" is not valid.
    return QStringLiteral("%1: IP Address \"%2\" is not valid").arg(DockNameOf(Row), Row.IPAddress);
}

QString InvalidDockAddressText(const std::vector<TDockDefRow>& Rows)
{
    QString text = QStringLiteral("These docks are not served over the network because their IP Address in the "
                                  "Network/Alias Dock Setup is not valid:\r\n");
    for (const TDockDefRow& row : Rows)
        text += QStringLiteral("\r\n%1, %2: \"%3\"").arg(DockNameOf(row), row.NetworkConnection, row.IPAddress);
    text += QStringLiteral("\r\n\r\nIP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to "
                           "255!");
    return text;
}

// --- The dock setup window's table -----------------------------------------

bool TDockSetupTable::Open()
{
    if (!DockSetupDBAvailable)
        return false;
    // The string is refreshed only while disconnected, so an open connection keeps the file it
    // opened even when the option changes.
    if (!ADOConnection1.Connected())
        ADOConnection1.SetConnectionString(CurrentDockSetupConnectionString());
    return ADOConnection1.Connect();
}

bool TDockSetupTable::OpenOrReport()
{
    if (!DockSetupDBAvailable)
        return false;
    if (Open())
        return true;
    // This reports with an information box rather than a status callback; a missing file returns
    // above with no box.
    platform::Dialogs().ShowMessage(DockSetupConnectionFailedText, platform::MsgKind::Information);
    return false;
}

bool TDockSetupTable::UpdateDockInfo(const QString& Serial, const QString& IPAddress, bool& Changed)
{
    if (!OpenOrReport())
        return false;
    QSqlDatabase& db = ADOConnection1.Database();
    const auto found = DockDef::FindBySerial(db, Serial);
    // A failed lookup returns false and leaves Changed untouched.
    if (!found)
        return false;
    if (!*found) {
        TDockDefRow row;
        row.DockSerialNum = Serial;
        row.IPAddress = IPAddress;
        row.Alias = QLatin1String("");
        row.NetworkConnection = DockModes::Disabled;
        // The new row is DISABLED, so LoadNetworkDockDef and GetListeningDockList leave it out
        // until its mode is changed.
        if (!ExecBound(db,
                       QStringLiteral("INSERT INTO DockDef (DockType, DockSerialNum, \"IP Address\", Alias, "
                                      "\"Network Connection\") VALUES (?, ?, ?, ?, ?)"),
                       {DockDefDockType, row.DockSerialNum, row.IPAddress, row.Alias, row.NetworkConnection}))
            return false;
        NewDocksFound = true;
        Changed = true;
        // False for a new row: the return value reports only a rewritten serial, while Changed and
        // NewDocksFound report the insert.
        return false;
    }
    const TDockDefRow& row = **found;
    const bool serialDiffers = row.DockSerialNum != Serial;
    const bool changed = row.IPAddress != IPAddress || serialDiffers;
    // The update runs even when nothing differs. It also rewrites the serial with the reply's own
    // text and resets DockType to 9.
    if (!ExecBound(db,
                   QStringLiteral("UPDATE DockDef SET \"IP Address\" = ?, DockSerialNum = ?, DockType = ? WHERE rowid = ?"),
                   {IPAddress, Serial, DockDefDockType, row.RowId}))
        return false;
    if (changed)
        Changed = true;
    return serialDiffers;
}

bool TDockSetupTable::GetDockInfo(uint32_t Serial, QString& IPAddress, std::optional<TDockDefRow>* InvalidRow)
{
    // For example, 42 is looked up as "00042".
    return GetDockIPAddress(FormatDockSerialText(Serial), IPAddress, InvalidRow);
}

bool TDockSetupTable::GetDockIPAddress(const QString& SerialText, QString& IPAddress,
                                       std::optional<TDockDefRow>* InvalidRow)
{
    if (!OpenOrReport())
        return false;
    const auto found = DockDef::FindBySerial(ADOConnection1.Database(), SerialText);
    if (!found || !*found || IsNoNetworkAddress((*found)->IPAddress))
        return false;
    const std::optional<QString> address = DockAddressText((*found)->IPAddress);
    if (!address) {
        if (InvalidRow)
            *InvalidRow = **found;
        return false;
    }
    IPAddress = *address;
    return true;
}

// --- The dock frame's operations -------------------------------------------

void GetDockDescription(const QString& Key, bool BySerialNumber, QString& IPAddress, QString& SerialText,
                        bool& UpdateName, QString& Alias, const TDockTableStatus& Status)
{
    // Returning before the clear below leaves every output unchanged, Alias included.
    if (!DockSetupDBAvailable)
        return;
    // Alias is cleared before connecting, so a failed connection or a missing row both leave it
    // empty.
    Alias.clear();
    TDockTableConnection connection;
    if (!ConnectOrReport(connection, Status, DockSetupConnectionFailedText))
        return;
    const auto found = BySerialNumber ? DockDef::FindBySerial(connection.Database(), Key)
                                      : DockDef::FindByAddress(connection.Database(), Key);
    if (!found || !*found)
        return;
    const TDockDefRow& row = **found;
    Alias = row.Alias;
    // A stored text that is no dotted address leaves IPAddress as the caller passed it.
    if (const std::optional<QString> address = DockAddressText(row.IPAddress))
        IPAddress = *address;
    SerialText = row.DockSerialNum;
    // Only exactly 1 gives true; 0 or any other value gives false.
    UpdateName = row.UpdateDockName == 1;
}

bool UpdateDockInfo(const QString& Serial, const QString& Address, bool IsNetworkDock, const QString& Alias,
                    bool& Changed, bool KeepAddress, const TDockTableStatus& Status)
{
    Changed = false;
    TDockTableConnection connection;
    if (!ConnectOrReport(connection, Status, DockSetupConnectionFailedText))
        return false;
    QSqlDatabase& db = connection.Database();
    const bool usbWithoutEthernet = !IsNetworkDock && !KeepAddress;
    const QString address = usbWithoutEthernet ? NoNetworkAddress : Address;
    const bool setAlias = !Alias.trimmed().isEmpty();

    bool changed = false;
    bool result = false;
    bool posted = false;
    const auto found = DockDef::FindBySerial(db, Serial);
    // When the lookup itself failed (outer nullopt), neither branch runs, posted stays false, and
    // the update-failed text is reported below.
    if (found && !*found) {
        TDockDefRow row;
        row.DockSerialNum = Serial;
        // A blank address leaves IPAddress null, so the insert stores NULL rather than blanks.
        if (!address.trimmed().isEmpty())
            row.IPAddress = address;
        row.Alias = setAlias ? Alias : QLatin1String("");
        row.NetworkConnection = DockModes::Disabled;
        row.UpdateDockName = 0;
        posted = DockDef::Insert(db, row);
        changed = true;
    } else if (found) {
        const TDockDefRow& row = **found;
        changed = row.IPAddress != address;
        if (row.DockSerialNum != Serial) {
            changed = true;
            result = true;
        }
        // Only the columns this dock's own reading decides are written.
        QString sql = QStringLiteral("UPDATE DockDef SET DockSerialNum = ?, DockType = ?");
        QVariantList values{Serial, DockDefDockType};
        // The address is written for a USB dock without KeepAddress, or for a network dock with a
        // non-blank address. A USB dock with KeepAddress, or a blank network address, keeps the
        // stored one.
        if (usbWithoutEthernet || (IsNetworkDock && !address.trimmed().isEmpty())) {
            sql += QStringLiteral(", \"IP Address\" = ?");
            values << address;
        }
        if (setAlias) {
            sql += QStringLiteral(", Alias = ?, UpdateDockName = ?");
            // A new alias resets UpdateDockName to 0, so it is not written into the dock's name
            // again at its next start.
            values << Alias << 0;
        }
        values << row.RowId;
        posted = ExecBound(db, sql + QStringLiteral(" WHERE rowid = ?"), values);
    }
    // A failed lookup, insert or update reports the text and returns with Changed still false from
    // the reset at the top.
    if (!posted) {
        Raise(Status, DockSetupUpdateFailedText);
        return false;
    }
    // Changed is set only after the write succeeded.
    Changed = changed;
    return result;
}
