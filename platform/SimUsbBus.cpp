/*
 * Carries bytes between host pipe files and simulated devices, and lets host reads wait on one
 * activity counter that the bus keeps under its Lock. Pushes, unplugs, plugs, wakes and cancels
 * bump it. OpenPipe finds the device from the pipe path and reads the pipe's direction and packet
 * size from its endpoint descriptor. An input pipe with reads in flight gets a reader thread that
 * makes one read each time UsbReadAhead asks for one. Each device's Lock guards its queues,
 * faults, write log and plugged flag; where both locks are held, the bus's Lock is taken first.
 */
#include "platform/SimUsbBus.h"

#include "platform/UsbReadAhead.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace platform {

// A host pipe file on the simulated bus: reads take what the device side
// pushed (see SimUsbBus.h for the read models), writes are recorded and
// passed to the device side.
class SimUsbPipeFile : public UsbPipeFile {
public:
    // Packet is at least 1, so the reader's buffer is never empty; Latency is read once here.
    SimUsbPipeFile(SimUsbBus* Bus, std::shared_ptr<SimUsbDevice> Device, int Pipe, bool Input, int Packet)
        : Bus(Bus), Device(std::move(Device)), Pipe(Pipe), Packet(std::max(Packet, 1)), Latency(Bus->ReadLatency())
    {
        // Output pipes, and input pipes without reads in flight, read directly in Read.
        if (!Input || !Bus->ReadsInFlight())
            return;
        // The first function asks the reader thread for one read by setting Wanted; the second
        // bumps the bus's activity.
        Ahead = std::make_unique<UsbReadAhead>(
            [this] {
                {
                    std::lock_guard g(ReaderLock);
                    Wanted = true;
                }
                ReaderWake.notify_all();
                return 0;
            },
            [Bus] { Bus->Bump(); });
        // Wanted is a flag checked by the wait's predicate, so a request made before the thread
        // reaches its wait is not lost.
        Reader = std::thread([this] { ReadInFlight(); });
        Ahead->Start();
    }

    ~SimUsbPipeFile() override
    {
        if (!Ahead)
            return;
        // Cancelled makes a waiting Take return 0, and the bump wakes a Take blocked in
        // WaitForActivity so that it sees the flag.
        auto cancel = [this] {
            {
                std::lock_guard g(ReaderLock);
                Cancelled = true;
            }
            ReaderWake.notify_all();
            Bus->Bump();
        };
        Ahead->Stop(cancel);
        {
            std::lock_guard g(ReaderLock);
            // Quit is set only after Stop; the second cancel then frees the reader thread whether
            // it is inside Take or waiting for Wanted, so join returns.
            Quit = true;
        }
        cancel();
        Reader.join();
    }

    int Read(char* Buffer, int MaxLen, int& Error) override
    {
        // Counted before any check, so failed reads and writes count too.
        Bus->Operations.fetch_add(1);
        if (Ahead)
            return Ahead->Read(Buffer, MaxLen, Error);
        return Take(Buffer, MaxLen, Error, Latency);
    }

