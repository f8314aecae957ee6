/*
 * Builds and reads the fixed-layout IrDA records as byte arrays: device entries and lists, IAS
 * queries and answers, IrCOMM parameter lists and socket addresses. Small local helpers read and
 * write little-endian 32-bit numbers and copy names into zeroed fields. Every function is pure:
 * decoders check the length before each read, and encoders start from a zero-filled buffer of the
 * record's full size.
 */
#include "links/IrdaRecords.h"

#include "platform/Irda.h"

#include <cstring>

namespace irda {
namespace {

uint32_t Le32(QByteArrayView W, int At)
{
    return uint32_t(uint8_t(W[At])) | uint32_t(uint8_t(W[At + 1])) << 8 | uint32_t(uint8_t(W[At + 2])) << 16 |
           uint32_t(uint8_t(W[At + 3])) << 24;
}

void PutLe32(QByteArray& B, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = char((V >> (8 * i)) & 0xFF);
}

// Copies at most Size-1 bytes and writes nothing else, so the zeroed buffer keeps a terminator: a
// 30-byte name in the 25-byte service field keeps 24 bytes.
void PutName(QByteArray& B, int At, int Size, const QByteArray& Name)
{
    const int n = std::min<int>(int(Name.size()), Size - 1);
    std::memcpy(B.data() + At, Name.constData(), size_t(n));
}

}  // namespace

// Memory order is little-endian: bytes 78 56 34 12 give 0x12345678.
uint32_t DeviceIdValue(const std::array<uint8_t, 4>& B)
{
    return uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24;
}

std::array<uint8_t, 4> DeviceIdBytes(uint32_t V)
{
    return {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
}

std::optional<TIrdaDeviceInfo> DecodeDeviceEntry(QByteArrayView W)
{
    if (W.size() < DeviceEntrySize)
        return std::nullopt;
    TIrdaDeviceInfo d;
    for (int i = 0; i < 4; ++i)
        d.DeviceId[size_t(i)] = uint8_t(W[EntryIdAt + i]);
    // The 22 name bytes are copied as they are; no terminator is added.
    std::memcpy(d.DeviceName.data(), W.data() + EntryNameAt, EntryNameSize);
    d.DeviceHints1 = uint8_t(W[EntryHints1At]);
    d.DeviceHints2 = uint8_t(W[EntryHints2At]);
    d.CharSet = uint8_t(W[EntryCharSetAt]);
    return d;
}

QByteArray EncodeDeviceEntry(const TIrdaDeviceInfo& d)
{
    QByteArray b(DeviceEntrySize, '\0');
    for (int i = 0; i < 4; ++i)
        b[EntryIdAt + i] = char(d.DeviceId[size_t(i)]);
    std::memcpy(b.data() + EntryNameAt, d.DeviceName.data(), EntryNameSize);
    b[EntryHints1At] = char(d.DeviceHints1);
    b[EntryHints2At] = char(d.DeviceHints2);
    b[EntryCharSetAt] = char(d.CharSet);
    return b;
}

TDeviceList DecodeDeviceList(QByteArrayView W)
{
    TDeviceList r;
    if (W.size() < DeviceListEntriesAt)
        return r;
    r.Count = Le32(W, DeviceListCountAt);
    // Checked before the length, so the count times 29 stays within the 294-byte list; a count of
    // 10 is already TooMany.
    if (r.Count >= uint32_t(DeviceListRoom)) {
        r.Status = TDeviceListStatus::TooMany;
        return r;
    }
    if (W.size() < DeviceListEntriesAt + qsizetype(r.Count) * DeviceEntrySize) {
        r.Status = TDeviceListStatus::Truncated;
        return r;
    }
    for (uint32_t i = 0; i < r.Count; ++i)
        r.Devices.push_back(*DecodeDeviceEntry(W.sliced(DeviceListEntriesAt + qsizetype(i) * DeviceEntrySize)));
    r.Status = TDeviceListStatus::Ok;
    return r;
}

QByteArray EncodeIasQuery(uint32_t DeviceId, const QByteArray& ClassName, const QByteArray& Attribute)
{
    QByteArray q(IasQuerySize, '\0');
    PutLe32(q, IasDeviceIdAt, DeviceId);
    PutName(q, IasClassAt, IasClassSize, ClassName);
    PutName(q, IasAttributeAt, IasAttributeSize, Attribute);
    return q;
}

std::optional<TIasAnswer> DecodeIasAnswer(QByteArrayView W)
{
    if (W.size() < IasTypeAt + 4)
        return std::nullopt;
    TIasAnswer a;
    a.Type = Le32(W, IasTypeAt);
    // The integer and the octet length share offset 328, and the octets start at 332, so 3 octets
    // need 335 bytes. Any other type returns with only Type set.
    if (a.Type == IasAttribInteger) {
        if (W.size() < IasIntegerAt + 4)
            return std::nullopt;
        a.Integer = int32_t(Le32(W, IasIntegerAt));
    } else if (a.Type == IasAttribOctets) {
        if (W.size() < IasOctetsAt)
            return std::nullopt;
        const uint32_t n = Le32(W, IasOctetLengthAt);
        if (n > uint32_t(IasOctetsMax) || W.size() < IasOctetsAt + qsizetype(n))
            return std::nullopt;
        a.Octets = W.sliced(IasOctetsAt, qsizetype(n)).toByteArray();
    }
    return a;
}

bool ParametersOffer9Wire(QByteArrayView P)
{
    constexpr uint8_t ServiceTypeId = 0;
    constexpr uint8_t WireServices = 0x07;  // 3-wire raw, 3-wire, 9-wire
    qsizetype at = 0;
    // For example, 00 01 04 is identifier 0, length 1 and value 0x04, which sets bit 2 and returns
    // true; a length of 0 just skips two bytes.
    while (at + 2 < P.size()) {  // identifier, length and at least one value byte
        const uint8_t id = uint8_t(P[at]);
        const uint8_t len = uint8_t(P[at + 1]);
        if (id == ServiceTypeId && len >= 1 && (uint8_t(P[at + 2]) & WireServices))
            return true;
        at += 2 + len;
    }
    return false;
}

QByteArray EncodeAddress(uint32_t DeviceId, const QByteArray& ServiceName)
{
    QByteArray a(AddressSize, '\0');
    // The family is written low byte first.
    a[AddressFamilyAt] = char(platform::AfIrda & 0xFF);
    a[AddressFamilyAt + 1] = char((platform::AfIrda >> 8) & 0xFF);
    PutLe32(a, AddressDeviceIdAt, DeviceId);
    PutName(a, AddressServiceAt, AddressServiceSize, ServiceName);
    return a;
}

}  // namespace irda
