#include "shell/DBSettings.h"

#include "shell/OrvikCryptor.h"
#include "shell/RegistryStrings.h"

TDBSettings DBSettings;

namespace {
// The pass phrase used when the setting is absent; the same value the
// administration program enciphers with.
const char* const DefaultPassPhrase = "ZTRAMFELD42";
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
    }
    DBSettings = s;
    return DatabaseConfigured(DBSettings);
}

bool DatabaseConfigured(const TDBSettings& Settings)
{
    return !Settings.DatabaseName.isEmpty() && !Settings.ServerPort.isEmpty() && !Settings.UserName.isEmpty();
}
