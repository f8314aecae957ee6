#pragma once
// The simulated dock's configuration memory, field by field: setters over the
// 248-byte image the dock sends after the "ACK" of "REE" (numbers big-endian,
// text fields in reading order, gas slot 1 at the highest address of each
// slot array), and a configuration ready for docking sessions.

#include <QByteArray>

#include <cstdint>

namespace sim::dockimage {

inline constexpr int ImageSize = 248;

// Option bits by index (bit $80000000 shr index of the option word).
enum Option : int {
    EthernetInstalled = 2, UseDHCP = 3, WritePIN = 4, CheckPIN = 5, CheckForInstRemoved = 6,
    UseCal_Interval = 7, Enable_Emailing = 8, Enable_O2Bump = 9, Slow9600 = 10,
};

void SetSerial(QByteArray& Image, uint32_t Serial);
void SetFirmwareVersion(QByteArray& Image, uint16_t VersionTimes100);
void SetProtocolVersion(QByteArray& Image, uint8_t Version);
void SetOption(QByteArray& Image, int Index, bool On);
bool OptionSet(const QByteArray& Image, int Index);
void SetGasSupported(QByteArray& Image, int GasCode, bool On);
void SetAccessPIN(QByteArray& Image, uint16_t Pin);
// Slot 1-6; gas code 255 and concentration 65535 mark an empty slot.
void SetGasSlot(QByteArray& Image, int Slot, uint8_t GasCode, uint16_t Concentration,
                uint8_t BumpDuration = 20, uint8_t T63 = 30);
void SetBumpLimits(QByteArray& Image, uint8_t High, uint8_t Low);
void SetAudio(QByteArray& Image, uint16_t Minimum, uint16_t Span);
void SetRecordWords(QByteArray& Image, uint16_t Count, uint16_t First, uint16_t Next);
uint16_t RecordCount(const QByteArray& Image);
uint16_t FirstRecord(const QByteArray& Image);
uint16_t NextRecord(const QByteArray& Image);
void SetDockName(QByteArray& Image, const QByteArray& Name);      // at most 24 characters
void SetGasSetupName(QByteArray& Image, const QByteArray& Name);  // at most 6 characters

// A dock ready for sessions: the given serial, firmware 6.10, protocol 1, no
// option but the Ethernet one, CO, H2S and O2 supported, gas setup "CO/H2S"
// with 100.0 ppm CO, 25.0 ppm H2S and 20.9 % O2 in slots 1-3, bump limits
// 120/90 %, audio minimum 90 dBA and span 5, access PIN 1234 (the simulated
// instrument's), an empty record memory, the name "Sim Dock".
QByteArray SessionConfigImage(uint32_t Serial = 10001);

}  // namespace sim::dockimage
