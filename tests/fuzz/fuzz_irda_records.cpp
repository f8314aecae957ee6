// IrDA socket records: the device entry and device list of a discovery, the
// answer to an IAS query and the IrCOMM parameter list.
// Checks: a decoder refuses bytes too short for what it announces, entries
// survive a decode and encode, and the parameter walk reads only inside the
// list (compared with a walk of our own).

#include "FuzzSupport.h"

#include "links/IrdaRecords.h"

using namespace irda;

namespace {

bool ReferenceOffers9Wire(const QByteArray& P)
{
    qsizetype at = 0;
    while (at + 2 < P.size()) {
        const uint8_t id = uint8_t(P[at]), len = uint8_t(P[at + 1]);
        if (id == 0 && len >= 1 && (uint8_t(P[at + 2]) & 0x07))
            return true;
        at += 2 + len;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray wire = fuzzsupport::Bytes(Data, Size);

    const auto entry = DecodeDeviceEntry(wire);
    FUZZ_CHECK(entry.has_value() == (wire.size() >= DeviceEntrySize));
    if (entry) {
        FUZZ_CHECK(EncodeDeviceEntry(*entry) == wire.left(DeviceEntrySize));
        FUZZ_CHECK(DeviceIdBytes(DeviceIdValue(entry->DeviceId)) == entry->DeviceId);
    }

    const TDeviceList list = DecodeDeviceList(wire);
    if (list.Status == TDeviceListStatus::Ok) {
        FUZZ_CHECK(list.Count < uint32_t(DeviceListRoom));
        FUZZ_CHECK(list.Devices.size() == list.Count);
        FUZZ_CHECK(DeviceListEntriesAt + qsizetype(list.Count) * DeviceEntrySize <= wire.size());
        for (uint32_t i = 0; i < list.Count; ++i)
            FUZZ_CHECK(EncodeDeviceEntry(list.Devices[i]) ==
                       wire.mid(DeviceListEntriesAt + qsizetype(i) * DeviceEntrySize, DeviceEntrySize));
    } else {
        FUZZ_CHECK(list.Devices.empty());
        if (wire.size() < DeviceListEntriesAt)
            FUZZ_CHECK(list.Status == TDeviceListStatus::TooShort);
    }

    const auto answer = DecodeIasAnswer(wire);
    if (answer) {
        FUZZ_CHECK(wire.size() >= IasTypeAt + 4);
        FUZZ_CHECK(answer->Octets.size() <= IasOctetsMax);
        if (answer->Type == IasAttribOctets)
            FUZZ_CHECK(answer->Octets == wire.mid(IasOctetsAt, answer->Octets.size()));
        else
            FUZZ_CHECK(answer->Octets.isEmpty());
    }

    FUZZ_CHECK(ParametersOffer9Wire(wire) == ReferenceOffers9Wire(wire));

    const QByteArray name = wire.left(40);
    const QByteArray query = EncodeIasQuery(uint32_t(Size), name, wire.mid(40));
    FUZZ_CHECK(query.size() == IasQuerySize);
    FUZZ_CHECK(query[IasClassAt + IasClassSize - 1] == '\0' && query[IasAttributeAt + IasAttributeSize - 1] == '\0');
    const QByteArray address = EncodeAddress(uint32_t(Size), name);
    FUZZ_CHECK(address.size() == AddressSize && address[AddressSize - 1] == '\0');
    return 0;
}
