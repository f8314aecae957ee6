/*
 * Looks up which device path stands behind a numbered serial port and behind the IrCOMM port,
 * reading machine-wide registry values.
 */
#include "links/SerialPortSettings.h"

#include "platform/Registry.h"

namespace serialports {

QString DevicePathOfPort(int Number)
{
    if (Number < 1)
        return {};
    const auto set = platform::Registry::Machine().Read(SettingsKey, QStringLiteral("COM%1").arg(Number));
    if (set && !set->trimmed().isEmpty())
        return set->trimmed();
    // With no device set, port 1 maps to /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(Number - 1);
}

QString IrCommDevicePath()
{
    const auto set = platform::Registry::Machine().Read(SettingsKey, IrCommValue);
    return set ? set->trimmed() : QString();
}

}  // namespace serialports
