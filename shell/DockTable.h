#pragma once
// The dock table: every read and write of the table DockDef and its version
// table goes through this module.
//
// The file is the SQLite database DockSetup.db in the folder DockSetup under
// the folder of the registry value dockhostLocation (DockSetupDBPath). Its
// schema is db/docksetup.sql. The program never creates the file: it is
// opened as an existing file for reading and writing, so a missing file
// fails to open instead of appearing empty. GlobalOptions.
// DockSetupConnectionString holds the file's path. Every connection uses
// write-ahead logging and a busy time-out, so a frame that writes its row while
// the dock setup window holds the table open waits for the other writer
// instead of failing. Nothing at all is done while DockSetupDBAvailable is
// false. Every value goes into SQL as a bound parameter.
//
// Table DockDef, one row per dock (column names as they stand, spaces
// included; text compares without regard to case):
//   DockSerialNum        five digits with leading zeros, 00001 to 99999, unique
//   IP Address           dotted IPv4; "000.000.000.000" for a USB dock without
//                        Ethernet (never pinged or connected to). Every
//                        address read from the table is read as the dock
//                        setup window reads it: four decimal parts, leading
//                        zeros allowed and decimal (DockAddressText,
//                        links/DottedAddress.h), and the readers below hand
//                        it on in canonical form. Any other text (another
//                        form of an address, a host name, blanks around it)
//                        is no address: its row is never connected to,
//                        pinged or looked up, and the readers name the row
//                        to their caller instead.
//   Network Connection   LIVE, LISTENING or DISABLED
//   Alias                free description, the dock's tab and hint text
//   DockType             always 9
//   UpdateDockName       1: the alias goes into the dock's name at its next
//                        start; 0 once a frame stored the alias it uses
// Table db_version: db_version (2) and information (the upgrade history).
//
// Users:
// - the main window at start-up: UpdateDockDatabase, LoadNetworkDockDef,
//   GetListeningDockList (each opens and closes its own connection);
// - the dock setup window (DockSetup.h) through TDockSetupTable, whose
//   connection stays open until the window closes;
// - the dock frames: GetDockDescription, UpdateDockInfo (the frame's form)
//   and FormatIPAddress, below. The frame forwards its own calls to them,
//   passing its IsNetworkDock flag and a status callback that writes panel 2
//   of its status bar.

#include "platform/Delays.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// --- The file --------------------------------------------------------------

inline const QString DockSetupFolderName = QStringLiteral("DockSetup");
inline const QString DockSetupFileName = QStringLiteral("DockSetup.db");
// The schema version this program works with.
inline constexpr int DockTableVersion = 2;

// Full path of the dock table file under the folder DockhostLocation.
QString DockSetupDBPathFor(const QString& DockhostLocation);
// The connection string for a dock table file: the file's path.
QString DockSetupConnectionStringFor(const QString& DBPath);
// GlobalOptions.DockSetupConnectionString; empty while there is no settings object.
QString CurrentDockSetupConnectionString();

// --- Values and texts ------------------------------------------------------

namespace DockModes {
inline const QString Live = QStringLiteral("LIVE");
inline const QString Listening = QStringLiteral("LISTENING");
inline const QString Disabled = QStringLiteral("DISABLED");
}  // namespace DockModes
// The three modes in the order of the grid's pick list.
QStringList DockModeList();

inline constexpr int MaxLiveDocks = 50;
inline constexpr int MaxListeningDocks = 200;
inline constexpr int DockDefDockType = 9;
inline constexpr uint32_t MaxDockSerial = 99999;

// The address a USB dock without Ethernet is stored with.
inline const QString NoNetworkAddress = QStringLiteral("000.000.000.000");
// True when Address is 0.0.0.0 in any spelling ("000.000.000.000" included).
// On this system that address reaches the machine itself, so a row holding
// it is never pinged or connected to as a network dock.
bool IsNoNetworkAddress(const QString& Address);

inline const QString DockSetupConnectionFailedText = QStringLiteral("Dock Setup Database Connection Failed");
inline const QString DockSetupUpdateFailedText = QStringLiteral("Dock Setup Database Update Failed.");
// The start-up's status text when the table cannot be opened (with a full stop).
inline const QString DockSetupStartConnectionFailedText = QStringLiteral("Dock Setup Database Connection Failed.");

// Receives a status text (a status-bar panel of the caller).
using TDockTableStatus = std::function<void(const QString& Text)>;

// --- Serial numbers --------------------------------------------------------

enum class TDockSerialCheck { Valid, NotNumeric, OutOfRange };
// A serial number typed in the grid: an integer (optional sign, digits) from 1
// to 99999. Valid rewrites Text as five digits with leading zeros.
TDockSerialCheck CheckDockSerialText(QString& Text);
// Five digits with leading zeros ("%5.5u").
QString FormatDockSerialText(uint32_t Serial);

