#pragma once
// Which serial device stands behind a numbered port. The instrument link
// opens the cable's port by number (RS232Port) and the infrared driver's
// virtual serial port (IrCOMM); both are named in the registry stand-in:
//
//   [Software\Halvorn\SerialPorts]
//   COM1=/dev/ttyS0          device of port 1 (default /dev/ttyS<n-1>)
//   IrComm=/dev/ircomm0      device of the IrCOMM port (no default: none)

#include <QString>

namespace serialports {

inline const QString SettingsKey = QStringLiteral("Software\\Halvorn\\SerialPorts");
inline const QString IrCommValue = QStringLiteral("IrComm");

// The device of port Number: the value "COM<Number>" when set and not blank,
// else /dev/ttyS<Number-1>. Empty for a number below 1.
QString DevicePathOfPort(int Number);
// The device of the IrCOMM port; empty when none is set.
QString IrCommDevicePath();

}  // namespace serialports
