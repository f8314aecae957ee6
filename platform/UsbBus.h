#pragma once
// The USB bus as the dock components see it: list the device paths of an
// interface class, read a device's 256-byte configuration descriptor, open
// pipe n of a device as a file of its own, and read and write it.
//
// Backends: SimUsbBus (in-process, tests and demo) and the libusb backend for
// real docks. Docks have no interface class on Linux, so the libusb backend
// matches devices by a list of vendor:product ids kept in the registry
// stand-in; without any configured id it lists no device.
//
// Waiting: a polling thread that has nothing to do blocks in
// WaitForActivity(Seen, ...) until the bus's activity count moves past Seen
// (input arrived, a device left, Wake() was called) or the time-out passes.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// Error codes reported by pipe reads and writes (Windows last-error values,
// which is what the pipe error events carry).
inline constexpr int UsbErrorDeviceGone = 1167;   // ERROR_DEVICE_NOT_CONNECTED
inline constexpr int UsbErrorFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
inline constexpr int UsbErrorGenFailure = 31;     // ERROR_GEN_FAILURE
inline constexpr int UsbErrorInvalidHandle = 6;   // ERROR_INVALID_HANDLE

class UsbPipeFile {
public:
    virtual ~UsbPipeFile() = default;
    // Reads what the endpoint has waiting, at most MaxLen bytes, without
    // blocking. Returns the count (0: nothing waiting) or -1 with Error set.
    virtual int Read(char* Buffer, int MaxLen, int& Error) = 0;
    // Writes Len bytes as one packet. Returns false with Error set on failure.
    virtual bool Write(const char* Data, int Len, int& Error) = 0;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;

    // Device paths of the present devices of an interface class (its GUID
    // text, braces included). nullopt when the listing cannot run.
    virtual std::optional<QStringList> ListDevicePaths(const QString& InterfaceGuid) = 0;

    enum class DescriptorStatus { Ok, OpenFailed, RequestFailed };
    virtual DescriptorStatus ReadConfigDescriptor(const QString& DevicePath,
                                                  std::array<uint8_t, 256>& Buffer) = 0;

    // Opens a pipe file ("<device path>\\PIPE" + two hex digits). nullptr with
    // Error set when it cannot be opened.
    virtual std::unique_ptr<UsbPipeFile> OpenPipe(const QString& PipePath, int& Error) = 0;

    // Activity count and the blocking wait on it (see above). Thread-safe.
    virtual uint64_t Activity() const = 0;
    virtual void WaitForActivity(uint64_t Seen, int TimeoutMs) = 0;
    virtual void Wake() = 0;

    // True when a pipe's Read itself waits a short, bounded time for input (a
    // backend whose reads block, such as the simulated bus with a read
    // latency). A polling thread with open input pipes then reads instead of
    // blocking in WaitForActivity. Backends that keep their reads in flight
    // (UsbReadAhead) return false: their Read never waits and arriving input
    // moves the activity count.
    virtual bool PipeReadsWait() const { return false; }
};

// The bus in use. Until SetUsbBus is called it is the libusb backend, made
// on first use and never destroyed (threads may wait on it while the process
// exits).
UsbBus& Usb();
// Installs Bus (not owned); nullptr restores the libusb backend. Install a bus
// before creating the devices that use it and remove it after they are gone:
// their polling threads wait on the bus that is installed.
void SetUsbBus(UsbBus* Bus);

// Builds a pipe file path from a device path and a pipe number.
QString PipePath(const QString& DevicePath, int PipeNumber);

}  // namespace platform
