/*
 * Converts the dock's configuration between its 248-byte wire image and TDockConfigRecord. A
 * single template, Layout, lists every field with its PC offset and hands it to a codec. Run with
 * a reversedrecord reader it fills a record from an image; run with a writer it stores a record
 * into one, so both directions share one layout. ApplyConfigReply and ConfigWriteData build on
 * that pair for the REE answer and the WEE data. The remaining functions read text fields, derive
 * a microphone gain, and get or set single bits of Options and SupportedGases.
 */
#include "links/DockConfigRecord.h"
#include "links/ReversedRecord.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace dockconfig {
namespace {

// PC offsets of the fields.
constexpr int OffReserved = 0;
constexpr int OffDhcpDelay = 3;
constexpr int OffProtocolVersion = 4;
constexpr int OffMicrophoneGain = 5;
constexpr int OffAudioMinimum = 6;
constexpr int OffSmtpServer = 8;
constexpr int OffEmailExtraText = 12;
constexpr int OffEmailAddress = 62;
constexpr int OffDockName = 112;
// Each offset is the previous one plus that field's size: DockName at 112 plus 25 bytes gives 137,
// and CalConcentration at 180 holds six 2-byte values, ending at 192.
constexpr int OffDockCalInterval = 137;
constexpr int OffAccessPIN = 138;
constexpr int OffSubnetMask = 140;
constexpr int OffGateway = 144;
constexpr int OffIPAddress = 148;
constexpr int OffMACAddress = 152;
constexpr int OffPumpLowFlow = 158;
constexpr int OffLCDContrast = 159;
constexpr int OffBumpHigh = 160;
constexpr int OffBumpLow = 161;
constexpr int OffBumpDuration = 162;
constexpr int OffT63 = 168;
constexpr int OffGasCode = 174;
constexpr int OffCalConcentration = 180;
constexpr int OffAudioSpan = 192;
constexpr int OffVisualSpan = 194;
constexpr int OffNextRecord = 196;
constexpr int OffFirstRecord = 198;
constexpr int OffRecordCount = 200;
constexpr int OffPumpFlow = 202;
constexpr int OffGasSetupName = 203;
constexpr int OffFirmwareVersion = 210;
constexpr int OffSupportedGases = 212;
constexpr int OffOptions = 216;
// By the header's mapping, the 4 bytes at PC offset 220 are wire bytes 0-3, so the serial is the
// first field on the wire.
constexpr int OffDockSerial = 220;

using Reader = reversedrecord::TReader<RecordSize>;
using Writer = reversedrecord::TWriter<RecordSize>;

// The one description of the layout that both directions use. Reserved is
// kept byte by byte like the other single-byte PC fields.
template <class Rec, class Codec>
void Layout(Rec& R, Codec& C)
{
    C.Slots(OffReserved, R.Reserved);
    C.Number(OffDhcpDelay, R.DhcpDelay);
    C.Number(OffProtocolVersion, R.ProtocolVersion);
    C.Number(OffMicrophoneGain, R.MicrophoneGain);
    C.Number(OffAudioMinimum, R.AudioMinimum);
    C.Array(OffSmtpServer, R.SmtpServer);
    C.Array(OffEmailExtraText, R.EmailExtraText);
    C.Array(OffEmailAddress, R.EmailAddress);
    C.Array(OffDockName, R.DockName);
    C.Number(OffDockCalInterval, R.DockCalInterval);
    C.Number(OffAccessPIN, R.AccessPIN);
    C.Array(OffSubnetMask, R.SubnetMask);
    C.Array(OffGateway, R.Gateway);
    C.Array(OffIPAddress, R.IPAddress);
    C.Array(OffMACAddress, R.MACAddress);
    C.Number(OffPumpLowFlow, R.PumpLowFlow);
    C.Number(OffLCDContrast, R.LCDContrast);
    C.Number(OffBumpHigh, R.BumpHigh);
    C.Number(OffBumpLow, R.BumpLow);
    C.Slots(OffBumpDuration, R.BumpDuration);
    C.Slots(OffT63, R.T63);
    C.Slots(OffGasCode, R.GasCode);
    C.Slots(OffCalConcentration, R.CalConcentration);
    C.Number(OffAudioSpan, R.AudioSpan);
    C.Number(OffVisualSpan, R.VisualSpan);
    C.Number(OffNextRecord, R.NextRecord);
    C.Number(OffFirstRecord, R.FirstRecord);
    C.Number(OffRecordCount, R.RecordCount);
    C.Number(OffPumpFlow, R.PumpFlow);
    C.Array(OffGasSetupName, R.GasSetupName);
    C.Number(OffFirmwareVersion, R.FirmwareVersion);
    C.Number(OffSupportedGases, R.SupportedGases);
    C.Number(OffOptions, R.Options);
    C.Number(OffDockSerial, R.DockSerial);
}

// Options count from the top bit, so index 0 gives 0x80000000 and UseDHCPIndex 3 gives 0x10000000;
// gas bits count from bit 0, so CO_SupportedIndex 1 gives 0x2.
constexpr uint32_t OptionMask(int Index) { return 0x80000000u >> Index; }
constexpr uint32_t GasMask(int Index) { return 1u << Index; }
// Checked before every shift, since shifting a 32-bit value by 32 or more is undefined.
constexpr bool BitIndexValid(int Index) { return Index >= 0 && Index < 32; }

}  // namespace

