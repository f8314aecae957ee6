/*
 * Writes and reads the fields of the simulated dock's configuration image at fixed byte offsets,
 * with numbers stored most significant byte first. Every setter goes through Put, which first
 * grows a short image to ImageSize with zero bytes, so a setter may be handed an empty array. Get
 * instead stops at the array's end. SessionConfigImage starts from a zeroed image, applies the
 * setters, and uses direct Puts for the fields that have no setter.
 */
#include "sim/SimDockConfig.h"

#include <algorithm>

namespace sim::dockimage {

namespace {

// Where the fields lie in the image.
constexpr int SerialAt = 0, OptionsAt = 4, GasesAt = 8, FirmwareAt = 12, SetupNameAt = 14, PumpFlowAt = 21,
              RecordCountAt = 22, FirstRecordAt = 24, NextRecordAt = 26, VisualSpanAt = 28, AudioSpanAt = 30,
              BumpLowAt = 62, BumpHighAt = 63, ContrastAt = 64, LowFlowAt = 65, PinAt = 84, CalIntervalAt = 86,
              NameAt = 87, AudioMinAt = 216, MicGainAt = 218, ProtocolAt = 219;
// Slot k (0-based) of the slot arrays lies at these addresses less k (two
// bytes per slot for the concentrations).
constexpr int ConcentrationSlot1At = 42, GasCodeSlot1At = 49, T63Slot1At = 55, BumpDurationSlot1At = 61;

// Writes the low Width bytes of V, last byte first, shifting V right by 8 after each. For example,
// V = 610 with Width 2 puts 0x02 at At and 0x62 at At + 1.
void Put(QByteArray& Image, int At, uint32_t V, int Width)
{
    if (Image.size() < ImageSize)
        Image.resize(ImageSize, '\0');
    for (int k = Width - 1; k >= 0; --k, V >>= 8)
        Image[At + k] = char(V & 0xFF);
}

// Rebuilds a big-endian value. Bytes past the end of a shorter image are skipped rather than read
// as zero, so a two-byte field cut off after one byte returns that byte alone.
uint32_t Get(const QByteArray& Image, int At, int Width)
{
    uint32_t v = 0;
    for (int k = 0; k < Width && At + k < Image.size(); ++k)
        v = v << 8 | uint8_t(Image[At + k]);
    return v;
}

// Pads with zero bytes after the text. The named setters cut the text to Field - 1 bytes, so the
// last byte of each text field always stays zero.
void PutText(QByteArray& Image, int At, int Field, const QByteArray& Text)
{
    for (int k = 0; k < Field; ++k)
        Put(Image, At + k, k < Text.size() ? uint8_t(Text[k]) : 0, 1);
}

}  // namespace

void SetSerial(QByteArray& Image, uint32_t Serial) { Put(Image, SerialAt, Serial, 4); }
void SetFirmwareVersion(QByteArray& Image, uint16_t Version) { Put(Image, FirmwareAt, Version, 2); }
void SetProtocolVersion(QByteArray& Image, uint8_t Version) { Put(Image, ProtocolAt, Version, 1); }

void SetOption(QByteArray& Image, int Index, bool On)
{
    // Options count from the most significant bit: index 2 (EthernetInstalled) is 0x20000000. The
    // read-modify-write leaves the other option bits as they were.
    const uint32_t bit = 0x80000000u >> Index;
    const uint32_t word = Get(Image, OptionsAt, 4);
    Put(Image, OptionsAt, On ? word | bit : word & ~bit, 4);
}

bool OptionSet(const QByteArray& Image, int Index) { return Get(Image, OptionsAt, 4) & (0x80000000u >> Index); }

void SetGasSupported(QByteArray& Image, int GasCode, bool On)
{
    // Gas codes count from the least significant bit, the opposite of options: codes 0, 1 and 2
    // together give 0x00000007.
    const uint32_t bit = 1u << GasCode;
    const uint32_t word = Get(Image, GasesAt, 4);
    Put(Image, GasesAt, On ? word | bit : word & ~bit, 4);
}

void SetAccessPIN(QByteArray& Image, uint16_t Pin) { Put(Image, PinAt, Pin, 2); }

void SetGasSlot(QByteArray& Image, int Slot, uint8_t GasCode, uint16_t Concentration, uint8_t BumpDuration,
                uint8_t T63)
{
    // A slot outside 1-6 folds onto the nearer end. Slot 1 (k = 0) uses gas code 49, concentration
    // 42-43, T63 55 and bump duration 61. Slot 6 (k = 5) uses 44, 32-33, 50 and 56, so the four
    // arrays fill 32-61 with no gaps.
    const int k = std::clamp(Slot, 1, 6) - 1;
    Put(Image, GasCodeSlot1At - k, GasCode, 1);
    Put(Image, ConcentrationSlot1At - 2 * k, Concentration, 2);
    Put(Image, BumpDurationSlot1At - k, BumpDuration, 1);
    Put(Image, T63Slot1At - k, T63, 1);
}

void SetBumpLimits(QByteArray& Image, uint8_t High, uint8_t Low)
{
    Put(Image, BumpHighAt, High, 1);
    Put(Image, BumpLowAt, Low, 1);
}

void SetAudio(QByteArray& Image, uint16_t Minimum, uint16_t Span)
{
    Put(Image, AudioMinAt, Minimum, 2);
    Put(Image, AudioSpanAt, Span, 2);
}

void SetRecordWords(QByteArray& Image, uint16_t Count, uint16_t First, uint16_t Next)
{
    Put(Image, RecordCountAt, Count, 2);
    Put(Image, FirstRecordAt, First, 2);
    Put(Image, NextRecordAt, Next, 2);
}

uint16_t RecordCount(const QByteArray& Image) { return uint16_t(Get(Image, RecordCountAt, 2)); }
uint16_t FirstRecord(const QByteArray& Image) { return uint16_t(Get(Image, FirstRecordAt, 2)); }
uint16_t NextRecord(const QByteArray& Image) { return uint16_t(Get(Image, NextRecordAt, 2)); }

void SetDockName(QByteArray& Image, const QByteArray& Name) { PutText(Image, NameAt, 25, Name.left(24)); }
void SetGasSetupName(QByteArray& Image, const QByteArray& Name) { PutText(Image, SetupNameAt, 7, Name.left(6)); }

QByteArray SessionConfigImage(uint32_t Serial)
{
    // Starting from all zeros means every field not set below reads as zero.
    QByteArray img(ImageSize, '\0');
    SetSerial(img, Serial);
    SetFirmwareVersion(img, 610);
    SetProtocolVersion(img, 1);
    SetOption(img, EthernetInstalled, true);
    for (int gas : {0, 1, 2})
        SetGasSupported(img, gas, true);
    SetGasSetupName(img, "CO/H2S");
    // Bump duration and T63 are left out here, so they take the declared defaults of 20 and 30.
    SetGasSlot(img, 1, 1, 1000);
    SetGasSlot(img, 2, 2, 250);
    SetGasSlot(img, 3, 0, 209);
    // Slots 4-6 get the empty-slot markers in all four of their fields.
    for (int slot = 4; slot <= 6; ++slot)
        SetGasSlot(img, slot, 255, 0xFFFF, 255, 255);
    SetBumpLimits(img, 120, 90);
    SetAudio(img, 90, 5);
    SetAccessPIN(img, 1234);
    SetRecordWords(img, 0, 0, 0);
    SetDockName(img, "Sim Dock");
    Put(img, PumpFlowAt, 75, 1);
    Put(img, VisualSpanAt, 80, 2);
    Put(img, ContrastAt, 30, 1);
    Put(img, LowFlowAt, 31, 1);
    Put(img, CalIntervalAt, 30, 1);
    Put(img, MicGainAt, 25, 1);
    return img;
}

}  // namespace sim::dockimage
