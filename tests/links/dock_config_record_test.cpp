/*
 * Tests of the dock configuration record against its 248-byte wire image. Decoding reads each
 * field from fixed wire bytes: multi-byte numbers are big-endian, and the per-slot arrays and the
 * reserved bytes are stored in reverse slot order. Encoding writes wire bytes 0-223 back and never
 * touches 224-247. ApplyConfigReply copies an accepted reply into a held image and into the
 * record. ConfigWriteData encodes the record into that held image and sends its first 124 or 248
 * bytes, depending on the firmware version, so bytes the record has no field for go back as the
 * dock sent them.
 */
#include "links/DockConfigRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dockconfig;

namespace {

// Byte i is Seed + 7i taken modulo 256, so a field read from the wrong offset gets a different
// value. With Seed 0x11, byte 40 is 17 + 280 = 297, which wraps to 41.
std::vector<uint8_t> PatternImage(uint8_t Seed)
{
    std::vector<uint8_t> image(248);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(Seed + i * 7);
    return image;
}

// Turns an expected image into a QByteArray so it can be compared with what ConfigWriteData
// returns.
QByteArray Bytes(const std::vector<uint8_t>& V)
{
    return QByteArray(reinterpret_cast<const char*>(V.data()), qsizetype(V.size()));
}

// Copies only the characters, not the terminating zero. The zero comes from the zero-filled image
// or from a later byte of it.
void PutText(std::vector<uint8_t>& Wire, int At, const char* Text)
{
    for (int i = 0; Text[i]; ++i)
        Wire[size_t(At + i)] = uint8_t(Text[i]);
}

// A wire image written byte by byte at the wire positions of the fields.
std::vector<uint8_t> FixtureImage()
{
    // Starting from all zeros leaves the unset bytes (6, 8, 9, 20) at zero and ends each text
    // field at a zero.
    std::vector<uint8_t> w(248, 0);
    // Big-endian: 0x0001E240 = 123456.
    w[0] = 0x00; w[1] = 0x01; w[2] = 0xE2; w[3] = 0x40;  // DockSerial 123456
    // Bytes 4-7 read as 0x30800001; byte 6 stays zero.
    w[4] = 0x30; w[5] = 0x80; w[7] = 0x01;               // Options
    w[10] = 0x10; w[11] = 0x05;                          // SupportedGases $1005
    // 0x0258 = 600, the lowest firmware that gets a full 248-byte write.
    w[12] = 0x02; w[13] = 0x58;                          // FirmwareVersion 600
    PutText(w, 14, "ABCDEF");                            // GasSetupName, zero at 20
    w[21] = 45;                                          // PumpFlow
    w[22] = 0x01; w[23] = 0x02;                          // RecordCount 258
    w[24] = 0x00; w[25] = 0x03;                          // FirstRecord
    w[26] = 0x00; w[27] = 0x04;                          // NextRecord
    w[28] = 0x00; w[29] = 0x05;                          // VisualSpan
    w[30] = 0x00; w[31] = 0x06;                          // AudioSpan
    // CalConcentration: slot 6 first on the wire, slot 1 last.
    for (int k = 0; k < 6; ++k) {
        // For k = 0, slot 1 lands at bytes 42-43 and reads 0x0110. For k = 5, slot 6 lands at
        // bytes 32-33 and reads 0x0615.
        w[size_t(42 - 2 * k)] = uint8_t(k + 1);
        w[size_t(43 - 2 * k)] = uint8_t(0x10 + k);
    }
    for (int k = 0; k < 6; ++k) {
        // These arrays are reversed as well: GasCode runs from 49 (slot 1) down to 44 (slot 6),
        // T63 from 55 to 50, and BumpDuration from 61 to 56.
        w[size_t(49 - k)] = uint8_t(k);          // GasCode slot k+1
        w[size_t(55 - k)] = uint8_t(60 + k);     // T63
        w[size_t(61 - k)] = uint8_t(90 + k);     // BumpDuration
    }
    // Overwrites the 5 that the loop put at byte 44, so slot 6 decodes as 255.
    w[44] = 255;                                 // GasCode slot 6 empty
    w[62] = 20;                                  // BumpLow
    w[63] = 80;                                  // BumpHigh
    w[64] = 33;                                  // LCDContrast
    w[65] = 7;                                   // PumpLowFlow
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (int i = 0; i < 6; ++i)
        w[size_t(66 + i)] = mac[i];
    w[72] = 192; w[73] = 168; w[74] = 1; w[75] = 20;     // IPAddress
    w[76] = 192; w[77] = 168; w[78] = 1; w[79] = 1;      // Gateway
    w[80] = 255; w[81] = 255; w[82] = 255; w[83] = 0;    // SubnetMask
    // 0x04D2 = 1234.
    w[84] = 0x04; w[85] = 0xD2;                          // AccessPIN 1234
    w[86] = 30;                                          // DockCalInterval
    PutText(w, 87, "HELLO");                             // DockName
    // EmailAddress takes wire bytes 112-161. The short-reply test below relies on this span
    // crossing byte 123.
    PutText(w, 112, "ops@example.test");                 // EmailAddress
    PutText(w, 162, "Bay 4");                            // EmailExtraText
    w[212] = 127; w[213] = 0; w[214] = 0; w[215] = 1;    // SmtpServer
    w[216] = 0x00; w[217] = 0x41;                        // AudioMinimum 65
    w[218] = 9;                                          // MicrophoneGain
    w[219] = 3;                                          // ProtocolVersion
    w[220] = 15;                                         // DhcpDelay
    // Reversed on decode: the record holds {0xA3, 0xA2, 0xA1}.
    w[221] = 0xA1; w[222] = 0xA2; w[223] = 0xA3;         // Reserved
    // Bytes 224-247 hold 0xC0 to 0xD7, so byte 230 is 0xC6. They tell these bytes apart from
    // anything the encoder writes.
    for (int i = 224; i < 248; ++i)
        w[size_t(i)] = uint8_t(0xC0 + i - 224);          // no place in the record
    return w;
}

}  // namespace

