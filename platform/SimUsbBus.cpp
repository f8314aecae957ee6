#include "platform/SimUsbBus.h"

#include <algorithm>
#include <cstring>

namespace platform {

// A host pipe file on the simulated bus: reads take what the device side
// pushed, writes are recorded and passed to the device side.
class SimUsbPipeFile : public UsbPipeFile {
public:
    SimUsbPipeFile(SimUsbBus* Bus, std::shared_ptr<SimUsbDevice> Device, int Pipe)
        : Bus(Bus), Device(std::move(Device)), Pipe(Pipe)
    {
    }

    int Read(char* Buffer, int MaxLen, int& Error) override
    {
        Bus->Operations.fetch_add(1);
        std::lock_guard g(Device->Lock);
        if (!Device->IsPlugged) {
            Error = UsbErrorDeviceGone;
            return -1;
        }
        if (Device->ReadFaults > 0) {
            --Device->ReadFaults;
            Error = Device->ReadFaultError;
            return -1;
        }
        auto it = Device->Input.find(Pipe);
        if (it == Device->Input.end() || it->second.isEmpty() || MaxLen <= 0)
            return 0;
        const int n = int(std::min<qsizetype>(MaxLen, it->second.size()));
        std::memcpy(Buffer, it->second.constData(), size_t(n));
        it->second.remove(0, n);
        return n;
    }

