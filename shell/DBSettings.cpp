#include "shell/DBSettings.h"

#include "shell/OrvikCryptor.h"
#include "shell/RegistryStrings.h"

TDBSettings DBSettings;

namespace {
// The pass phrase used when the setting is absent; the same value the
// administration program enciphers with.
const char* const DefaultPassPhrase = "ZTRAMFELD42";
// The registry's reply time-out in milliseconds; 0 when it is not set or
// not a whole number of seconds in range.
int ReadReplyTimeoutMs()
{
    const QString text = ReadRegistryString(SQLServerKey, ReplyTimeoutValue).trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int seconds = text.toInt(&ok, 10);
    if (ok && seconds >= 1 && seconds <= ReplyTimeoutMaxSeconds)
        return seconds * 1000;
    qWarning("dockhost: the database setting %s is \"%s\", not a whole number of seconds from 1 to %d; the "
             "built-in time-out holds.",
             qUtf8Printable(ReplyTimeoutValue), qUtf8Printable(text), ReplyTimeoutMaxSeconds);
    return 0;
}

}  // namespace

QString DBPassPhrase()
{
    const QString stored = ReadRegistryString(PassPhraseKey, PassPhraseValue);
    return stored.isEmpty() ? QString::fromLatin1(DefaultPassPhrase) : stored;
}

bool LoadDBSettings(TOrvikCryptor& Cryptor)
{
    TDBSettings s;
    s.ServerName = ReadRegistryString(SQLServerKey, QStringLiteral("ServerName"));
    if (!s.ServerName.isEmpty()) {
        s.DatabaseName = ReadRegistryString(SQLServerKey, QStringLiteral("DatabaseName"));
        s.ServerPort = ReadRegistryString(SQLServerKey, QStringLiteral("ServerPort"));
        s.UserName = ReadRegistryString(SQLServerKey, QStringLiteral("UserName"));
        s.Password = Cryptor.Decrypt(ReadRegistryString(SQLServerKey, QStringLiteral("Password")),
                                     DBPassPhrase());
        s.ReplyTimeoutMs = ReadReplyTimeoutMs();
    }
    DBSettings = s;
    return DatabaseConfigured(DBSettings);
}

bool DatabaseConfigured(const TDBSettings& Settings)
{
    return !Settings.DatabaseName.isEmpty() && !Settings.ServerPort.isEmpty() && !Settings.UserName.isEmpty();
}
