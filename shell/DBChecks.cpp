/*
 * Runs the database checks made at start-up, each through its own TDBConnection. CheckDBConnection
 * only tries to connect and reports the driver's reason. CheckDBVersionResult reads the db_version
 * row and stores the server's version text in DBSettings. CheckStartupVersions turns that outcome
 * and the required program version into refusal messages. GetEmailSettings reads the emailoptions
 * row and splits the stored SMTP address into up to four octets; the version and e-mail reads
 * return early without connecting when SQLServerAvailable is false.
 */
#include "shell/DBChecks.h"

#include "platform/Dialogs.h"
#include "shell/DBConnection.h"
#include "shell/ShellGlobals.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <cmath>
#include <optional>

using platform::Dialogs;
using platform::MsgKind;

namespace {

const QString ConnectionFailedText = QStringLiteral("Database Connection Failed.");

void ShowQueryError(const QSqlQuery& Query)
{
    Dialogs().ShowMessage(Query.lastError().text(), MsgKind::Error);
}

// The integer value of an address part: decimal digits only, 0 to 255.
std::optional<int32_t> OctetValue(const QString& Part)
{
    // Accepts one to three decimal digits up to 255, so "007" gives 7, while "", "1234", "-1", "
    // 5" and "256" give no value.
    if (Part.isEmpty() || Part.size() > 3)
        return std::nullopt;
    for (QChar c : Part)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int v = Part.toInt();
    if (v > 255)
        return std::nullopt;
    return v;
}

}  // namespace

QString DBConnectionFailedText(const TDBSettings& Settings, const QString& Reason)
{
    // simplified() collapses newlines and runs of white space into single spaces, so the driver's
    // text stays on the line after "Reason:".
    return DBConnectionFailedHeadline + QStringLiteral("\n\nServer: %1  Port: %2  Database: %3\nReason: %4")
                                            .arg(Settings.ServerName, Settings.ServerPort, Settings.DatabaseName,
                                                 Reason.simplified());
}

bool CheckDBConnection(bool ShowMessage, QString* FailureText)
{
    TDBConnection db;
    // A successful connection is closed at once. Only the failure path builds the text, from the
    // global DBSettings, before storing and showing it as asked.
    if (db.Connect()) {
        db.Disconnect();
        return true;
    }
    const QString text = DBConnectionFailedText(DBSettings, db.LastError());
    if (FailureText)
        *FailureText = text;
    if (ShowMessage)
        Dialogs().ShowMessage(text, MsgKind::Error);
    return false;
}

TDBVersionCheck CheckDBVersionResult(int32_t Minimum, int32_t& DatabaseVersionOut, int32_t& RequiredProgramVersionOut)
{
    // Zeroed up front so that every early return, including no server and an empty table, leaves
    // 0. RequiredProgramVersionOut is written only when a row is read.
    DatabaseVersionOut = 0;
    if (!SQLServerAvailable)
        return TDBVersionCheck::Accepted;

    TDBConnection db;
    if (!db.Connect()) {
        Dialogs().ShowMessage(ConnectionFailedText, MsgKind::Error);
        return TDBVersionCheck::ConnectionFailed;
    }
    TDBVersionCheck result = TDBVersionCheck::Accepted;
    {
        QSqlQuery q(db.Database());
        // Only the first row counts, and columns are read by name, so the table's column order
        // does not matter.
        if (!q.exec(QStringLiteral("SELECT * FROM db_version LIMIT 1"))) {
            ShowQueryError(q);
            return TDBVersionCheck::QueryFailed;
        }
        if (!q.next())
            return TDBVersionCheck::Accepted;  // no row: version stays 0
        DatabaseVersionOut = q.value(QStringLiteral("db_version")).toInt();
        RequiredProgramVersionOut = q.value(QStringLiteral("norvale_req")).toInt();
        q.finish();
        // The result is fixed before the second query: with Minimum 20, version 19 gives TooOld
        // and 20 gives Accepted. A failed server-version query still replaces it with QueryFailed.
        result = DatabaseVersionOut >= Minimum ? TDBVersionCheck::Accepted : TDBVersionCheck::TooOld;

        if (!q.exec(QStringLiteral("SELECT version()"))) {
            ShowQueryError(q);
            return TDBVersionCheck::QueryFailed;
        }
        // If version() returns no row, the previous ServerVersion stays in place.
        if (q.next())
            DBSettings.ServerVersion = q.value(QStringLiteral("version")).toString();
    }
    return result;
}

bool CheckDBVersion(int32_t Minimum, int32_t& DatabaseVersionOut, int32_t& RequiredProgramVersionOut)
{
    // TooOld, ConnectionFailed and QueryFailed all give false, so callers cannot tell them apart.
    return CheckDBVersionResult(Minimum, DatabaseVersionOut, RequiredProgramVersionOut) == TDBVersionCheck::Accepted;
}

