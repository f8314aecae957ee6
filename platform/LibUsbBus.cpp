#include "platform/LibUsbBus.h"

#include "platform/Registry.h"
#include "platform/ThreadGuard.h"
#include "platform/UsbReadAhead.h"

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

// The error code of a transfer that ended otherwise than completed.
int TransferError(libusb_transfer_status Status)
{
    switch (Status) {
    case LIBUSB_TRANSFER_COMPLETED:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_CANCELLED:
        return 0;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbErrorDeviceGone;
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_STALL:
    case LIBUSB_TRANSFER_OVERFLOW:
        break;
    }
    return UsbErrorGenFailure;
}

// An output endpoint: each write is one synchronous transfer.
class LibUsbOutputPipe : public UsbPipeFile {
public:
    LibUsbOutputPipe(std::shared_ptr<LibUsbBus::DeviceHandle> Device, uint8_t Address, bool Interrupt)
        : Device(std::move(Device)), Address(Address), Interrupt(Interrupt)
    {
    }

    int Read(char*, int, int&) override { return 0; }

    bool Write(const char* Data, int Len, int& Error) override
    {
        int done = 0;
        QByteArray copy(Data, Len);
        auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
        const auto wait = unsigned(Ms(LibUsbBus::WriteWait));
        const int r = Interrupt ? libusb_interrupt_transfer(Device->Handle, Address, bytes, Len, &done, wait)
                                : libusb_bulk_transfer(Device->Handle, Address, bytes, Len, &done, wait);
        if (r == 0 && done == Len)
            return true;
        Error = r == 0 ? UsbErrorGenFailure : MapError(r);
        return false;
    }

private:
    std::shared_ptr<LibUsbBus::DeviceHandle> Device;
    uint8_t Address;
    bool Interrupt;
};

// An input endpoint with one asynchronous read of one packet always in
// flight (no time-out: it ends when the device sends, goes away, or the pipe
// closes). The bus's event thread runs the callback.
class LibUsbInputPipe : public UsbPipeFile {
public:
    LibUsbInputPipe(LibUsbBus* Bus, std::shared_ptr<LibUsbBus::DeviceHandle> Device, uint8_t Address,
                    bool Interrupt, int Packet)
        : Device(std::move(Device)),
          Address(Address),
          Interrupt(Interrupt),
          Buffer(std::max(Packet, 1), '\0'),
          Transfer(libusb_alloc_transfer(0)),
          Ahead([this] { return Submit(); }, [Bus] { Bus->Wake(); })
    {
        Bus->NeedEvents();
        Ahead.Start();
    }

    ~LibUsbInputPipe() override
    {
        // The transfer may not be freed while libusb still holds it: cancel
        // it and wait until its callback has run.
        Ahead.Stop([this] {
            if (Transfer)
                libusb_cancel_transfer(Transfer);
        });
        if (Transfer)
            libusb_free_transfer(Transfer);
    }

    int Read(char* Out, int MaxLen, int& Error) override { return Ahead.Read(Out, MaxLen, Error); }

    bool Write(const char*, int, int& Error) override
    {
        Error = UsbErrorInvalidHandle;
        return false;
    }

private:
    int Submit()
    {
        if (!Transfer)
            return UsbErrorGenFailure;
        auto* bytes = reinterpret_cast<unsigned char*>(Buffer.data());
        const int len = int(Buffer.size());
        if (Interrupt)
            libusb_fill_interrupt_transfer(Transfer, Device->Handle, Address, bytes, len, &Done, this, 0);
        else
            libusb_fill_bulk_transfer(Transfer, Device->Handle, Address, bytes, len, &Done, this, 0);
        const int r = libusb_submit_transfer(Transfer);
        return r == 0 ? 0 : MapError(r);
    }

    static void LIBUSB_CALL Done(libusb_transfer* T)
    {
        auto* self = static_cast<LibUsbInputPipe*>(T->user_data);
        // Completed starts the next read on this same transfer; its bytes
        // are copied out first. Nothing touches the pipe after it returns.
        self->Ahead.Completed(reinterpret_cast<const char*>(T->buffer), std::max(T->actual_length, 0),
                              TransferError(T->status));
    }

    std::shared_ptr<LibUsbBus::DeviceHandle> Device;
    uint8_t Address;
    bool Interrupt;
    QByteArray Buffer;
    libusb_transfer* Transfer;
    UsbReadAhead Ahead;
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
    if (EventThread.joinable()) {
        StopEvents = true;
        libusb_interrupt_event_handler(Ctx);
        EventThread.join();
    }
    if (Ctx)
        libusb_exit(Ctx);
}

void LibUsbBus::NeedEvents()
{
    libusb_context* ctx = Context();
    std::lock_guard g(Lock);
    if (ctx && !EventThread.joinable())
        EventThread = std::thread([this] { RunThreadBody([this] { HandleEvents(); }); });
}

void LibUsbBus::HandleEvents()
{
    while (!StopEvents) {
        timeval tv{EventWaitMs / 1000, (EventWaitMs % 1000) * 1000};
        // Transfer callbacks run here.
        libusb_handle_events_timeout_completed(Ctx, &tv, nullptr);
    }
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
            if (claimed == 0) {
                const libusb_endpoint_descriptor& ep = first.endpoint[pipe];
                const bool interrupt = (ep.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
                if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN)
                    file = std::make_unique<LibUsbInputPipe>(this, device, ep.bEndpointAddress, interrupt,
                                                             ep.wMaxPacketSize & 0x7FF);
                else
                    file = std::make_unique<LibUsbOutputPipe>(device, ep.bEndpointAddress, interrupt);
            } else {
                Error = MapError(claimed);
            }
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
