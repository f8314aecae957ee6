#include "shell/RegistryStrings.h"

#include "platform/Registry.h"

QString ReadRegistryString(const QString& Key, const QString& ValueName)
{
    return platform::Registry::Machine().Read(Key, ValueName).value_or(QString());
}

bool WriteRegistryString(const QString& Key, const QString& ValueName, const QString& Text)
{
    return platform::Registry::Machine().Write(Key, ValueName, Text);
}
