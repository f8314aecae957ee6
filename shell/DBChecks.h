#pragma once
// The start-up checks of the database: the connection test, the schema and
// program version checks and the reading of the e-mail options. The main
// window calls them in this order: LoadDBSettings -> CheckDBConnection(true)
// -> GetEmailSettings -> CheckStartupVersions. They run on the GUI thread;
// each opens and closes its own connection (see DBConnection.h).

#include "shell/DBSettings.h"

#include <QString>

#include <array>
#include <cstdint>

// The product name used in the messages.
inline const QString ProductName = QStringLiteral("Quilant Norvale");
// Where the messages send the user for updates.
inline const QString MakerDownloadSite = QStringLiteral("https://www.halvorn.example/downloads");
// The lowest schema version this program works with.
inline constexpr int32_t MinimumDatabaseVersion = 20;

// The first line of the error a failed connection test shows.
inline const QString DBConnectionFailedHeadline =
    QStringLiteral("Database Connection Failed!  Please check status of Database Server and try again.");

// That error in full: the first line, then the server, port and database
// the connection went to and the reason the driver gave. Never the
// password (the settings' is not used, and the driver's reasons do not hold
// it).
QString DBConnectionFailedText(const TDBSettings& Settings, const QString& Reason);

// True when a connection with DBSettings can be opened. When it cannot,
// FailureText (when given) receives DBConnectionFailedText, and when
// ShowMessage is set that text is shown as an error. Does not look at
// SQLServerAvailable: this is the test that decides it.
bool CheckDBConnection(bool ShowMessage, QString* FailureText = nullptr);

enum class TDBVersionCheck {
    Accepted,          // schema at least Minimum, or not readable (empty table, no database)
    TooOld,            // schema below Minimum
    ConnectionFailed,  // no connection: "Database Connection Failed." was shown
    QueryFailed,       // a query failed: the server's error text was shown
};

// Reads the first row of db_version into DatabaseVersion (0 first) and
// RequiredProgramVersion (unchanged when there is no row) and the server's
// version text into DBSettings.ServerVersion.
TDBVersionCheck CheckDBVersionResult(int32_t Minimum, int32_t& DatabaseVersion, int32_t& RequiredProgramVersion);
// True when the schema version is at least Minimum or cannot be read (no
// database, empty table); false when it is too old or the check failed.
bool CheckDBVersion(int32_t Minimum, int32_t& DatabaseVersion, int32_t& RequiredProgramVersion);

// Reads the first row of emailoptions. True when it was read and e-mailing
// is enabled. With e-mailing disabled only EmailEnabled changes. The address
// is taken apart at its dots, first octet into SMTPAddress[0]; an address
// without dots leaves the octets unchanged. A part that is not a number from
// 0 to 255 is reported, leaves all four octets unchanged, clears EmailEnabled
// and gives false.
bool GetEmailSettings(bool& EmailEnabled, QString& Recipient, std::array<int32_t, 4>& SMTPAddress,
                      QString& AddedText);

// The two refusals at start, shown as information boxes.
QString DatabaseTooOldText(int32_t DatabaseVersion, int32_t Minimum);
QString ProgramTooOldText(double ProgramVersion, int32_t RequiredProgramVersion);

// Runs CheckDBVersion(20, ...) into the globals DatabaseVersion and
// RequiredProgramVersion and then the required-program-version test against
// ProgramVersion (Major.Minor as a number, 6.63). Shows the refusal and
// returns false when the program must end; equal versions pass. A failed
// connection or query ends the program with its own message, not with a
// refusal naming version 0.
bool CheckStartupVersions(double ProgramVersion);
