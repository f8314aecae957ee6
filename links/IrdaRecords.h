#pragma once
// Record layouts of the IrDA socket options and addresses (the Winsock IrDA
// memory layout; multi-byte numbers little-endian). Pure functions: every
// decoder checks the length of what it is given before reading.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// One device as discovery reports it: 29 bytes.
struct TIrdaDeviceInfo {
    std::array<uint8_t, 4> DeviceId{};
    std::array<char, 22> DeviceName{};
    uint8_t DeviceHints1 = 0;
    uint8_t DeviceHints2 = 0;
    uint8_t CharSet = 0;
};

namespace irda {

// Device entry and device list (option 16).
inline constexpr int DeviceEntrySize = 29;
inline constexpr int EntryIdAt = 0;
inline constexpr int EntryNameAt = 4;
inline constexpr int EntryNameSize = 22;
inline constexpr int EntryHints1At = 26;
inline constexpr int EntryHints2At = 27;
inline constexpr int EntryCharSetAt = 28;
inline constexpr int DeviceListCountAt = 0;
inline constexpr int DeviceListEntriesAt = 4;
inline constexpr int DeviceListRoom = 10;                                  // entries
inline constexpr int DeviceListSize = DeviceListEntriesAt + DeviceListRoom * DeviceEntrySize;  // 294

// IAS query (option 18).
inline constexpr int IasQuerySize = 1385;
inline constexpr int IasDeviceIdAt = 0;
inline constexpr int IasClassAt = 4;
inline constexpr int IasClassSize = 64;
inline constexpr int IasAttributeAt = 68;
inline constexpr int IasAttributeSize = 256;
inline constexpr int IasTypeAt = 324;
inline constexpr int IasIntegerAt = 328;
inline constexpr int IasOctetLengthAt = 328;
inline constexpr int IasOctetsAt = 332;
inline constexpr int IasOctetsMax = 1024;
inline constexpr uint32_t IasAttribInteger = 1;
inline constexpr uint32_t IasAttribOctets = 2;

// Socket address of a device and service.
inline constexpr int AddressSize = 31;
inline constexpr int AddressFamilyAt = 0;
inline constexpr int AddressDeviceIdAt = 2;
inline constexpr int AddressServiceAt = 6;
inline constexpr int AddressServiceSize = 25;

// The 32-bit device id of an entry and back (the four bytes in memory order).
uint32_t DeviceIdValue(const std::array<uint8_t, 4>& Bytes);
std::array<uint8_t, 4> DeviceIdBytes(uint32_t Value);

// One 29-byte entry; nullopt when Wire is shorter.
std::optional<TIrdaDeviceInfo> DecodeDeviceEntry(QByteArrayView Wire);
QByteArray EncodeDeviceEntry(const TIrdaDeviceInfo& Info);

enum class TDeviceListStatus {
    Ok,
    TooShort,   // no room for the count
    TooMany,    // a count of 10 or more
    Truncated,  // fewer entries present than the count says
};
struct TDeviceList {
    TDeviceListStatus Status = TDeviceListStatus::TooShort;
    uint32_t Count = 0;
    std::vector<TIrdaDeviceInfo> Devices;  // filled only when Status is Ok
};
TDeviceList DecodeDeviceList(QByteArrayView Wire);

// A zeroed query of IasQuerySize bytes for one device, class and attribute
// (names cut to leave a terminating zero).
QByteArray EncodeIasQuery(uint32_t DeviceId, const QByteArray& ClassName, const QByteArray& Attribute);

struct TIasAnswer {
    uint32_t Type = 0;        // 0: no such attribute
    int32_t Integer = 0;      // Type 1
    QByteArray Octets;        // Type 2
};
// nullopt when Wire is too short for the type or the value it announces.
std::optional<TIasAnswer> DecodeIasAnswer(QByteArrayView Wire);

// True when the IrCOMM "Parameters" list holds a service-type parameter
// (identifier 0) whose first value byte offers 3-wire raw, 3-wire or 9-wire
// (bits 0-2). Parameters are identifier, length, value bytes, one after the
// other; the walk never reads past the list.
bool ParametersOffer9Wire(QByteArrayView Parameters);

// The 31-byte address: family 26, device id, service name zero-padded.
QByteArray EncodeAddress(uint32_t DeviceId, const QByteArray& ServiceName);

}  // namespace irda