std::optional<TDockConfigRecord> DecodeConfigImage(std::span<const uint8_t> Image)
{
    if (Image.size() != size_t(WireImageSize))
        return std::nullopt;
    TDockConfigRecord record;
    Reader reader{Image};
    Layout(record, reader);
    return record;
}

bool EncodeConfigImage(const TDockConfigRecord& Record, std::span<uint8_t> Image)
{
    if (Image.size() != size_t(WireImageSize))
        return false;
    Writer writer{Image};
    // Rec is deduced as const here, so Layout can only read the record.
    Layout(Record, writer);
    return true;
}

bool ApplyConfigReply(TDockConfigRecord& Record, TDockConfigImage& Image,
                      std::span<const uint8_t> Data, bool UsbDock)
{
    const size_t n = Data.size();
    const bool accepted = n == size_t(FullReplySize) || n == size_t(ShortReplySize)
                          || (UsbDock && n == size_t(UsbPartialReplySize));
    if (!accepted)
        return false;
    // For a 124-byte answer, wire bytes 0-123 come from the dock, 124-223 from the current Record,
    // and 224-247 from what Image already held.
    EncodeConfigImage(Record, Image);
    std::copy(Data.begin(), Data.end(), Image.begin());
    // This cannot be nullopt, because Image is a std::array of exactly 248 bytes.
    Record = *DecodeConfigImage(Image);
    return true;
}

QByteArray ConfigWriteData(const TDockConfigRecord& Record, TDockConfigImage& Image)
{
    EncodeConfigImage(Record, Image);
    // Firmware 599 sends 124 bytes; 600 and above send all 248.
    const int count = Record.FirmwareVersion < FullWriteFirmware ? ShortReplySize : WireImageSize;
    return QByteArray(reinterpret_cast<const char*>(Image.data()), count);
}

QString FieldText(std::span<const uint8_t> Field)
{
    // With no zero, end is the span's end and the whole field becomes text.
    const auto end = std::find(Field.begin(), Field.end(), uint8_t(0));
    return QString::fromLatin1(reinterpret_cast<const char*>(Field.data()),
                               qsizetype(end - Field.begin()));
}

std::optional<uint8_t> CalibratedMicrophoneGain(int Peak, double ReferenceDBA)
{
    // Written as a negated conjunction so that a NaN reference level, which fails every
    // comparison, is also rejected.
    if (!(Peak > 100 && Peak < 800 && ReferenceDBA > 90.0 && ReferenceDBA < 130.0))
        return std::nullopt;
    // Peak 200 at 100 dBA gives e^10 / 2000 = 11.01, so 11; Peak 101 at 129.9 dBA gives about 434,
    // which is clamped to 255.
    const double gain = std::exp(ReferenceDBA / 10.0 - std::log(10.0 * Peak));
    // Nearest integer, halves to even.
    double rounded = std::floor(gain);
    const double fraction = gain - rounded;
    // 12.5 stays 12 because 12 is even; 13.5 becomes 14.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    return uint8_t(std::clamp(rounded, 0.0, 255.0));
}

}  // namespace dockconfig

bool TDockConfigRecord::OptionBit(int Index) const
{
    return dockconfig::BitIndexValid(Index) && (Options & dockconfig::OptionMask(Index)) != 0;
}

void TDockConfigRecord::SetOptionBit(int Index, bool Value)
{
    if (!dockconfig::BitIndexValid(Index))
        return;
    if (Value)
        Options |= dockconfig::OptionMask(Index);
    else
        Options &= ~dockconfig::OptionMask(Index);
}

bool TDockConfigRecord::GasBit(int Index) const
{
    return dockconfig::BitIndexValid(Index) && (SupportedGases & dockconfig::GasMask(Index)) != 0;
}

void TDockConfigRecord::SetGasBit(int Index, bool Value)
{
    if (!dockconfig::BitIndexValid(Index))
        return;
    if (Value)
        SupportedGases |= dockconfig::GasMask(Index);
    else
        SupportedGases &= ~dockconfig::GasMask(Index);
}
