#pragma once
// The connection settings of the shared PostgreSQL database. The
// administration program writes them into the registry; the password is
// stored enciphered and kept here only in plain form in memory. It is never
// logged or shown.

#include <QString>

class TOrvikCryptor;

struct TDBSettings {
    QString UserName;
    QString Password;  // decrypted
    QString ServerName;
    QString ServerPort;  // decimal text
    QString DatabaseName;
    QString ServerVersion;  // text of the server's version query
    // How long a statement may wait for its reply, from the registry value
    // ReplyTimeout; 0: the built-in limit (DBReplyTimeout in DBConnection.h).
    int ReplyTimeoutMs = 0;
};

// The one instance, filled at start by LoadDBSettings and read-only afterwards.
extern TDBSettings DBSettings;

// Registry key and values written by the administration program.
inline const QString SQLServerKey = QStringLiteral("Software\\Halvorn\\Vendal\\SQLServer");
// The pass phrase of the stored password is a setting of this program; a
// missing or empty value means the built-in default.
// How long a statement may wait for its reply before the link counts as
// silent, in whole seconds (1 to ReplyTimeoutMaxSeconds), beside the
// database settings; missing, empty or out of range: the built-in limit.
inline const QString ReplyTimeoutValue = QStringLiteral("ReplyTimeout");
inline constexpr int ReplyTimeoutMaxSeconds = 86400;
inline const QString PassPhraseKey = QStringLiteral("Software\\Halvorn\\Norvale");
inline const QString PassPhraseValue = QStringLiteral("DBPassPhrase");

// The pass phrase for the stored password (never log or show it).
QString DBPassPhrase();

// Reads the settings into DBSettings: ServerName always; only when it is not
// empty also DatabaseName, ServerPort, UserName, the password (decrypted
// with Cryptor) and the reply time-out (a value that is not a whole number
// of seconds in range is said on the standard error and the built-in limit
// holds). Returns DatabaseConfigured(DBSettings).
bool LoadDBSettings(TOrvikCryptor& Cryptor);

// DatabaseName, ServerPort and UserName are all non-empty (an empty password
// is allowed).
bool DatabaseConfigured(const TDBSettings& Settings);
