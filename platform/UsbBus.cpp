#include "platform/UsbBus.h"

#include "platform/LibUsbBus.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<UsbBus*> Installed{nullptr};

UsbBus& DefaultBus()
{
    static LibUsbBus bus;
    return bus;
}

}  // namespace

UsbBus& Usb()
{
    UsbBus* bus = Installed.load();
    return bus ? *bus : DefaultBus();
}

void SetUsbBus(UsbBus* Bus)
{
    Installed.store(Bus);
}

QString PipePath(const QString& DevicePath, int PipeNumber)
{
    // The device path, two backslashes, "PIPE" and the number as two
    // upper-case hexadecimal digits.
    return DevicePath + QStringLiteral("\\\\PIPE")
           + QStringLiteral("%1").arg(PipeNumber & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace platform