// The serial number of a discovery reply: the text after the first "#",
// trimmed, less a final character that is not a digit (a terminator), trimmed
// again. Only 1 to 99999 in digits is accepted, returned as five digits;
// anything else (no "#", letters, quotes, nothing) gives false.
bool DiscoveryReplySerial(const QString& Reply, QString& Serial);

// --- Connection ------------------------------------------------------------

// How long a statement waits for another writer of the file before it fails.
inline constexpr platform::NamedDelay DockTableBusyTimeout{"DockTable.BusyTimeout", 5000};

// One connection to the dock table file; GUI thread. Connect opens the
// existing file read-write (never creating it) and checks that it is a
// database; leaving the scope closes and removes the connection. Every
// QSqlQuery on it must be gone before it is.
class TDockTableConnection {
public:
    explicit TDockTableConnection(QString ConnectionString = CurrentDockSetupConnectionString());
    ~TDockTableConnection();
    TDockTableConnection(const TDockTableConnection&) = delete;
    TDockTableConnection& operator=(const TDockTableConnection&) = delete;

    const QString& ConnectionString() const { return FConnectionString; }
    // Takes effect at the next Connect while not connected.
    void SetConnectionString(const QString& Value) { FConnectionString = Value; }

    bool Connect();
    bool Connected() const;
    void Disconnect();

    QSqlDatabase& Database() { return Db; }
    QString LastError() const { return Error; }

private:
    QString FConnectionString;
    QString Name;
    QSqlDatabase Db;
    QString Error;
};

// --- Rows ------------------------------------------------------------------

struct TDockDefRow {
    qint64 RowId = -1;  // the row's identity in the file; -1 for a row not stored yet
    QString DockSerialNum;
    QString IPAddress;
    QString NetworkConnection;
    QString Alias;
    int DockType = DockDefDockType;
    int UpdateDockName = 0;
    bool operator==(const TDockDefRow&) const = default;
};

// Row operations on an open connection. Each returns nullopt or false when
// its statement fails.
namespace DockDef {
// Every row in serial order.
std::optional<std::vector<TDockDefRow>> SelectAll(QSqlDatabase& Db);
// The first row of a serial (or of an address, compared as an address, so
// "192.168.010.005" finds 192.168.10.5), in serial order; an empty optional
// inside when there is none.
std::optional<std::optional<TDockDefRow>> FindBySerial(QSqlDatabase& Db, const QString& Serial);
std::optional<std::optional<TDockDefRow>> FindByAddress(QSqlDatabase& Db, const QString& Address);
// The rows in Mode, in serial order.
std::optional<std::vector<TDockDefRow>> RowsInMode(QSqlDatabase& Db, const QString& Mode);
// Rows in Mode (every row when Mode is empty), not counting the row ExceptRowId.
std::optional<int> Count(QSqlDatabase& Db, const QString& Mode = QString(), qint64 ExceptRowId = -1);
// True when a row other than ExceptRowId holds Serial.
std::optional<bool> SerialInUse(QSqlDatabase& Db, const QString& Serial, qint64 ExceptRowId);
// Writes every column of a new row and sets Row.RowId.
bool Insert(QSqlDatabase& Db, TDockDefRow& Row);
// Writes the columns in which Row differs from Original (the row as it was
// read), so that a change another connection made to another column since
// then is kept.
bool Update(QSqlDatabase& Db, const TDockDefRow& Row, const TDockDefRow& Original);
bool Delete(QSqlDatabase& Db, qint64 RowId);
// Sets the mode of each (row, mode) pair in one transaction.
bool SetModes(QSqlDatabase& Db, const std::vector<std::pair<qint64, QString>>& Modes);
}  // namespace DockDef

// --- Start-up steps of the main window ---------------------------------------

// Brings the file to schema version 2: the column UpdateDockName (0 in every
// row), db_version 2 and a dated line in information, all in one transaction;
// a column already there is kept. Status receives "Dock Setup Database Update
// Failed." when the file cannot be opened or the upgrade fails. False also
// when db_version has no row; true when the file is at version 2 afterwards.
bool UpdateDockDatabase(const TDockTableStatus& Status);
// Appends the addresses of the LIVE rows to RemoteList, in serial order and
// canonical form; rows holding 0.0.0.0 are left out. A row whose address is
// no dotted address is left out too and appended to InvalidRows (when
// given), for the caller to name. Status receives "Dock Setup Database
// Connection Failed." when the table cannot be read.
bool LoadNetworkDockDef(QStringList& RemoteList, const TDockTableStatus& Status,
                        std::vector<TDockDefRow>* InvalidRows = nullptr);