bool GetEmailSettings(bool& EmailEnabled, QString& Recipient, std::array<int32_t, 4>& SMTPAddress, QString& AddedText)
{
    // No server, no connection, a failed query or no row all give false without touching any
    // output.
    if (!SQLServerAvailable)
        return false;
    TDBConnection db;
    if (!db.Connect()) {
        Dialogs().ShowMessage(ConnectionFailedText, MsgKind::Error);
        return false;
    }
    QSqlQuery q(db.Database());
    if (!q.exec(QStringLiteral("SELECT * FROM emailoptions LIMIT 1"))) {
        ShowQueryError(q);
        return false;
    }
    if (!q.next())
        return false;
    EmailEnabled = q.value(QStringLiteral("emailenabled")).toBool();
    // Disabled e-mailing stops here, so Recipient, AddedText and the octets keep their old values.
    if (!EmailEnabled)
        return false;
    Recipient = q.value(QStringLiteral("recipient1")).toString();
    AddedText = q.value(QStringLiteral("addedmsgtext")).toString();
    const QString address = q.value(QStringLiteral("smtpipaddress")).toString().trimmed();

    // Three passes over the text: each takes the part before the first dot;
    // the last also takes everything after it.
    std::array<std::optional<int32_t>, 4> parts;
    QString rest = address;
    bool malformed = false;
    for (int k = 0; k < 3 && !malformed; ++k) {
        const int dot = rest.indexOf(u'.');
        // Because rest is not shortened on this path, a missing or leading dot makes every later
        // pass skip as well.
        if (dot < 1)
            continue;  // no dot, or a dot in front: this pass changes nothing
        parts[k] = OctetValue(rest.left(dot));
        malformed = !parts[k];
        if (k == 2 && !malformed) {
            parts[3] = OctetValue(rest.mid(dot + 1));
            malformed = !parts[3];
        }
        rest = rest.mid(dot + 1);
    }
    // On a bad part nothing is written to SMTPAddress, not even octets already parsed, and the
    // address is quoted as stored.
    if (malformed) {
        EmailEnabled = false;
        Dialogs().ShowMessage(
            QStringLiteral("The e-mail server address \"%1\" in the database is not a valid IP address.  "
                           "E-mail notification is disabled.")
                .arg(address),
            MsgKind::Warning);
        return false;
    }
    // Only parsed octets are copied, so octets that a pass skipped keep the caller's values.
    for (size_t k = 0; k < parts.size(); ++k)
        if (parts[k])
            SMTPAddress[k] = *parts[k];
    return true;
}

QString DatabaseTooOldText(int32_t DatabaseVersionValue, int32_t Minimum)
{
    return QStringLiteral(
               "The current version of the database is %1 and MUST BE updated for Quilant Norvale to continue!\r\n\r\n"
               "The Stewardry software is used to update the database (Min: %2)!\r\n\r\n"
               "The Stewardry software is installed with the Database Manager software.  Check ")
               .arg(QString::number(DatabaseVersionValue), QString::number(Minimum)) +
           MakerDownloadSite + QStringLiteral(" for the latest Database Manager update.");
}

QString ProgramTooOldText(double ProgramVersion, int32_t RequiredProgramVersionValue)
{
    // The required version is held in hundredths: 663 is shown as 6.63, and both versions are
    // printed with two decimals.
    return QStringLiteral(
               "This version of %1 (v%2) is below the minimum requirements of the default Vendal Database(v%3)!\r\n\r\n"
               "Solution:  Please check ")
               .arg(ProductName, QString::asprintf("%2.2f", ProgramVersion),
                    QString::asprintf("%2.2f", RequiredProgramVersionValue / 100.0)) +
           MakerDownloadSite + QStringLiteral(" for an %1 update.").arg(ProductName);
}

bool CheckStartupVersions(double ProgramVersion)
{
    // Writes straight into the globals DatabaseVersion and RequiredProgramVersion, so they are set
    // even when the program is refused.
    switch (CheckDBVersionResult(MinimumDatabaseVersion, DatabaseVersion, RequiredProgramVersion)) {
    case TDBVersionCheck::ConnectionFailed:
    case TDBVersionCheck::QueryFailed:
        return false;  // the failure has been shown
    case TDBVersionCheck::TooOld:
        Dialogs().ShowMessage(DatabaseTooOldText(DatabaseVersion, MinimumDatabaseVersion), MsgKind::Information);
        return false;
    case TDBVersionCheck::Accepted:
        break;
    }
    // Compared in hundredths so that equal versions are equal.
    if (RequiredProgramVersion > std::llround(ProgramVersion * 100.0)) {
        // Reached when, say, the database requires 664 and ProgramVersion 6.63 rounds to 663.
        // Rounding stops 6.63 against a required 663 from failing through floating-point error.
        Dialogs().ShowMessage(ProgramTooOldText(ProgramVersion, RequiredProgramVersion), MsgKind::Information);
        return false;
    }
    return true;
}
