// The simulated instrument on its own: literal replies, requests cut from an
// unframed stream, the command table extended, faults.

#include "sim/SimQuilant.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using sim::QuilantFault;
using sim::SimQuilant;
using testing_support::Bytes;

namespace {

// Switches framing off so that a delivery can carry several requests or part of one. Replies are
// captured one write per entry.
struct Unframed {
    SimQuilant inst;
    QList<QByteArray> out;
    Unframed()
    {
        inst.Endpoint().SetFraming(sim::SimInstrumentEndpoint::Framing::None);
        inst.Endpoint().WriteToHost = [this](const QByteArray& b) { out.append(b); };
    }
};

}  // namespace

TEST(SimQuilant, AnswersTheCommandSet)
{
    Unframed w;
    w.inst.SetKind(10, "10.2", 'D');
    w.inst.SecondsSincePowerOn = 0x01020304;
    w.inst.GasReading = 0xFFFE;
    w.inst.AlarmTime = 5;
    w.inst.ClockBytes = Bytes({5, 4, 3, 2, 1, 6, 9});
    for (const QByteArray& r : {QByteArray("ENQ"), QByteArray("WHO"), QByteArray("RSC"), QByteArray("VFL"),
                                QByteArray("FLV"), QByteArray("GGR"), Bytes({'R', 'A', 'C', 2}), Bytes({'R', 'A', 'E', 7}),
                                QByteArray("RTC"), QByteArray("XYZ"), QByteArray("STB")})
        w.inst.ReceiveFromHost(r);
    // RSC sends SecondsSincePowerOn little-endian. GGR sends 'R' and the reading high byte first.
    // RAE with argument 7 gives AlarmTime as four little-endian bytes. RTC returns ClockBytes
    // verbatim. The unknown XYZ gets NAK, and STB answers BYE and puts the instrument in standby.
    EXPECT_EQ(w.out, (QList<QByteArray>{"ACK", "ACK10", Bytes({'A', 'C', 'K', 4, 3, 2, 1}), "ACK10.2", "ACKD",
                                        Bytes({'A', 'C', 'K', 'R', 0xFF, 0xFE}), Bytes({'A', 'C', 'K', 'B', 0x0B, 0xCC}),
                                        Bytes({'A', 'C', 'K', 5, 0, 0, 0}), Bytes({'A', 'C', 'K', 5, 4, 3, 2, 1, 6, 9}), "NAK",
                                        "ACKBYE"}));
    EXPECT_TRUE(w.inst.StandBy());
    // The unit page follows the kind: 10.2 is a GX firmware, kept in hundredths.
    EXPECT_EQ(uint8_t(w.inst.UnitPage[0]), 10);
    // UnitPage[0] holds the kind passed to SetKind, and bytes 2 and 3 hold the firmware word, here
    // 10.2 kept as 1020.
    EXPECT_EQ(uint8_t(w.inst.UnitPage[2]) | uint8_t(w.inst.UnitPage[3]) << 8, 1020);
}

// The unit page's firmware word, little-endian at 2: tenths for the older
// instruments, hundredths for GX instruments (firmware 9.0 and later).
TEST(SimQuilant, TheUnitPageKeepsTheFirmwareWordAsTheInstrumentDoes)
{
    // Reads the little-endian firmware word at UnitPage offsets 2 and 3.
    const auto word = [](const SimQuilant& q) { return uint8_t(q.UnitPage[2]) | uint8_t(q.UnitPage[3]) << 8; };
    EXPECT_EQ(word(SimQuilant()), 950) << "the default instrument, firmware 9.5";
    // Versions below 9.0 are kept in tenths (8.9 becomes 89). From 9.0 on, they are kept in
    // hundredths, so 9.5 and 9.50 both become 950.
    const struct {
        const char* Text;
        int Word;
    } cases[] = {{"6.3", 63}, {"8.9", 89}, {"9.0", 900}, {"9.01", 901}, {"9.5", 950}, {"9.50", 950}, {"10.2", 1020}};
    for (const auto& c : cases) {
        SimQuilant q;
        q.SetKind(9, c.Text);
        EXPECT_EQ(word(q), c.Word) << c.Text;
    }
}

