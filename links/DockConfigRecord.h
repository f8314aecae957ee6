#pragma once
// The single-gas dock's configuration record.
//
// The dock sends its configuration memory as a 248-byte wire image after the
// "ACK" of "REE" and takes it back after "WEE". Numbers are big-endian on the
// wire. The PC record is the wire image reversed as a whole, of which the PC
// uses the 224 bytes from position 24 on: PC byte o is wire byte 223 - o, and
// a field of n bytes at PC offset o occupies wire bytes 224 - o - n to
// 223 - o. Text and address arrays keep wire order (their first byte is the
// lowest wire byte of the field); the six gas slots do not (slot 1 is the
// highest on the wire). Wire bytes 224-247 have no place in the record: they
// stay in the image and go back to the dock unchanged.
//
// Everything here is a pure function over bytes: no I/O, lengths checked
// before anything is read.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dockconfig {

inline constexpr int WireImageSize = 248;
inline constexpr int RecordSize = 224;           // wire bytes 0-223
// Data lengths of an "REE" answer the dock may send.
inline constexpr int FullReplySize = 248;
inline constexpr int ShortReplySize = 124;       // wire bytes 0-123 (PC offsets 100-223)
inline constexpr int UsbPartialReplySize = 237;  // USB docks only
// Docks with an older firmware take only the first 124 bytes with "WEE".
inline constexpr int FullWriteFirmware = 600;

inline constexpr int SlotCount = 6;
inline constexpr uint8_t EmptySlot = 255;
inline constexpr uint16_t EmptyConcentration = 0xFFFF;

// Indexes of the option bits (bit $80000000 shr index of Options).
enum OptionIndex : int {
    EthernetInstalledIndex = 2,
    UseDHCPIndex = 3,
    WritePINIndex = 4,
    CheckPINIndex = 5,
    CheckForInstRemovedIndex = 6,
    UseCal_IntervalIndex = 7,
    Enable_EmailingIndex = 8,
    Enable_O2BumpIndex = 9,
    Slow9600Index = 10,
};

// Indexes of the supported-gas bits (bit 1 shl index of SupportedGases); the
// index is the gas code.
enum GasIndex : int {
    O2_SupportedIndex = 0,
    CO_SupportedIndex = 1,
    H2S_SupportedIndex = 2,
    SO2_SupportedIndex = 3,
    CO_Minus_SupportedIndex = 4,
    CL2_SupportedIndex = 5,
    CLO2_SupportedIndex = 6,
    NH3_SupportedIndex = 7,
    NO2_SupportedIndex = 8,
    PH3_SupportedIndex = 9,
    HCN_SupportedIndex = 10,
    CO_Plus_SupportedIndex = 11,
    SO2_High_SupportedIndex = 12,
};

}  // namespace dockconfig

// The PC record. Fields are listed in PC offset order (offset in the comment).
struct TDockConfigRecord {
    std::array<uint8_t, 3> Reserved{};          //   0  not used by the PC
    uint8_t DhcpDelay = 0;                      //   3  seconds
    uint8_t ProtocolVersion = 0;                //   4
    uint8_t MicrophoneGain = 0;                 //   5
    uint16_t AudioMinimum = 0;                  //   6  dBA
    std::array<uint8_t, 4> SmtpServer{};        //   8  array: one byte per part
    std::array<uint8_t, 50> EmailExtraText{};   //  12  array
    std::array<uint8_t, 50> EmailAddress{};     //  62  array
    std::array<uint8_t, 25> DockName{};         // 112  array: 24 characters, zero at 136
    uint8_t DockCalInterval = 0;                // 137  days
    uint16_t AccessPIN = 0;                     // 138
    std::array<uint8_t, 4> SubnetMask{};        // 140  array
    std::array<uint8_t, 4> Gateway{};           // 144  array
    std::array<uint8_t, 4> IPAddress{};         // 148  array
    std::array<uint8_t, 6> MACAddress{};        // 152  array
    uint8_t PumpLowFlow = 0;                    // 158
    uint8_t LCDContrast = 0;                    // 159
    uint8_t BumpHigh = 0;                       // 160
    uint8_t BumpLow = 0;                        // 161
    std::array<uint8_t, 6> BumpDuration{};      // 162  slots 1-6; 255 = empty
    std::array<uint8_t, 6> T63{};               // 168  slots 1-6; 255 = empty
    std::array<uint8_t, 6> GasCode{};           // 174  slots 1-6; 255 = empty
    std::array<uint16_t, 6> CalConcentration{}; // 180  slots 1-6; $FFFF = empty
    uint16_t AudioSpan = 0;                     // 192  dBA above the minimum
    uint16_t VisualSpan = 0;                    // 194
    uint16_t NextRecord = 0;                    // 196
    uint16_t FirstRecord = 0;                   // 198
    uint16_t RecordCount = 0;                   // 200
    uint8_t PumpFlow = 0;                       // 202
    std::array<uint8_t, 7> GasSetupName{};      // 203  array
    uint16_t FirmwareVersion = 0;               // 210  version x 100
    uint32_t SupportedGases = 0;                // 212  bit 1 shl gas code
    uint32_t Options = 0;                       // 216  bit $80000000 shr index
    uint32_t DockSerial = 0;                    // 220

    // Option bit Index (0-31); other indexes read false and write nothing.
    bool OptionBit(int Index) const;
    void SetOptionBit(int Index, bool Value);
    // Supported-gas bit Index (0-31).
    bool GasBit(int Index) const;
    void SetGasBit(int Index, bool Value);

    bool operator==(const TDockConfigRecord&) const = default;
};

using TDockConfigImage = std::array<uint8_t, dockconfig::WireImageSize>;

namespace dockconfig {

// The record held in a whole wire image; nullopt unless Image is 248 bytes.
std::optional<TDockConfigRecord> DecodeConfigImage(std::span<const uint8_t> Image);

// Writes Record into wire bytes 0-223 of Image and leaves bytes 224-247 as
// they are. False (Image untouched) unless Image is 248 bytes.
bool EncodeConfigImage(const TDockConfigRecord& Record, std::span<uint8_t> Image);

// Takes the data of an "REE" answer: 248 or 124 bytes, or 237 on a USB dock.
// Image first takes the current Record (so the bytes a short answer does not
// cover keep what the PC holds), then the answer from its first byte; Record
// is then decoded from Image. Any other length changes nothing and gives false.
bool ApplyConfigReply(TDockConfigRecord& Record, TDockConfigImage& Image,
                      std::span<const uint8_t> Data, bool UsbDock);

// Data of "WEE" (the bytes that follow the command): Record goes into Image,
// then the first 124 bytes of Image when the record's firmware version is
// below 600, else all 248. Record itself is not changed.
QByteArray ConfigWriteData(const TDockConfigRecord& Record, TDockConfigImage& Image);

// Text of a fixed character field: the bytes up to the first zero, or up to
// the field's end when it holds no zero (8-bit characters).
QString FieldText(std::span<const uint8_t> Field);

// The microphone gain for a reference level and the first value of the last
// "PEK" answer: exp(ReferenceDBA / 10 - ln(10 x Peak)) to the nearest
// integer, halves to even. Nullopt unless 100 < Peak < 800 and
// 90 < ReferenceDBA < 130. A gain above 255 does not fit the byte field and
// is clamped to 255.
std::optional<uint8_t> CalibratedMicrophoneGain(int Peak, double ReferenceDBA);

}  // namespace dockconfig