TEST(DockConfigRecord, FieldsComeFromTheirWireBytes)
{
    const auto image = FixtureImage();
    auto decoded = DecodeConfigImage(image);
    ASSERT_TRUE(decoded);
    const TDockConfigRecord& r = *decoded;

    EXPECT_EQ(r.DockSerial, 123456u);
    EXPECT_EQ(r.FirmwareVersion, 600);
    EXPECT_EQ(r.Options, 0x30800001u);
    EXPECT_EQ(r.SupportedGases, 0x1005u);
    EXPECT_EQ(FieldText(r.GasSetupName), "ABCDEF");
    EXPECT_EQ(r.GasSetupName[0], 'A');
    EXPECT_EQ(r.PumpFlow, 45);
    EXPECT_EQ(r.RecordCount, 258);
    EXPECT_EQ(r.FirstRecord, 3);
    EXPECT_EQ(r.NextRecord, 4);
    EXPECT_EQ(r.VisualSpan, 5);
    EXPECT_EQ(r.AudioSpan, 6);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Slot k + 1 is the high byte k + 1 and the low byte 0x10 + k. For k = 0 that gives
        // 0x0110.
        EXPECT_EQ(r.CalConcentration[size_t(k)], ((k + 1) << 8) | (0x10 + k));
        EXPECT_EQ(r.T63[size_t(k)], 60 + k);
        EXPECT_EQ(r.BumpDuration[size_t(k)], 90 + k);
    }
    EXPECT_EQ(r.GasCode, (std::array<uint8_t, 6>{0, 1, 2, 3, 4, 255}));
    EXPECT_EQ(r.BumpLow, 20);
    EXPECT_EQ(r.BumpHigh, 80);
    EXPECT_EQ(r.LCDContrast, 33);
    EXPECT_EQ(r.PumpLowFlow, 7);
    EXPECT_EQ(r.MACAddress, (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(r.IPAddress, (std::array<uint8_t, 4>{192, 168, 1, 20}));
    EXPECT_EQ(r.Gateway, (std::array<uint8_t, 4>{192, 168, 1, 1}));
    EXPECT_EQ(r.SubnetMask, (std::array<uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(r.AccessPIN, 1234);
    EXPECT_EQ(r.DockCalInterval, 30);
    EXPECT_EQ(FieldText(r.DockName), "HELLO");
    EXPECT_EQ(r.DockName[0], 'H');
    EXPECT_EQ(r.DockName[4], 'O');
    EXPECT_EQ(r.DockName[5], 0);
    EXPECT_EQ(FieldText(r.EmailAddress), "ops@example.test");
    EXPECT_EQ(FieldText(r.EmailExtraText), "Bay 4");
    EXPECT_EQ(r.SmtpServer, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(r.AudioMinimum, 65);
    EXPECT_EQ(r.MicrophoneGain, 9);
    EXPECT_EQ(r.ProtocolVersion, 3);
    EXPECT_EQ(r.DhcpDelay, 15);
    EXPECT_EQ(r.Reserved, (std::array<uint8_t, 3>{0xA3, 0xA2, 0xA1}));

    // Option and gas bits named by their indexes.
    EXPECT_TRUE(r.OptionBit(EthernetInstalledIndex));
    // OptionBit counts from the top bit, so 0x30800001 has indexes 2, 3, 8 and 31 set. GasBit
    // counts from the bottom, so 0x1005 has gases 0, 2 and 12 set.
    EXPECT_TRUE(r.OptionBit(UseDHCPIndex));
    EXPECT_FALSE(r.OptionBit(WritePINIndex));
    EXPECT_TRUE(r.OptionBit(Enable_EmailingIndex));
    EXPECT_FALSE(r.OptionBit(Slow9600Index));
    EXPECT_TRUE(r.GasBit(O2_SupportedIndex));
    EXPECT_FALSE(r.GasBit(CO_SupportedIndex));
    EXPECT_TRUE(r.GasBit(H2S_SupportedIndex));
    EXPECT_TRUE(r.GasBit(SO2_High_SupportedIndex));
    EXPECT_FALSE(r.GasBit(CO_Plus_SupportedIndex));
}

// The firmware is raised to at least 600 so that all 248 bytes are sent. All three images already
// carry 600 or more at bytes 12-13 (0x0258, 0x656C and 0x4249), so expected only restates them.
TEST(DockConfigRecord, UnchangedRoundTripSendsTheSame248Bytes)
{
    for (const auto& image : {FixtureImage(), PatternImage(0x11), PatternImage(0xEE)}) {
        TDockConfigRecord record;
        TDockConfigImage held{};
        ASSERT_TRUE(ApplyConfigReply(record, held, image, false));
        record.FirmwareVersion = std::max<uint16_t>(record.FirmwareVersion, 600);
        std::vector<uint8_t> expected = image;
        expected[12] = uint8_t(record.FirmwareVersion >> 8);
        expected[13] = uint8_t(record.FirmwareVersion & 0xFF);

        const TDockConfigRecord before = record;
        const QByteArray sent = ConfigWriteData(record, held);
        EXPECT_EQ(sent, Bytes(expected));  // bytes 224-247 included
        // Calling ConfigWriteData again with the same record and held image gives the same bytes,
        // and the record is left unchanged.
        EXPECT_EQ(record, before);         // the record is left as it was
        EXPECT_EQ(ConfigWriteData(record, held), sent);
    }
}

// rebuilt starts as 0x5A everywhere, so any write to bytes 224-247 would show up.
TEST(DockConfigRecord, EncodeWritesTheFixtureBack)
{
    const auto image = FixtureImage();
    const TDockConfigRecord record = *DecodeConfigImage(image);
    std::vector<uint8_t> rebuilt(248, 0x5A);
    ASSERT_TRUE(EncodeConfigImage(record, rebuilt));
    EXPECT_EQ(std::vector<uint8_t>(rebuilt.begin(), rebuilt.begin() + 224),
              std::vector<uint8_t>(image.begin(), image.begin() + 224));
    for (size_t i = 224; i < 248; ++i)
        EXPECT_EQ(rebuilt[i], 0x5A) << "wire byte " << i << " is not the record's";
}

// PatternImage(0) has 0x545B at bytes 12-13. Forcing firmware 600 gives a 248-byte write. Clearing
// UseDHCP and then setting it leaves the bit on, whatever the pattern held.
TEST(DockConfigRecord, ChangedFieldsGoToTheirWireBytes)
{
    TDockConfigRecord record;
    TDockConfigImage held{};
    ASSERT_TRUE(ApplyConfigReply(record, held, PatternImage(0), false));
    record.FirmwareVersion = 600;
    record.SetOptionBit(UseDHCPIndex, false);
    record.SetOptionBit(UseDHCPIndex, true);
    const char name[] = "NORTH";
    record.DockName.fill(0);
    std::copy(name, name + 5, record.DockName.begin());
    record.BumpDuration = {1, 2, 3, 4, 5, 6};
    record.CalConcentration[0] = 0x1234;
    record.CalConcentration[5] = 0xFFFF;
    record.DockSerial = 0x01020304;

    const QByteArray sent = ConfigWriteData(record, held);
    ASSERT_EQ(sent.size(), 248);
    auto at = [&](int i) { return uint8_t(sent[i]); };
    EXPECT_EQ(at(4) & 0x10, 0x10);  // UseDHCP: bit $10000000, wire byte 4
    EXPECT_EQ(QByteArray(sent.constData() + 87, 6), QByteArray("NORTH\0", 6));
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(at(61 - k), k + 1) << "slot " << k + 1;
    // CalConcentration[0] is slot 1 at bytes 42-43, and [5] is slot 6 at bytes 32-33. Both are
    // big-endian.
    EXPECT_EQ(at(42), 0x12);
    EXPECT_EQ(at(43), 0x34);
    EXPECT_EQ(at(32), 0xFF);
    EXPECT_EQ(at(33), 0xFF);
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(3), 4);
}

// Firmware below 600 sends 124 bytes; 600 and above sends 248.
TEST(DockConfigRecord, WriteLengthFollowsTheFirmwareVersion)
{
    struct Case {
        uint16_t Firmware;
        int Length;
    } cases[] = {{0, 124}, {599, 124}, {600, 248}, {601, 248}, {65535, 248}};
    for (const Case& c : cases) {
        TDockConfigRecord record;
        TDockConfigImage held{};
        ASSERT_TRUE(ApplyConfigReply(record, held, FixtureImage(), false));
        record.FirmwareVersion = c.Firmware;
        const QByteArray sent = ConfigWriteData(record, held);
        EXPECT_EQ(sent.size(), c.Length) << c.Firmware;
        // The bytes sent equal the start of held, so ConfigWriteData writes the encoded record,
        // firmware included, into the held image.
        EXPECT_EQ(sent, QByteArray(reinterpret_cast<const char*>(held.data()), c.Length));
    }
}

// 248 and 124 bytes are accepted over both links, and 237 only over USB. Any other length is
// refused and leaves both the record and the held image unchanged. An accepted reply is copied
// into the start of held.
TEST(DockConfigRecord, ReplyLengthsAccepted)
{
    struct Case {
        int Length;
        bool Usb;
        bool Accepted;
    } cases[] = {
        {248, false, true}, {248, true, true},  {124, false, true}, {124, true, true},
        {237, true, true},  {237, false, false}, {239, false, false}, {239, true, false},
        {0, false, false},  {123, true, false}, {247, true, false}, {249, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Length << (c.Usb ? " usb" : " tcp"));
        TDockConfigRecord record;
        TDockConfigImage held{};
        ASSERT_TRUE(ApplyConfigReply(record, held, FixtureImage(), c.Usb));
        const TDockConfigRecord before = record;
        const TDockConfigImage heldBefore = held;
        const auto reply = PatternImage(0x40);
        const bool accepted = ApplyConfigReply(
            record, held, std::span<const uint8_t>(reply.data(), size_t(c.Length)), c.Usb);
        EXPECT_EQ(accepted, c.Accepted);
        if (!c.Accepted) {
            EXPECT_EQ(record, before);
            EXPECT_EQ(held, heldBefore);
        } else {
            EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + c.Length, held.begin()));
        }
    }
}

// A 124-byte reply replaces wire bytes 0-123 only. Fields that start at 124 or later keep what the
// earlier full reply gave them.
TEST(DockConfigRecord, ShortReplyCoversPcOffsets100To223)
{
    TDockConfigRecord record;
    TDockConfigImage held{};
    ASSERT_TRUE(ApplyConfigReply(record, held, FixtureImage(), false));
    record.EmailExtraText.fill(0);
    record.EmailExtraText[0] = 'Z';  // PC offset 12: not covered by a short reply

    std::vector<uint8_t> reply(124, 0);
    reply[3] = 7;                     // DockSerial 7
    reply[12] = 0x02; reply[13] = 0x57;  // firmware 599
    PutText(reply, 87, "SHORT");      // DockName
    ASSERT_TRUE(ApplyConfigReply(record, held, reply, false));

    EXPECT_EQ(record.DockSerial, 7u);
    EXPECT_EQ(record.FirmwareVersion, 599);
    EXPECT_EQ(FieldText(record.DockName), "SHORT");
    EXPECT_EQ(FieldText(record.EmailExtraText), "Z");            // kept
    // EmailAddress (wire 112-161) straddles the end of a short reply: its first
    // twelve bytes come from the reply, the rest from the earlier one.
    EXPECT_EQ(record.EmailAddress[11], 0);
    EXPECT_EQ(FieldText(std::span<const uint8_t>(record.EmailAddress).subspan(12)), "test");
    EXPECT_EQ(record.SmtpServer, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(held[230], 0xC6);  // bytes beyond the record stay as they were
}

// Decoding needs exactly 248 bytes. Encoding into a buffer of another size fails and leaves that
// buffer as it was.
TEST(DockConfigRecord, DecodeAndEncodeCheckTheImageLength)
{
    std::vector<uint8_t> shorter(247), longer(249);
    EXPECT_FALSE(DecodeConfigImage(shorter));
    EXPECT_FALSE(DecodeConfigImage(longer));
    EXPECT_FALSE(DecodeConfigImage({}));
    TDockConfigRecord record;
    record.DockSerial = 99;
    EXPECT_FALSE(EncodeConfigImage(record, shorter));
    EXPECT_EQ(shorter, std::vector<uint8_t>(247, 0));
}

// Option indexes count from the most significant bit, so index 0 is 0x80000000. Gas indexes count
// from bit 0.
TEST(DockConfigRecord, BitsByIndex)
{
    TDockConfigRecord record;
    const int options[] = {EthernetInstalledIndex, UseDHCPIndex, WritePINIndex, CheckPINIndex,
                           CheckForInstRemovedIndex, UseCal_IntervalIndex, Enable_EmailingIndex,
                           Enable_O2BumpIndex, Slow9600Index};
    for (int index : options) {
        record.Options = 0;
        record.SetOptionBit(index, true);
        EXPECT_EQ(record.Options, 0x80000000u >> index) << index;
        EXPECT_TRUE(record.OptionBit(index));
        record.Options = 0xFFFFFFFFu;
        record.SetOptionBit(index, false);
        EXPECT_EQ(record.Options, ~(0x80000000u >> index)) << index;
        EXPECT_FALSE(record.OptionBit(index));
    }
    for (int gas = 0; gas <= 12; ++gas) {
        record.SupportedGases = 0;
        record.SetGasBit(gas, true);
        EXPECT_EQ(record.SupportedGases, 1u << gas);
        EXPECT_TRUE(record.GasBit(gas));
        record.SetGasBit(gas, false);
        EXPECT_EQ(record.SupportedGases, 0u);
    }
    // Indexes outside 0-31 read as false, and setting them changes nothing.
    record.Options = 0xFFFFFFFFu;
    EXPECT_FALSE(record.OptionBit(32));
    EXPECT_FALSE(record.OptionBit(-1));
    record.SetOptionBit(40, false);
    EXPECT_EQ(record.Options, 0xFFFFFFFFu);
}

// FieldText stops at the first zero or at the end of the array, and reads the bytes as Latin-1.
TEST(DockConfigRecord, TextFieldsEndAtTheirZeroOrTheirEnd)
{
    std::array<uint8_t, 25> name{};
    EXPECT_EQ(FieldText(name), "");
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = uint8_t('A' + i);
    EXPECT_EQ(FieldText(name), "ABCDEFGHIJKLMNOPQRSTUVWXY");  // no zero: all 25
    name[24] = 0;
    EXPECT_EQ(FieldText(name).size(), 24);
    name[3] = 0;
    EXPECT_EQ(FieldText(name), "ABC");
    std::array<uint8_t, 3> latin{0xE9, 'x', 0};
    EXPECT_EQ(FieldText(latin), QString::fromLatin1("\xE9x"));
}

// Per the worked values, the gain is exp(Reference / 10 - ln(10 · Peak)), rounded. For 300 and
// 100.0 that is 22026 / 3000 = 7.34, which gives 7.
TEST(DockConfigRecord, MicrophoneGain)
{
    EXPECT_EQ(CalibratedMicrophoneGain(300, 100.0), std::optional<uint8_t>(7));
    // exp(12 - ln 1200) = 135.6
    EXPECT_EQ(CalibratedMicrophoneGain(120, 120.0), std::optional<uint8_t>(136));
    // Refused here: peaks 100, 800 and 0, and references 90, 130 and NaN. Peaks 101 to 300 and
    // references 100 to 129 pass in these tests.
    struct Refused {
        int Peak;
        double Reference;
    } refused[] = {{100, 100.0}, {800, 100.0}, {300, 90.0}, {300, 130.0}, {0, 100.0},
                   {300, std::nan("")}};
    for (const Refused& r : refused)
        EXPECT_FALSE(CalibratedMicrophoneGain(r.Peak, r.Reference)) << r.Peak << " " << r.Reference;
}

// Each reference 10 · ln(g · 1010) with peak 101 makes the raw gain exactly g. This checks
// rounding and clamping right at 255.
TEST(DockConfigRecord, MicrophoneGainAboveAByteIsClamped)
{
    // exp(12.9 - ln 1010) = 396.3: clamped to the field's largest value, not
    // wrapped to 140.
    EXPECT_EQ(CalibratedMicrophoneGain(101, 129.0), std::optional<uint8_t>(255));
    // exp(12.5 - ln 1500) = 178.9 fits.
    EXPECT_EQ(CalibratedMicrophoneGain(150, 125.0), std::optional<uint8_t>(179));
    // Around the byte's end: 255.4 rounds to 255, 256.6 is clamped to 255.
    EXPECT_EQ(CalibratedMicrophoneGain(101, 10.0 * std::log(255.4 * 1010.0)),
              std::optional<uint8_t>(255));
    EXPECT_EQ(CalibratedMicrophoneGain(101, 10.0 * std::log(256.6 * 1010.0)),
              std::optional<uint8_t>(255));
    EXPECT_EQ(CalibratedMicrophoneGain(101, 10.0 * std::log(254.4 * 1010.0)),
              std::optional<uint8_t>(254));
}