TEST(SimQuilant, GasReadingsFollowTheirScriptThenKeepTheLast)
{
    Unframed w;
    w.inst.GasReading = 7;
    // The script is consumed from the front, one value per GGR. Once it is empty, the last value
    // stays in GasReading and is repeated.
    w.inst.GasReadingScript = {0x0102, 300};
    for (int k = 0; k < 3; ++k)
        w.inst.ReceiveFromHost("GGR");
    // 0x0102 is sent as bytes 1, 2, and 300 (0x012C) as bytes 1, 44.
    EXPECT_EQ(w.out, (QList<QByteArray>{Bytes({'A', 'C', 'K', 'R', 1, 2}), Bytes({'A', 'C', 'K', 'R', 1, 44}),
                                        Bytes({'A', 'C', 'K', 'R', 1, 44})}));
    EXPECT_TRUE(w.inst.GasReadingScript.empty());
    EXPECT_EQ(w.inst.GasReading, 300);
}

TEST(SimQuilant, RequestsAreCutFromAnUnframedStream)
{
    Unframed w;
    const QByteArray page(64, '\x42');
    const QByteArray write = Bytes({'W', 'A', 'E', 2}) + page;
    // A page write in two pieces, then two requests in one piece.
    w.inst.ReceiveFromHost(write.left(64));
    EXPECT_TRUE(w.out.isEmpty());
    // The remaining four page bytes finish the write, and the same delivery is then cut into ENQ
    // and a four-byte RAE. RAE page 2 returns the page just written.
    w.inst.ReceiveFromHost(write.mid(64) + "ENQ" + Bytes({'R', 'A', 'E', 2}));
    EXPECT_EQ(w.out, (QList<QByteArray>{"ACK", "ACK", "ACK" + page}));
    // Page 2 is the sensor page. PageWrites counts the writes per page, and CommandNames lists the
    // commands in the order they were cut.
    EXPECT_EQ(w.inst.SensorPage, page);
    EXPECT_EQ(w.inst.PageWrites(2), 1);
    EXPECT_EQ(w.inst.CommandNames(), (QStringList{"WAE", "ENQ", "RAE"}));
}

TEST(SimQuilant, TheCommandTableCanBeExtended)
{
    Unframed w;
    // A new command with an argument byte, and "WAE" taking a further page
    // byte (8: neither a configuration page nor a loader chunk) while handing the others to the handler it replaces.
    w.inst.SetCommand("CKE", [](const QByteArray& R) { return QByteArray("ACK") + R[3]; },
                      [](const QByteArray&) { return 4; });
    // Keeps the current handler and length function so the replacement can pass along every page
    // byte except 8.
    const SimQuilant::Handler oldWrite = w.inst.Command("WAE");
    const SimQuilant::Length oldLength = w.inst.CommandLength("WAE");
    // The length function receives the pending bytes and returns the size the whole request needs.
    // The stream cannot be cut until the fourth byte shows which size applies.
    w.inst.SetCommand(
        "WAE",
        [oldWrite](const QByteArray& R) -> std::optional<QByteArray> {
            if (R.size() >= 4 && uint8_t(R[3]) == 8)
                return QByteArray("ACK");
            return oldWrite(R);
        },
        [oldLength](const QByteArray& P) {
            if (P.size() >= 4 && uint8_t(P[3]) == 8)
                return 4 + 128;
            return oldLength(P);
        });
    // One delivery holds three requests. CKE takes 4 bytes, WAE 8 takes 132, and WAE 1 falls
    // through to the old length of 68.
    w.inst.ReceiveFromHost(Bytes({'C', 'K', 'E', 7}) + Bytes({'W', 'A', 'E', 8}) + QByteArray(128, 'x') +
                           Bytes({'W', 'A', 'E', 1}) + QByteArray(64, 'u'));
    EXPECT_EQ(w.out, (QList<QByteArray>{Bytes({'A', 'C', 'K', 7}), "ACK", "ACK"}));
    // The WAE 1 write reaches the old handler, and page 1 is the unit page.
    EXPECT_EQ(w.inst.UnitPage, QByteArray(64, 'u'));
}

