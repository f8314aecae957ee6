#pragma once
// USB docks: TUSBDevice lists the device paths of one interface class, reads
// the configuration descriptor, builds one TUSBPipe per endpoint and runs one
// polling thread that reads and writes the pipes on the USB bus. Every arrival
// of data is handed over to the GUI thread, where the events are raised.

#include "links/Events.h"
#include "links/USBPipe.h"
#include "platform/Delays.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

enum TDeviceType : uint8_t { tpNorvale = 0, tpDVNorvale = 1, tpTravick = 2, tpHalvornVendal6 = 3 };

// Interface class GUID text of a device type.
QString DeviceTypeGuid(TDeviceType Type);

enum TPacketSize : uint8_t { szAuto = 0, sz64, sz128, sz256, sz512, sz1024 };
int PacketSizeBytes(TPacketSize Size);  // 0 for szAuto

constexpr uint32_t CtlCode(uint32_t DeviceType, uint32_t Function, uint32_t Method, uint32_t Access)
{
    return DeviceType << 16 | Access << 14 | Function << 2 | Method;
}
inline constexpr uint32_t IoctlGetConfigDescriptor = CtlCode(0x22, 0, 0, 0);

// Slots of the descriptor table: the configuration descriptor, up to nine
// interface descriptors, then the endpoint descriptors.
inline constexpr int MaxInterfaces = 9;
inline constexpr int MaxPipes = 8;
struct TDescriptorTable {
    int Configuration = -1;                 // offsets into the 256-byte buffer, -1: none
    std::array<int, MaxInterfaces> Interfaces{};
    int InterfaceCount = 0;
    std::array<int, MaxPipes> Endpoints{};
    int FirstInterfaceEndpoints = 0;        // endpoint count of the first interface
    // Endpoint entries of the first interface actually present in the buffer
    // (a truncated descriptor may claim more than it holds).
    int FirstInterfaceEndpointsFound = 0;
};

// Reads and walks the configuration descriptor of Path. Shows "Failed to open
// device" when the device cannot be opened. True when the request succeeded.
bool ReadConfigDescriptor(const QString& Path, std::array<uint8_t, 256>& Buffer, TDescriptorTable& Table);
// Walks a descriptor buffer into Table (pure; never reads past the buffer or
// writes past a table slot).
void WalkConfigDescriptor(const std::array<uint8_t, 256>& Buffer, TDescriptorTable& Table);
// Fills List with the device paths of an interface class: 0, or -1 when the
// listing cannot run.
int ListDevicePaths(const QString& Guid, QStringList& List);

class TUSBDevThread;

// Pauses of the device, shortened by tests.
inline constexpr platform::NamedDelay USBConnectSettle{"USBDevice.ConnectSettle", 500};
// How long Disconnect waits for the polling thread to close the pipes.
inline constexpr platform::NamedDelay USBDisconnectWait{"USBDevice.DisconnectWait", 65535};
// After a failed pipe read or write the polling thread looks again this much
// later (or sooner, when the bus reports activity).
inline constexpr platform::NamedDelay USBErrorRetry{"USBDevice.ErrorRetry", 100};

// The halted flag: reads and writes like an atomic Boolean. Clearing it also
// wakes the polling thread, which sleeps on the bus while the device is halted.
class TUSBHaltedFlag {
public:
    TUSBHaltedFlag() = default;
    TUSBHaltedFlag(const TUSBHaltedFlag&) = delete;
    TUSBHaltedFlag& operator=(const TUSBHaltedFlag&) = delete;

    TUSBHaltedFlag& operator=(bool NewValue)
    {
        store(NewValue);
        return *this;
    }
    operator bool() const { return load(); }
    bool load() const { return Value.load(); }
    void store(bool NewValue);
    bool exchange(bool NewValue);

private:
    std::atomic<bool> Value{false};
};

class TUSBDevice : public QObject {
    Q_OBJECT
public:
    explicit TUSBDevice(QObject* Owner = nullptr);
    ~TUSBDevice() override;

    QString DeviceName() const;
    void SetDeviceName(const QString& Value);

    TOnPipeData OnPipeData;
    TOnPipeData DebugOnPipeData;
    TOnPipeError OnPipeError;
    TOnOpenPipeError OnOpenPipeError;
    TNotifyEvent OnDeviceRemoved;

    TPacketSize ReceiveBufferSize() const;
    void SetReceiveBufferSize(TPacketSize Value);

    const QStringList& DeviceList() const;
    bool IsConnected() const;

    TDeviceType DeviceType() const;
    void SetDeviceType(TDeviceType Value);

    // true: the hand-over is a posted message (dockhost); false: the polling
    // thread waits until the GUI thread has handled it (flashtool).
    bool UseWindowsMsgs() const;
    void SetUseWindowsMsgs(bool Value);

    // While set the polling thread leaves the pipes alone. Connect sets it;
    // the first sender clears it (`USBHaltedFlag = false`), which wakes the
    // polling thread.
    TUSBHaltedFlag USBHaltedFlag;

    bool RefreshDeviceList();
    bool Connect();
    bool Disconnect();

    int PipeCount() const;
    TUSBPipe* Pipes(int Index) const;   // nullptr when out of range

    QString InterfaceGuid() const;

private:
    friend class TUSBDevThread;
    // Raises DebugOnPipeData, then OnPipeData (GUI thread).
    void FirePipeData(int Pipe, int Count);
    // Private members are the implementation's own.
    struct Impl;
    std::unique_ptr<Impl> D;
};