// When the table holds LISTENING rows with an address, List becomes their
// addresses in serial order and canonical form (rows holding 0.0.0.0 left
// out, rows whose address is no dotted address left out and appended to
// InvalidRows); otherwise List is unchanged.
bool GetListeningDockList(QStringList& List, const TDockTableStatus& Status,
                          std::vector<TDockDefRow>* InvalidRows = nullptr);

// The message that names rows whose address is no dotted address: each
// row's serial number, alias, mode and the text it holds, and that those
// docks are not served over the network.
QString InvalidDockAddressText(const std::vector<TDockDefRow>& Rows);
// The same for one dock, as its frame's status line shows it.
QString InvalidDockAddressLine(const TDockDefRow& Row);

// --- The dock setup window's table -----------------------------------------

// The window's connection (ADOConnection1) with the lookups that the window,
// its discovery and the dock frames use. The connection stays open after a
// lookup or a discovery reply until Disconnect. Failures to connect show the
// information box "Dock Setup Database Connection Failed".
class TDockSetupTable {
public:
    TDockTableConnection ADOConnection1;

    // Connects with DockSetupConnectionString unless connected. Nothing (false)
    // while DockSetupDBAvailable is false; no message.
    bool Open();
    // Open, and the information box when that fails.
    bool OpenOrReport();

    // The row of a discovered dock: a new row (DISABLED, empty alias) sets
    // NewDocksFound and Changed; a known row takes the address (Changed when
    // it differs). True only when the stored serial text differed.
    bool UpdateDockInfo(const QString& Serial, const QString& IPAddress, bool& Changed);
    // GetDockIPAddress for the serial as five digits.
    bool GetDockInfo(uint32_t Serial, QString& IPAddress, std::optional<TDockDefRow>* InvalidRow = nullptr);
    // The stored address of a serial, in canonical form. False when there is
    // no row, when the row holds 0.0.0.0 or no dotted address (IPAddress then
    // unchanged) or nothing can be read. InvalidRow (when given) receives the
    // row whose address is no dotted address.
    bool GetDockIPAddress(const QString& SerialText, QString& IPAddress,
                          std::optional<TDockDefRow>* InvalidRow = nullptr);
};

// --- The dock frame's operations -------------------------------------------
//
// Each call opens its own connection and closes it before it returns; a
// failure to connect writes "Dock Setup Database Connection Failed" to
// Status. The frame's methods of the same names forward here:
//
//   void TfraDockInfo::GetDockDescription(Key, BySerialNumber, IPAddress, SerialText,
//                                         UpdateName, Alias)
//       -> ::GetDockDescription(..., StatusPanel2)
//   bool TfraDockInfo::UpdateDockInfo(Serial, Address, NetworkDock /*not used*/, Alias,
//                                     Changed, KeepAddress)
//       -> ::UpdateDockInfo(Serial, Address, IsNetworkDock, Alias, Changed, KeepAddress,
//                           StatusPanel2)

// Looks a dock up by serial text (BySerialNumber) or by IP address (only a
// row whose address is the same dotted address matches). A row gives its
// Alias, IP Address (canonical form; unchanged when the row holds no dotted
// address), DockSerialNum and UpdateName (its UpdateDockName is 1). No row:
// Alias empty, the other outputs unchanged.
// Nothing at all (outputs unchanged) while DockSetupDBAvailable is false.
void GetDockDescription(const QString& Key, bool BySerialNumber, QString& IPAddress, QString& SerialText,
                        bool& UpdateName, QString& Alias, const TDockTableStatus& Status);

// Inserts or refreshes the row of the dock the frame has just read.
// - A USB dock (IsNetworkDock false) without KeepAddress is stored with
//   "000.000.000.000"; with KeepAddress it keeps a stored address (a new row
//   takes Address).
// - A network dock stores Address when it is not blank.
// - A new row is DISABLED with DockType 9.
// - A non-blank Alias is stored with UpdateDockName 0; a blank one never
//   clears the stored alias.
// Changed is true when the row is new or its address differs; the result is
// true only when the stored serial text differed. A write that fails writes
// "Dock Setup Database Update Failed." to Status and gives false with
// Changed false.
bool UpdateDockInfo(const QString& Serial, const QString& Address, bool IsNetworkDock, const QString& Alias,
                    bool& Changed, bool KeepAddress, const TDockTableStatus& Status);

// The four address bytes (first octet first) as "a.b.c.d" without leading
// zeros; all four 0 gives "000.000.000.000".
void FormatIPAddress(const std::array<uint8_t, 4>& Bytes, QString& Text);
QString FormatIPAddress(const std::array<uint8_t, 4>& Bytes);