TEST(SimQuilant, FaultsOnDemand)
{
    Unframed w;
    // Each fault is armed once for one command, given as the last argument.
    w.inst.ArmFault(QuilantFault::Nak, 1, "WAE");
    w.inst.ArmFault(QuilantFault::Silence, 1, "ENQ");
    w.inst.ArmFault(QuilantFault::Garbled, 1, "WHO");
    w.inst.ArmFault(QuilantFault::Truncated, 1, "RAE");
    w.inst.ReceiveFromHost(Bytes({'W', 'A', 'E', 1}) + QByteArray(64, 'n'));  // refused: not written
    w.inst.ReceiveFromHost("ENQ");
    w.inst.ReceiveFromHost("WHO");
    w.inst.ReceiveFromHost(Bytes({'R', 'A', 'E', 1}));
    w.inst.ReceiveFromHost("ENQ");  // faults used up
    ASSERT_EQ(w.out.size(), 4);
    EXPECT_EQ(w.out[0], "NAK");
    // The default WHO answer 9 comes back with its byte inverted: ~0x39 is 0xC6. ENQ's silence is
    // why only four writes are seen.
    EXPECT_EQ(w.out[1], Bytes({'A', 'C', 'K', 0xC6}));  // "9" inverted
    // Truncated cuts the 64-byte page reply to half.
    EXPECT_EQ(w.out[2].size(), 3 + 32);
    EXPECT_EQ(w.out[3], "ACK");
    // The refused write leaves the unit page unchanged.
    EXPECT_NE(w.inst.UnitPage, QByteArray(64, 'n'));
    for (QuilantFault f : {QuilantFault::Nak, QuilantFault::Silence, QuilantFault::Garbled, QuilantFault::Truncated})
        EXPECT_EQ(w.inst.FaultsApplied(f), 1);
}

TEST(SimQuilant, FramedRepliesOnADirectTransport)
{
    SimQuilant inst;  // framed by default
    QList<QByteArray> out;
    inst.Endpoint().WriteToHost = [&](const QByteArray& b) { out.append(b); };
    // Putting the end byte into the page forces an escape in the reply. The escape is checked as
    // 0xE8 0xC7, and the reply still ends with one unescaped 0xE7.
    inst.UnitPage[22] = char(0xE7);
    inst.ReceiveFromHost(Bytes({0xE6, 'R', 'A', 'E', 1, 0xE7}));
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].left(4), Bytes({0xE6, 'A', 'C', 'K'}));
    EXPECT_TRUE(out[0].contains(Bytes({0xE8, 0xC7})));
    EXPECT_EQ(uint8_t(out[0].back()), 0xE7);
}

TEST(SimQuilant, TakesAFirmwareUploadCutFromAnUnframedStream)
{
    Unframed w;
    w.inst.SetKind(9, "6.15", ' ');
    ASSERT_FALSE(w.inst.Firmware().GXMode());
    // Page 0 of an older image: 62 data bytes and their sum, high byte first.
    const QByteArray data(62, '\x01');
    // Page number 0, 0, then 62 data bytes of 1 whose sum, 62, follows high byte first.
    const QByteArray page = Bytes({'W', 'E', 'P', 0, 0}) + data + Bytes({0, 62});
    w.inst.ReceiveFromHost(page.left(30));
    EXPECT_TRUE(w.out.isEmpty());
    w.inst.ReceiveFromHost(page.mid(30) + "PFM");
    // The page is acknowledged once, by its number; "PFM" before the whole
    // image is refused, once.
    EXPECT_EQ(w.out, (QList<QByteArray>{Bytes({'A', 'C', 'K', 0, 0}), "NAK"}));
    // The image holds the data bytes only. Programming has not happened, because PFM was refused.
    EXPECT_EQ(w.inst.Firmware().PagesTaken(), 1);
    EXPECT_EQ(w.inst.Firmware().Image(), data);
    EXPECT_FALSE(w.inst.Firmware().Programmed());
}

TEST(SimQuilant, GXFirmwareTakesLoaderChunksAndStillWritesPages)
{
    Unframed w;
    w.inst.SetKind(9, "9.5", 'S');
    ASSERT_TRUE(w.inst.Firmware().GXMode());
    const QByteArray data(126, '\x02');
    // Page 1, 44 is page 300 (256 + 44). Its 126 bytes of 2 sum to 252. WAE with argument 4
    // carries a 128-byte loader chunk.
    w.inst.ReceiveFromHost(Bytes({'W', 'E', 'P', 1, 44}) + data + Bytes({0, 252}) +
                           Bytes({'W', 'A', 'E', 4}) + QByteArray(128, 'L') +
                           Bytes({'W', 'A', 'E', 1}) + QByteArray(64, 'u'));
    EXPECT_EQ(w.out, (QList<QByteArray>{Bytes({'A', 'C', 'K', 1, 44}), "ACK", "ACK"}));
    // The chunk lands at loader offset 128, with WAE argument 4.
    EXPECT_EQ(w.inst.Firmware().Loader().mid(128), QByteArray(128, 'L'));
    EXPECT_EQ(w.inst.UnitPage, QByteArray(64, 'u'));
    EXPECT_EQ(w.inst.PageWrites(1), 1);
    // A first page numbered 300 counts as out of order.
    EXPECT_EQ(w.inst.Firmware().OutOfOrderPages(), 1);  // page 300 came first
}
