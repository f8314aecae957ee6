#include "platform/LibUsbBus.h"

#include "platform/Registry.h"

#include <libusb.h>

#include <QRegularExpression>

#include <algorithm>

namespace platform {

struct LibUsbBus::DeviceHandle {
    libusb_device_handle* Handle = nullptr;
    std::mutex ClaimLock;
    bool Claimed = false;
    int Interface = 0;

    ~DeviceHandle()
    {
        if (Claimed)
            libusb_release_interface(Handle, Interface);
        libusb_close(Handle);
    }
};

namespace {

int MapError(int LibUsbError)
{
    switch (LibUsbError) {
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbErrorDeviceGone;
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbErrorFileNotFound;
    default:
        return UsbErrorGenFailure;
    }
}

// "usb-<bus>-<address>" -> bus and address.
bool ParseDevicePath(const QString& Path, int& Bus, int& Address)
{
    static const QRegularExpression form(QStringLiteral("^usb-(\\d{1,3})-(\\d{1,3})$"));
    const auto m = form.match(Path);
    if (!m.hasMatch())
        return false;
    Bus = m.captured(1).toInt();
    Address = m.captured(2).toInt();
    return true;
}

class LibUsbPipeFile : public UsbPipeFile {
public:
    LibUsbPipeFile(std::shared_ptr<LibUsbBus::DeviceHandle> Device, uint8_t Address, uint8_t Attributes)
        : Device(std::move(Device)), Address(Address), Interrupt((Attributes & 3) == LIBUSB_TRANSFER_TYPE_INTERRUPT)
    {
    }

    int Read(char* Buffer, int MaxLen, int& Error) override
    {
        if (!(Address & LIBUSB_ENDPOINT_IN) || MaxLen <= 0)
            return 0;
        int done = 0;
        const int r = Transfer(reinterpret_cast<unsigned char*>(Buffer), MaxLen, done, Ms(LibUsbBus::ReadWait));
        if (r == 0 || r == LIBUSB_ERROR_TIMEOUT)
            return done;
        Error = MapError(r);
        return -1;
    }

    bool Write(const char* Data, int Len, int& Error) override
    {
        int done = 0;
        QByteArray copy(Data, Len);
        const int r = Transfer(reinterpret_cast<unsigned char*>(copy.data()), Len, done, Ms(LibUsbBus::WriteWait));
        if (r == 0 && done == Len)
            return true;
        Error = r == 0 ? UsbErrorGenFailure : MapError(r);
        return false;
    }

private:
    int Transfer(unsigned char* Data, int Len, int& Done, int TimeoutMs)
    {
        return Interrupt ? libusb_interrupt_transfer(Device->Handle, Address, Data, Len, &Done, unsigned(TimeoutMs))
                         : libusb_bulk_transfer(Device->Handle, Address, Data, Len, &Done, unsigned(TimeoutMs));
    }

    std::shared_ptr<LibUsbBus::DeviceHandle> Device;
    uint8_t Address;
    bool Interrupt;
};

// Runs Fn on the listed device at Bus/Address; false when it is not there.
template <typename Fn>
bool WithDevice(libusb_context* Ctx, int Bus, int Address, Fn&& Body)
{
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(Ctx, &list);
    if (n < 0)
        return false;
    bool found = false;
    for (ssize_t i = 0; i < n && !found; ++i)
        if (libusb_get_bus_number(list[i]) == Bus && libusb_get_device_address(list[i]) == Address) {
            found = true;
            Body(list[i]);
        }
    libusb_free_device_list(list, 1);
    return found;
}

}  // namespace

std::vector<UsbId> LibUsbBus::ParseIds(const QString& Text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$"));
    std::vector<UsbId> ids;
    for (const QString& entry : Text.split(QLatin1Char(';'))) {
        const auto m = form.match(entry.trimmed());
        if (!m.hasMatch())
            continue;
        ids.push_back({m.captured(1).toUShort(nullptr, 16), m.captured(2).toUShort(nullptr, 16)});
    }
    return ids;
}

std::vector<UsbId> LibUsbBus::ConfiguredIds(const QString& InterfaceGuid)
{
    const auto text = Registry::Machine().Read(QString::fromLatin1(IdsKey), InterfaceGuid);
    return text ? ParseIds(*text) : std::vector<UsbId>{};
}

LibUsbBus::LibUsbBus() = default;

LibUsbBus::~LibUsbBus()
{
    if (Ctx)
        libusb_exit(Ctx);
}

libusb_context* LibUsbBus::Context()
{
    std::lock_guard g(Lock);
    if (!InitTried) {
        InitTried = true;
        if (libusb_init(&Ctx) != 0)
            Ctx = nullptr;
    }
    return Ctx;
}

std::optional<QStringList> LibUsbBus::ListDevicePaths(const QString& InterfaceGuid)
{
    const std::vector<UsbId> ids = ConfiguredIds(InterfaceGuid);
    if (ids.empty())
        return QStringList{};
    libusb_context* ctx = Context();
    if (!ctx)
        return std::nullopt;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    if (n < 0)
        return std::nullopt;
    QStringList paths;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0)
            continue;
        const UsbId id{d.idVendor, d.idProduct};
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            paths << QStringLiteral("usb-%1-%2").arg(libusb_get_bus_number(list[i])).arg(libusb_get_device_address(list[i]));
    }
    libusb_free_device_list(list, 1);
    return paths;
}

