#include "shell/RegistryStrings.h"

#include "platform/Registry.h"

QString ReadRegistryString(const QString& Key, const QString& ValueName)
{
    const std::optional<QString> value = platform::Registry::Machine().Read(Key, ValueName);
    if (!value)
        return QString();
    // The value is read into a fixed buffer: data that do not fit are a failed
    // read, not a truncated one.
    if (value->toUtf8().size() > RegistryReadBufferSize)
        return QString();
    const qsizetype zero = value->indexOf(QChar(0));
    return zero < 0 ? *value : value->left(zero);
}

bool WriteRegistryString(const QString& Key, const QString& ValueName, const QString& Text)
{
    return platform::Registry::Machine().Write(Key, ValueName, Text);
}