    bool Write(const char* Data, int Len, int& Error) override
    {
        Bus->Operations.fetch_add(1);
        std::function<void(int, const QByteArray&)> receiver;
        {
            std::lock_guard g(Device->Lock);
            if (!Device->IsPlugged) {
                Error = UsbErrorDeviceGone;
                return false;
            }
            if (Device->WriteFaults > 0) {
                --Device->WriteFaults;
                Error = Device->WriteFaultError;
                return false;
            }
            Device->Written[Pipe].push_back(QByteArray(Data, Len));
            receiver = Device->OnHostWrite;
        }
        if (receiver)
            receiver(Pipe, QByteArray(Data, Len));
        return true;
    }

private:
    SimUsbBus* Bus;
    std::shared_ptr<SimUsbDevice> Device;
    int Pipe;
};

namespace {

// Number of endpoint descriptors (type 5) within the descriptor's total
// length: the pipes a simulated device offers.
int EndpointCount(const std::array<uint8_t, 256>& D)
{
    const int total = std::min<int>(D[2] | D[3] << 8, int(D.size()));
    int count = 0;
    for (int pos = 0; pos + 1 < total && D[pos] != 0; pos += D[pos])
        if (D[pos + 1] == 5)
            ++count;
    return count;
}

}  // namespace

SimUsbDevice::SimUsbDevice(SimUsbBus* Bus, QString Guid, QString Path, std::array<uint8_t, 256> Descriptor)
    : Bus(Bus), InterfaceGuid(std::move(Guid)), DevicePath(std::move(Path)), Descriptor(Descriptor)
{
}

void SimUsbDevice::PushInput(int Pipe, const QByteArray& Data)
{
    SimUsbBus* bus;
    {
        std::lock_guard g(Lock);
        Input[Pipe].append(Data.constData(), Data.size());  // no data shared across threads
        bus = Bus;
    }
    if (bus)
        bus->Bump();
}

void SimUsbDevice::Unplug()
{
    SimUsbBus* bus;
    {
        std::lock_guard g(Lock);
        IsPlugged = false;
        bus = Bus;
    }
    if (bus)
        bus->Bump();
}

bool SimUsbDevice::Plugged() const
{
    std::lock_guard g(Lock);
    return IsPlugged;
}

void SimUsbDevice::FailReads(int N, int Error)
{
    std::lock_guard g(Lock);
    ReadFaults = N;
    ReadFaultError = Error;
}

void SimUsbDevice::FailWrites(int N, int Error)
{
    std::lock_guard g(Lock);
    WriteFaults = N;
    WriteFaultError = Error;
}

std::vector<QByteArray> SimUsbDevice::HostWrites(int Pipe) const
{
    std::lock_guard g(Lock);
    auto it = Written.find(Pipe);
    return it == Written.end() ? std::vector<QByteArray>{} : it->second;
}

SimUsbBus::SimUsbBus() = default;

SimUsbBus::~SimUsbBus()
{
    std::lock_guard g(Lock);
    for (auto& d : Devices) {
        std::lock_guard dg(d->Lock);
        d->Bus = nullptr;
    }
}

std::shared_ptr<SimUsbDevice> SimUsbBus::Plug(const QString& InterfaceGuid, const QString& DevicePath,
                                              const QByteArray& Descriptor)
{
    std::array<uint8_t, 256> bytes{};
    std::memcpy(bytes.data(), Descriptor.constData(), size_t(std::min<qsizetype>(Descriptor.size(), 256)));
    std::shared_ptr<SimUsbDevice> device(new SimUsbDevice(this, InterfaceGuid, DevicePath, bytes));
    {
        std::lock_guard g(Lock);
        Devices.push_back(device);
    }
    Bump();
    return device;
}

void SimUsbBus::SetListingFails(bool Fails)
{
    std::lock_guard g(Lock);
    ListingFails = Fails;
}

void SimUsbBus::SetDescriptorFails(bool Fails)
{
    std::lock_guard g(Lock);
    DescriptorFails = Fails;
}

uint64_t SimUsbBus::PipeOperations() const
{
    return Operations.load();
}

std::optional<QStringList> SimUsbBus::ListDevicePaths(const QString& InterfaceGuid)
{
    std::lock_guard g(Lock);
    if (ListingFails)
        return std::nullopt;
    QStringList paths;
    for (auto& d : Devices)
        if (d->InterfaceGuid.compare(InterfaceGuid, Qt::CaseInsensitive) == 0 && d->Plugged())
            paths << d->DevicePath;
    return paths;
}

UsbBus::DescriptorStatus SimUsbBus::ReadConfigDescriptor(const QString& DevicePath,
                                                         std::array<uint8_t, 256>& Buffer)
{
    std::lock_guard g(Lock);
    if (DescriptorFails)
        return DescriptorStatus::OpenFailed;
    for (auto& d : Devices)
        if (d->DevicePath == DevicePath && d->Plugged()) {
            Buffer = d->Descriptor;
            return DescriptorStatus::Ok;
        }
    return DescriptorStatus::OpenFailed;
}

std::unique_ptr<UsbPipeFile> SimUsbBus::OpenPipe(const QString& Path, int& Error)
{
    std::lock_guard g(Lock);
    for (auto& d : Devices) {
        const QString prefix = d->DevicePath + QStringLiteral("\\\\PIPE");
        if (!d->Plugged() || !Path.startsWith(prefix) || Path.size() != prefix.size() + 2)
            continue;
        bool ok = false;
        const int pipe = Path.right(2).toInt(&ok, 16);
        if (!ok || pipe >= EndpointCount(d->Descriptor))
            break;
        return std::make_unique<SimUsbPipeFile>(this, d, pipe);
    }
    Error = UsbErrorFileNotFound;
    return nullptr;
}

uint64_t SimUsbBus::Activity() const
{
    std::lock_guard g(Lock);
    return ActivityCount;
}

void SimUsbBus::WaitForActivity(uint64_t Seen, int TimeoutMs)
{
    std::unique_lock g(Lock);
    auto moved = [&] { return ActivityCount != Seen; };
    if (TimeoutMs < 0)
        Changed.wait(g, moved);
    else
        Changed.wait_for(g, std::chrono::milliseconds(TimeoutMs), moved);
}

void SimUsbBus::Wake()
{
    Bump();
}

void SimUsbBus::Bump()
{
    {
        std::lock_guard g(Lock);
        ++ActivityCount;
    }
    Changed.notify_all();
}

}  // namespace platform