std::shared_ptr<LibUsbBus::DeviceHandle> LibUsbBus::OpenDevice(const QString& DevicePath, int& Error)
{
    Error = UsbErrorFileNotFound;
    int bus = 0, address = 0;
    libusb_context* ctx = Context();
    if (!ctx || !ParseDevicePath(DevicePath, bus, address))
        return nullptr;
    std::lock_guard g(Lock);
    if (auto open = Handles[DevicePath].lock())
        return open;
    std::shared_ptr<DeviceHandle> handle;
    WithDevice(ctx, bus, address, [&](libusb_device* dev) {
        libusb_device_handle* h = nullptr;
        const int r = libusb_open(dev, &h);
        if (r != 0) {
            Error = MapError(r);
            return;
        }
        handle = std::make_shared<DeviceHandle>();
        handle->Handle = h;
    });
    if (handle)
        Handles[DevicePath] = handle;
    return handle;
}

UsbBus::DescriptorStatus LibUsbBus::ReadConfigDescriptor(const QString& DevicePath, std::array<uint8_t, 256>& Buffer)
{
    int error = 0;
    auto device = OpenDevice(DevicePath, error);
    if (!device)
        return DescriptorStatus::OpenFailed;
    Buffer.fill(0);
    const int r = libusb_get_descriptor(device->Handle, LIBUSB_DT_CONFIG, 0, Buffer.data(), int(Buffer.size()));
    return r < 0 ? DescriptorStatus::RequestFailed : DescriptorStatus::Ok;
}

std::unique_ptr<UsbPipeFile> LibUsbBus::OpenPipe(const QString& Path, int& Error)
{
    const qsizetype cut = Path.lastIndexOf(QStringLiteral("\\\\PIPE"));
    bool ok = false;
    const int pipe = cut < 0 ? -1 : Path.mid(cut + 6).toInt(&ok, 16);
    if (!ok || pipe < 0) {
        Error = UsbErrorFileNotFound;
        return nullptr;
    }
    auto device = OpenDevice(Path.left(cut), Error);
    if (!device)
        return nullptr;

    libusb_config_descriptor* config = nullptr;
    const int r = libusb_get_active_config_descriptor(libusb_get_device(device->Handle), &config);
    if (r != 0) {
        Error = MapError(r);
        return nullptr;
    }
    std::unique_ptr<UsbPipeFile> file;
    Error = UsbErrorFileNotFound;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& first = config->interface[0].altsetting[0];
        if (pipe < first.bNumEndpoints) {
            std::lock_guard g(device->ClaimLock);
            int claimed = 0;
            if (!device->Claimed) {
                libusb_set_auto_detach_kernel_driver(device->Handle, 1);
                claimed = libusb_claim_interface(device->Handle, first.bInterfaceNumber);
                if (claimed == 0) {
                    device->Claimed = true;
                    device->Interface = first.bInterfaceNumber;
                }
            }
            if (claimed == 0)
                file = std::make_unique<LibUsbPipeFile>(device, first.endpoint[pipe].bEndpointAddress,
                                                        first.endpoint[pipe].bmAttributes);
            else
                Error = MapError(claimed);
        }
    }
    libusb_free_config_descriptor(config);
    return file;
}

uint64_t LibUsbBus::Activity() const
{
    std::lock_guard g(WaitLock);
    return ActivityCount;
}

void LibUsbBus::WaitForActivity(uint64_t Seen, int TimeoutMs)
{
    std::unique_lock g(WaitLock);
    auto moved = [&] { return ActivityCount != Seen; };
    if (TimeoutMs < 0)
        Changed.wait(g, moved);
    else
        Changed.wait_for(g, std::chrono::milliseconds(TimeoutMs), moved);
}

void LibUsbBus::Wake()
{
    {
        std::lock_guard g(WaitLock);
        ++ActivityCount;
    }
    Changed.notify_all();
}

}  // namespace platform
