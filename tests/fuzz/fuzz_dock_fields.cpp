// Fields of the dock's replies and events outside the control scanner: the
// clock bytes ("RTC" reply, "STC" data), the LCD line text and the battery
// status of "EVTE".
// Checks: clock bytes that form a date survive a decode and encode, the
// battery status holds what its characters say, an LCD line is 16
// characters that begin with the text.

#include "FuzzSupport.h"

#include "links/DockFrames.h"
#include "links/OtherDock.h"

namespace {

void CheckClock(const QByteArray& Bytes)
{
    const auto value = dockframes::DecodeClock(Bytes);
    if (Bytes.size() < dockframes::ClockBytes) {
        FUZZ_CHECK(!value);
        return;
    }
    if (!value)
        return;
    // A device time is the wall-clock time the device wrote, valid in every zone.
    FUZZ_CHECK(value->isValid() && value->timeSpec() == Qt::UTC);
    auto b = [&](int k) { return int(uint8_t(Bytes[k])); };
    FUZZ_CHECK(value->date() == QDate(2000 + b(6), b(4), b(3)));
    FUZZ_CHECK(value->time() == QTime(b(2), b(1), b(0)));
    const QByteArray again = dockframes::EncodeClock(*value);
    FUZZ_CHECK(again.size() == dockframes::ClockBytes);
    for (int k : {0, 1, 2, 3, 4, 6})
        FUZZ_CHECK(again[k] == Bytes[k]);
    FUZZ_CHECK(again[5] == 0);
}

void CheckBattery(const QByteArray& Data)
{
    const auto status = DecodeBatteryStatus(Data);
    if (!status)
        return;
    FUZZ_CHECK(Data.size() >= 5);
    FUZZ_CHECK(Data[0] == 'C' || Data[0] == 'D');
    FUZZ_CHECK(status->Charging == (Data[0] == 'C'));
    FUZZ_CHECK(status->Charged == (Data[0] == 'D'));
    bool ok = false;
    const uint voltage = Data.mid(1, 4).toUInt(&ok, 16);
    FUZZ_CHECK(ok && voltage == status->Voltage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray bytes = fuzzsupport::Bytes(Data, Size);
    CheckClock(bytes);
    CheckBattery(bytes);
    const QByteArray line = dockframes::FormatLCDText(bytes);
    FUZZ_CHECK(line.size() == 16);
    FUZZ_CHECK(line.startsWith(bytes.left(16)));
    QByteArray reversed = bytes;
    dockframes::ReverseBytes(reversed);
    dockframes::ReverseBytes(reinterpret_cast<uint8_t*>(reversed.data()), int(reversed.size()));
    FUZZ_CHECK(reversed == bytes);
    return 0;
}
