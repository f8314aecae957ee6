#pragma once
// The USB bus on real hardware, through libusb. Docks have no interface class
// on Linux: a device type's docks are the devices whose vendor:product ids are
// listed in the registry stand-in under key IdsKey, in the value named by the
// interface class GUID text, as "vvvv:pppp" entries (hexadecimal) separated
// by ";". Without any configured id the bus lists no device and touches no
// hardware.
//
// Device paths are "usb-<bus>-<address>"; the endpoints of the first
// interface, in descriptor order, are the pipes.
//
// The hardware cannot announce input, so every open input pipe keeps one
// asynchronous read (a libusb transfer of one packet) in flight; a thread of
// the bus handles libusb's events, and each read that ends hands its bytes to
// the pipe (UsbReadAhead), wakes the polling thread and starts the next. A
// pipe read takes what arrived and never waits, so a polling pass is bounded
// by the bytes it moves, not by idle pipes; an idle dock costs no polling.
// Writes are synchronous, bounded by WriteWait.

#include "platform/Delays.h"
#include "platform/UsbBus.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct libusb_context;

namespace platform {

struct UsbId {
    uint16_t Vendor = 0;
    uint16_t Product = 0;
    bool operator==(const UsbId&) const = default;
};

class LibUsbBus : public UsbBus {
public:
    static constexpr const char* IdsKey = "Software\\Halvorn\\Norvale\\USB";
    static constexpr NamedDelay WriteWait{"LibUsb.WriteWait", 1000};
    // Longest wait of the event thread in libusb before it looks whether it
    // is to stop (it is also woken at once for that).
    static constexpr int EventWaitMs = 1000;

    // "04d8:000a; 1234:5678" -> two ids. Entries that are not two hexadecimal
    // numbers of 1 to 4 digits around a colon are skipped.
    static std::vector<UsbId> ParseIds(const QString& Text);
    // The ids configured for an interface class GUID (machine registry).
    static std::vector<UsbId> ConfiguredIds(const QString& InterfaceGuid);

    LibUsbBus();
    ~LibUsbBus() override;

    std::optional<QStringList> ListDevicePaths(const QString& InterfaceGuid) override;
    DescriptorStatus ReadConfigDescriptor(const QString& DevicePath,
                                          std::array<uint8_t, 256>& Buffer) override;
    std::unique_ptr<UsbPipeFile> OpenPipe(const QString& PipePath, int& Error) override;
    uint64_t Activity() const override;
    void WaitForActivity(uint64_t Seen, int TimeoutMs) override;
    void Wake() override;

    struct DeviceHandle;

    // Makes sure the thread that handles libusb's events runs (input pipes
    // need it for their reads in flight).
    void NeedEvents();

private:
    libusb_context* Context();
    std::shared_ptr<DeviceHandle> OpenDevice(const QString& DevicePath, int& Error);
    void HandleEvents();

    std::mutex Lock;
    libusb_context* Ctx = nullptr;
    bool InitTried = false;
    std::map<QString, std::weak_ptr<DeviceHandle>> Handles;
    std::thread EventThread;
    std::atomic<bool> StopEvents{false};

    mutable std::mutex WaitLock;
    std::condition_variable Changed;
    uint64_t ActivityCount = 0;
};

}  // namespace platform