    bool Write(const char* Data, int Len, int& Error) override
    {
        Bus->Operations.fetch_add(1);
        // The callback is copied under the device's Lock and called after it is released: a
        // callback that pushes input or reads HostWrites takes the same non-recursive mutex.
        std::function<void(int, const QByteArray&)> receiver;
        {
            std::lock_guard g(Device->Lock);
            if (!Device->IsPlugged) {
                Error = UsbErrorDeviceGone;
                return false;
            }
            // The plugged check comes first, so a write to an unplugged device uses up no armed
            // fault.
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
    // What the device side has pushed, at most MaxLen bytes; -1 with Error
    // for an unplugged device or an armed read fault.
    int TakeNow(char* Buffer, int MaxLen, int& Error)
    {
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
        // Error is left untouched for these 0 results. Example: 10 bytes waiting, MaxLen 4: 4 are
        // copied and 6 stay queued.
        if (it == Device->Input.end() || it->second.isEmpty() || MaxLen <= 0)
            return 0;
        const int n = int(std::min<qsizetype>(MaxLen, it->second.size()));
        std::memcpy(Buffer, it->second.constData(), size_t(n));
        it->second.remove(0, n);
        return n;
    }

    // A read that waits for input: at most WaitMs (0: not at all, negative:
    // until input arrives, the device goes or the read is cancelled).
    int Take(char* Buffer, int MaxLen, int& Error, int WaitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(WaitMs, 0));
        for (;;) {
            // The count is read before the take: input pushed between the take and the wait
            // changes it, so WaitForActivity returns at once instead of missing that input.
            const uint64_t seen = Bus->Activity();
            const int n = TakeNow(Buffer, MaxLen, Error);
            if (n != 0 || WaitMs == 0)
                return n;
            {
                std::lock_guard g(ReaderLock);
                if (Cancelled)
                    return 0;
            }
            int wait = -1;
            if (WaitMs > 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // Example: WaitMs 50 with 30 ms gone waits 20 more; activity on another pipe loops
                // and waits for what is left. Less than 1 ms left truncates to 0 and ends the
                // read.
                if (left.count() <= 0)
                    return 0;
                wait = int(left.count());
            }
            Bus->WaitForActivity(seen, wait);
        }
    }

    // The read kept in flight: each one waits like a blocking read (the read
    // latency is its time-out, none for 0) and hands its bytes on.
    void ReadInFlight()
    {
        std::vector<char> buffer(static_cast<size_t>(Packet));
        for (;;) {
            {
                std::unique_lock g(ReaderLock);
                ReaderWake.wait(g, [this] { return Wanted || Quit; });
                if (Quit)
                    return;
                Wanted = false;
            }
            int error = 0;
            // With latency 0 the read waits with no time-out. A failed read hands on 0 bytes with
            // its error; any other result hands on its bytes with error 0.
            const int n = Take(buffer.data(), Packet, error, Latency > 0 ? Latency : -1);
            Ahead->Completed(buffer.data(), std::max(n, 0), n < 0 ? error : 0);
        }
    }

    SimUsbBus* Bus;
    std::shared_ptr<SimUsbDevice> Device;
    int Pipe;
    int Packet;
    int Latency;

    std::unique_ptr<UsbReadAhead> Ahead;
    std::thread Reader;
    std::mutex ReaderLock;
    std::condition_variable ReaderWake;
    bool Wanted = false;
    bool Cancelled = false;
    bool Quit = false;
};

namespace {

// Offsets of the endpoint descriptors (type 5) within the descriptor's total
// length: the pipes a simulated device offers, in order.
std::vector<int> Endpoints(const std::array<uint8_t, 256>& D)
{
    // The total length is bytes 2 and 3, low byte first, capped at 256. The walk steps by each
    // descriptor's own length byte and stops at a zero length, which would not advance. Example: a
    // 9-byte configuration, a 9-byte interface, then 7-byte endpoints at 18 and 25.
    const int total = std::min<int>(D[2] | D[3] << 8, int(D.size()));
    std::vector<int> at;
    for (int pos = 0; pos + 1 < total && D[pos] != 0; pos += D[pos])
        if (D[pos + 1] == 5 && pos + 5 < int(D.size()))
            at.push_back(pos);
    return at;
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
        // Bus is read under Lock, where the bus's destructor clears it; Bump runs after Lock is
        // released, keeping the bus-before-device lock order.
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
    // Bus lock, then device lock. Devices the simulator still holds then skip Bump in PushInput
    // and Unplug.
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
    // Longer descriptors are cut at 256 bytes; shorter ones keep zeros after their end.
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

void SimUsbBus::SetReadLatency(int Ms) { Latency = std::max(Ms, 0); }
int SimUsbBus::ReadLatency() const { return Latency; }
void SimUsbBus::SetReadsInFlight(bool On) { InFlight = On; }
bool SimUsbBus::ReadsInFlight() const { return InFlight; }
bool SimUsbBus::PipeReadsWait() const { return Latency > 0 && !InFlight; }

std::optional<QStringList> SimUsbBus::ListDevicePaths(const QString& InterfaceGuid)
{
    std::lock_guard g(Lock);
    if (ListingFails)
        return std::nullopt;
    QStringList paths;
    // Plugged takes each device's Lock while the bus's Lock is held, the same order as the
    // destructor.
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
    std::shared_ptr<SimUsbDevice> device;
    int pipe = -1, packet = 0;
    bool input = false;
    {
        std::lock_guard g(Lock);
        for (auto& d : Devices) {
            // A pipe path is the device path, two backslashes, "PIPE" and exactly two hex digits.
            // Example: "PIPE0A" is pipe 10, the eleventh endpoint descriptor.
            const QString prefix = d->DevicePath + QStringLiteral("\\\\PIPE");
            if (!d->Plugged() || !Path.startsWith(prefix) || Path.size() != prefix.size() + 2)
                continue;
            bool ok = false;
            const int n = Path.right(2).toInt(&ok, 16);
            const std::vector<int> endpoints = Endpoints(d->Descriptor);
            // A number that does not parse, or a pipe past the last endpoint, ends the search with
            // no device.
            if (!ok || n >= int(endpoints.size()))
                break;
            const size_t at = size_t(endpoints[size_t(n)]);
            device = d;
            pipe = n;
            // Bit 7 of the endpoint address (offset 2) marks an IN endpoint; the maximum packet
            // size is at offsets 4 and 5, low byte first.
            input = (d->Descriptor[at + 2] & 0x80) != 0;
            packet = d->Descriptor[at + 4] | d->Descriptor[at + 5] << 8;
            break;
        }
    }
    if (!device) {
        Error = UsbErrorFileNotFound;
        return nullptr;
    }
    // Made without the bus's lock: a pipe with a read in flight starts it here.
    return std::make_unique<SimUsbPipeFile>(this, device, pipe, input, packet);
}

uint64_t SimUsbBus::Activity() const
{
    std::lock_guard g(Lock);
    return ActivityCount;
}

void SimUsbBus::WaitForActivity(uint64_t Seen, int TimeoutMs)
{
    std::unique_lock g(Lock);
    // The predicate compares with Seen: a bump made after Activity() returns at once, and spurious
    // wake-ups go back to waiting.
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
