#pragma once
// The simulated USB bus: devices plugged in by the simulator, pipes that
// carry bytes between the host side (TUSBDevice's polling thread) and the
// device side (the simulator), unplugging, and faults on demand.
//
// How a host read of an input pipe behaves is a setting, so that the bus can
// stand in for real hardware:
// - read latency 0 (the default): a read returns at once with what is
//   waiting, and arriving input wakes the polling thread;
// - read latency L > 0: a read of an idle pipe blocks until input arrives or
//   L ms have passed, as a synchronous transfer with a time-out does on
//   hardware that cannot announce input (PipeReadsWait);
// - reads in flight: the bus keeps one such read going per open input pipe
//   on a thread of its own and gathers what it reads (UsbReadAhead, as the
//   libusb backend does with asynchronous transfers); a host read takes what
//   was gathered and never blocks, and arriving input wakes the polling
//   thread.

#include "platform/UsbBus.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

class SimUsbBus;

// The device side of one simulated USB device.
class SimUsbDevice {
public:
    // Bytes the host wrote on an output pipe, one call per host write, in
    // order. Raised on the host's polling thread: hand the bytes to your own
    // thread before acting on them.
    std::function<void(int Pipe, const QByteArray& Data)> OnHostWrite;

    // Makes Data readable on input pipe Pipe. Thread-safe.
    void PushInput(int Pipe, const QByteArray& Data);
    // Removes the device: it leaves the listing and every open pipe fails.
    void Unplug();
    bool Plugged() const;
    const QString& Path() const { return DevicePath; }

    // Faults: the next N reads or writes on any pipe fail with Error.
    void FailReads(int N, int Error = UsbErrorGenFailure);
    void FailWrites(int N, int Error = UsbErrorGenFailure);
    // Every write of the host so far, per pipe, as it arrived (one entry per write).
    std::vector<QByteArray> HostWrites(int Pipe) const;

private:
    friend class SimUsbBus;
    friend class SimUsbPipeFile;
    SimUsbDevice(SimUsbBus* Bus, QString Guid, QString Path, std::array<uint8_t, 256> Descriptor);

    SimUsbBus* Bus;
    QString InterfaceGuid;
    QString DevicePath;
    std::array<uint8_t, 256> Descriptor;
    mutable std::mutex Lock;
    bool IsPlugged = true;
    int ReadFaults = 0, ReadFaultError = 0, WriteFaults = 0, WriteFaultError = 0;
    std::map<int, QByteArray> Input;                    // per input pipe, waiting for the host
    std::map<int, std::vector<QByteArray>> Written;     // per output pipe, what the host wrote
};

class SimUsbBus : public UsbBus {
public:
    SimUsbBus();
    ~SimUsbBus() override;

    // Plugs a device in. Descriptor is the device's configuration descriptor
    // (at most 256 bytes; the rest is zero).
    std::shared_ptr<SimUsbDevice> Plug(const QString& InterfaceGuid, const QString& DevicePath,
                                       const QByteArray& Descriptor);
    // The listing fails (nullopt) while set.
    void SetListingFails(bool Fails);
    // Reading the descriptor of this path fails to open while set.
    void SetDescriptorFails(bool Fails);
    // Number of reads and writes made by host pipes so far (for tests that
    // show nothing moves while a device is halted).
    uint64_t PipeOperations() const;
    // Read model of the pipes opened from now on (see above).
    void SetReadLatency(int Ms);
    int ReadLatency() const;
    void SetReadsInFlight(bool On);
    bool ReadsInFlight() const;

    std::optional<QStringList> ListDevicePaths(const QString& InterfaceGuid) override;
    DescriptorStatus ReadConfigDescriptor(const QString& DevicePath,
                                          std::array<uint8_t, 256>& Buffer) override;
    std::unique_ptr<UsbPipeFile> OpenPipe(const QString& PipePath, int& Error) override;
    uint64_t Activity() const override;
    void WaitForActivity(uint64_t Seen, int TimeoutMs) override;
    void Wake() override;
    bool PipeReadsWait() const override;

private:
    friend class SimUsbDevice;
    friend class SimUsbPipeFile;
    void Bump();

    mutable std::mutex Lock;
    std::condition_variable Changed;
    uint64_t ActivityCount = 0;
    std::atomic<uint64_t> Operations{0};
    bool ListingFails = false;
    bool DescriptorFails = false;
    std::atomic<int> Latency{0};
    std::atomic<bool> InFlight{false};
    std::vector<std::shared_ptr<SimUsbDevice>> Devices;
};

}  // namespace platform
