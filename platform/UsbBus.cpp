#include "platform/UsbBus.h"

#include "platform/LibUsbBus.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<UsbBus*> Installed{nullptr};

// Never destroyed. The devices' polling threads wait on the bus (its
// condition variable, its event thread) for as long as they run, and a
// process that ends through exit() (the toolkit does so when it loses its
// display) runs the destructors of static objects while those threads still
// run: a destructor that tore the bus down would wait on them for ever.
UsbBus& DefaultBus()
{
    static LibUsbBus* const bus = new LibUsbBus;
    return *bus;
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
