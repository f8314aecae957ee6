// The simulated dock's configuration image, field by field: literal bytes,
// and the host's decoder reading every field back where the setter put it.

#include "links/DockConfigRecord.h"
#include "sim/SimDockConfig.h"

#include <gtest/gtest.h>

namespace img = sim::dockimage;

namespace {

// Wraps the host's decoder. When decoding fails, the EXPECT marks the test failed but a default
// record is still returned, so the field checks that follow still run and report.
TDockConfigRecord Decode(const QByteArray& Image)
{
    const auto rec = dockconfig::DecodeConfigImage(
        std::span(reinterpret_cast<const uint8_t*>(Image.constData()), size_t(Image.size())));
    EXPECT_TRUE(rec);
    return rec.value_or(TDockConfigRecord{});
}

// Builds a QByteArray from integer literals. Each value is cut to one char, so 0x00 to 0xFF become
// single bytes that can be compared with the image.
QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray out;
    for (int v : Values)
        out += char(v);
    return out;
}

TEST(SimDockConfig, LiteralBytesOfTheFields)
{
    // The image starts all zero, so any option the test does not set reads back false. The setters
    // write big-endian: serial 123456 is 0x0001E240, giving 00 01 E2 40 at offset 0, and firmware
    // 600 is 0x0258 at offset 12.
    QByteArray i(248, '\0');
    img::SetSerial(i, 123456);
    img::SetFirmwareVersion(i, 600);
    img::SetOption(i, img::UseDHCP, true);
    img::SetGasSlot(i, 1, 1, 0x03E8, 20, 30);
    img::SetGasSlot(i, 6, 9, 0x0102, 21, 31);
    img::SetAccessPIN(i, 0x04D2);
    img::SetDockName(i, "Abc");
    EXPECT_EQ(i.left(4), Bytes({0x00, 0x01, 0xE2, 0x40}));
    EXPECT_EQ(i.mid(4, 4), Bytes({0x10, 0x00, 0x00, 0x00}));  // bit $10000000
    EXPECT_EQ(i.mid(12, 2), Bytes({0x02, 0x58}));
    // The 2-byte slot words run downward, slot n sitting at 42 - 2*(n-1): slot 6 is at 42 - 10 =
    // 32. The 1-byte gas codes do the same from 49, so slot 6's code is at 49 - 5 = 44.
    EXPECT_EQ(i.mid(42, 2), Bytes({0x03, 0xE8}));  // slot 1 at the top of each slot array
    EXPECT_EQ(i.mid(32, 2), Bytes({0x01, 0x02}));  // slot 6 at the bottom
    EXPECT_EQ(uint8_t(i[49]), 1);
    EXPECT_EQ(uint8_t(i[44]), 9);
    EXPECT_EQ(i.mid(84, 2), Bytes({0x04, 0xD2}));
    // The name is followed by a zero byte at 90.
    EXPECT_EQ(i.mid(87, 4), QByteArray("Abc\0", 4));
    EXPECT_TRUE(img::OptionSet(i, img::UseDHCP));
    EXPECT_FALSE(img::OptionSet(i, img::CheckPIN));
}

TEST(SimDockConfig, TheHostReadsEveryFieldWhereItWasPut)
{
    // Fields this test does not set come from SessionConfigImage's defaults, so the test also pins
    // those defaults: firmware 610, three gas slots, the PIN, the names and the record words it
    // starts with.
    QByteArray i = img::SessionConfigImage(10042);
    img::SetProtocolVersion(i, 2);
    img::SetOption(i, img::CheckPIN, true);
    img::SetOption(i, img::Enable_O2Bump, true);
    img::SetGasSupported(i, 9, true);
    img::SetRecordWords(i, 3, 5, 8);
    const TDockConfigRecord r = Decode(i);
    EXPECT_EQ(r.DockSerial, 10042u);
    EXPECT_EQ(r.FirmwareVersion, 610);
    EXPECT_EQ(r.ProtocolVersion, 2);
    EXPECT_TRUE(r.OptionBit(dockconfig::EthernetInstalledIndex));
    EXPECT_TRUE(r.OptionBit(dockconfig::CheckPINIndex));
    EXPECT_TRUE(r.OptionBit(dockconfig::Enable_O2BumpIndex));
    EXPECT_FALSE(r.OptionBit(dockconfig::WritePINIndex));
    EXPECT_FALSE(r.OptionBit(dockconfig::UseDHCPIndex));
    // Bits 0 to 2 come from the default slots and bit 9 from SetGasSupported.
    EXPECT_EQ(r.SupportedGases, (1u << 0) | (1u << 1) | (1u << 2) | (1u << 9));
    // Slots 4 to 6 are unused and read as 255 and 0xFFFF.
    EXPECT_EQ(r.GasCode, (std::array<uint8_t, 6>{1, 2, 0, 255, 255, 255}));
    EXPECT_EQ(r.CalConcentration, (std::array<uint16_t, 6>{1000, 250, 209, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(r.BumpDuration[0], 20);
    EXPECT_EQ(r.T63[2], 30);
    EXPECT_EQ(r.BumpHigh, 120);
    EXPECT_EQ(r.BumpLow, 90);
    EXPECT_EQ(r.AudioMinimum, 90);
    EXPECT_EQ(r.AudioSpan, 5);
    EXPECT_EQ(r.AccessPIN, 1234);
    EXPECT_EQ(r.RecordCount, 3);
    EXPECT_EQ(r.FirstRecord, 5);
    EXPECT_EQ(r.NextRecord, 8);
    EXPECT_EQ(dockconfig::FieldText(r.DockName), "Sim Dock");
    EXPECT_EQ(dockconfig::FieldText(r.GasSetupName), "CO/H2S");
    EXPECT_EQ(r.PumpFlow, 75);
    EXPECT_EQ(r.VisualSpan, 80);
    EXPECT_EQ(r.LCDContrast, 30);
    EXPECT_EQ(r.PumpLowFlow, 31);
    EXPECT_EQ(r.DockCalInterval, 30);
    EXPECT_EQ(r.MicrophoneGain, 25);
    // The image's own readers agree with the host decoder on the three record words.
    EXPECT_EQ(img::RecordCount(i), 3);
    EXPECT_EQ(img::FirstRecord(i), 5);
    EXPECT_EQ(img::NextRecord(i), 8);
}

}  // namespace
