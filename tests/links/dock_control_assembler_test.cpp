// The dock's control input as a stream, as one table: each case feeds pieces
// (TCP) or whole messages (USB) around a command that goes out and ends, and
// lists what comes out, in order. The single-gas dock's lengths are used.

#include "DockWire.h"
#include "links/DockControlAssembler.h"
#include "links/NorvaleDock.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

using dockcontrol::TAssembled;
using dockcontrol::TControlReply;
using dockcontrol::TDockControlAssembler;
using testing_support::Bytes;
using TPiece = dockcontrol::TDockControlAssembler::TPiece;

namespace {

// Builds the length rules from TNorvaleDock's own static length functions. The reply rule captures
// Usb, so one table can check both stream framing and whole-message framing. The kind list gets
// every value from 0 to 8 inclusive, nine entries in all.
dockcontrol::TDockLengths NorvaleLengths(bool Usb)
{
    std::vector<uint8_t> kinds;
    for (uint8_t k = 0; k <= 8; ++k)
        kinds.push_back(k);
    return {[](char Code, const QByteArray& After) { return TNorvaleDock::NorvaleEventDataLength(Code, After); },
            [Usb](uint8_t Kind, const QByteArray& After) { return TNorvaleDock::NorvaleReplyLengths(Kind, After, Usb); },
            kinds};
}

using dock_wire::ConfigImage;

// Cases cut the record with left and mid, so a fresh copy is taken at each use.
QByteArray Record() { return dock_wire::TestRecord(); }

// These two images show the length of a config reply depending on its bytes. With Image, "ACK"
// plus 124 bytes is held as 127 bytes and waits for more. With OldImage, the same 124 bytes
// already make a whole reply.
const QByteArray Image = ConfigImage(610);
const QByteArray OldImage = ConfigImage(599);
// Eight data bytes used as the whole reply to command kind 1. "EventThenShortReplyWaits" shows
// that four bytes are not enough: "ACK1234" stays held as 7 bytes.
const QByteArray Adc = Bytes({1, 2, 3, 4, 5, 6, 7, 8});

// One action on the assembler. Bytes is used only by Piece and Message, and Kind only by Send.
struct Step {
    enum Type { Piece, Message, Send, End, Expire } What;
    QByteArray Bytes;
    uint8_t Kind = 0;
};
// These short builders keep each table row on a line or two.
Step P(const QByteArray& B) { return {Step::Piece, B}; }
Step M(const QByteArray& B) { return {Step::Message, B}; }
Step Send(uint8_t Kind) { return {Step::Send, {}, Kind}; }
const Step End{Step::End, {}};
const Step Expire{Step::Expire, {}};

struct Case {
    const char* Name;
    std::vector<Step> Steps;
    QStringList Expected;  // "event <code> <data hex>", "ack <data hex>", "nak", "failed", "stray"
    // Bytes the assembler still holds after the last step, checked through Held(). For example,
    // "ACK" plus 124 config bytes leaves 3 + 124 = 127.
    int HeldAfter = 0;
    // Passed to the reply-length rule. Message steps are normally paired with it set.
    bool Usb = false;
};

// Lets gtest name a failing case instead of printing its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

// Flattens one result into lines: every event first, then one "stray" per counted stray, then the
// reply. Within one Feed the expected lines follow this order, not the order of the bytes. In
// "ReplyWithNoCommandPending" the event is listed before the stray even though the ACK came first.
void Log(const TAssembled& Out, QStringList& Lines)
{
    for (const auto& e : Out.Events)
        Lines << QStringLiteral("event %1 %2")
                     .arg(QChar::fromLatin1(e.Code))
                     .arg(QString::fromLatin1(e.Data.toHex()));
    for (int k = 0; k < Out.Strays; ++k)
        Lines << "stray";
    if (Out.Reply) {
        switch (Out.Reply->What) {
        case TControlReply::Acknowledged: Lines << "ack " + QString::fromLatin1(Out.Reply->Data.toHex()); break;
        case TControlReply::Refused: Lines << "nak"; break;
        case TControlReply::Failed: Lines << "failed"; break;
        }
    }
}

// Renders bytes as lower-case hex, matching what Log writes.
QString Hex(const QByteArray& B) { return QString::fromLatin1(B.toHex()); }

class AssemblerTable : public ::testing::TestWithParam<Case> {};

TEST_P(AssemblerTable, YieldsWholeFramesOnly)
{
    const Case& c = GetParam();
    // A fresh assembler for each case, so nothing held carries over between rows.
    TDockControlAssembler a(NorvaleLengths(c.Usb));
    QStringList lines;
    // Steps replay in table order. Only Feed and Expire produce output. CommandSent and
    // CommandEnded only change which command a reply is matched to.
    for (const Step& s : c.Steps) {
        switch (s.What) {
        case Step::Piece: Log(a.Feed(s.Bytes, TPiece::Stream), lines); break;
        case Step::Message: Log(a.Feed(s.Bytes, TPiece::WholeMessage), lines); break;
        case Step::Send: a.CommandSent(s.Kind); break;
        case Step::End: a.CommandEnded(); break;
        case Step::Expire: Log(a.Expire(), lines); break;
        }
    }
    EXPECT_EQ(lines, c.Expected);
    // Held is checked after the last step, so a partial frame that must wait shows up as a nonzero
    // count.
    EXPECT_EQ(a.Held(), c.HeldAfter);
}

// Test names come from Case::Name, so each name must be unique and usable as a gtest identifier.
INSTANTIATE_TEST_SUITE_P(
    Stream, AssemblerTable,
    ::testing::Values(
        // --- replies split by TCP -----------------------------------------
        Case{"AckTagSplit", {Send(0), P("A"), P("CK")}, {"ack "}},
        Case{"AckTagSplitBeforeItsData", {Send(1), P("AC"), P("K" + Adc)}, {"ack " + Hex(Adc)}},
        Case{"ConfigSplitAfter124DataBytesOfALongRecord",
             {Send(4), P("ACK" + Image.left(124)), P(Image.mid(124))}, {"ack " + Hex(Image)}},
        Case{"ConfigOf124BytesFromALongRecordWaits", {Send(4), P("ACK" + Image.left(124))}, {}, 127},
        Case{"ConfigOf124BytesFromAShortRecordIsWhole", {Send(4), P("ACK" + OldImage.left(124))},
             {"ack " + Hex(OldImage.left(124))}},
        Case{"ConfigSplitBeforeTheFirmwareIsKnown",
             {Send(4), P("ACK" + Image.left(10)), P(Image.mid(10, 114)), P(Image.mid(124) + "EVT4")},
             {"event 4 ", "ack " + Hex(Image)}},
        Case{"RecordSplitWithEventsAround",
             {Send(5), P("EVT7" + Bytes({3}) + "ACK" + Record().left(10)), P(Record().mid(10) + "EVT2")},
             {"event 7 03", "event 2 ", "ack " + Hex(Record())}},
        Case{"EventThenShortReplyWaits", {Send(1), P("EVT4ACK1234")}, {"event 4 "}, 7},
        Case{"FlashDateUpToACutEvent", {Send(7), P("ACKMar 03 2009EV"), P("T4")},
             {"ack " + Hex("Mar 03 2009"), "event 4 "}},

        // --- events split by TCP --------------------------------------------
        Case{"EventDataSplit", {P("EVT3"), P(Bytes({5}))}, {"event 3 05"}},
        Case{"EventTagSplit", {P("EV"), P("T7" + Bytes({2}))}, {"event 7 02"}},
        Case{"EventCodeSplit", {P("EVT"), P("D1")}, {"event D 31"}},
        Case{"DebugTextSplit", {P("EVT8" + Bytes({5}) + "he"), P("llo")}, {"event 8 0568656c6c6f"}},
        Case{"CutEventNotJoinedWithWhatComesAfterItExpired", {P("EVT3"), Expire, P(Bytes({5}) + "EVT4")},
             {"event 4 "}},
        // Every event of a piece counts, however many piled up unread.
        Case{"ElevenEventsInOnePieceAllCount", {P(QByteArray("EVT0").repeated(10) + "EVT3" + Bytes({1}))},
             {"event 0 ", "event 0 ", "event 0 ", "event 0 ", "event 0 ", "event 0 ", "event 0 ", "event 0 ",
              "event 0 ", "event 0 ", "event 3 01"}},
        Case{"BytesOutsideFramesAreSkipped", {Send(0), P("xyzEVT4qq"), P("A"), P("CK")}, {"event 4 ", "ack "}},
        Case{"NakInsideDebugTextIsText", {Send(0), P("EVT8" + Bytes({3}) + "NAK")}, {"event 8 034e414b"}, 0},

        // --- which command a reply belongs to ---------------------------------
        Case{"LateRecordIsNotTakenForCounts", {Send(5), End, Send(1), P("ACK" + Record()), P("ACK" + Adc)},
             {"stray", "ack " + Hex(Adc)}},
        Case{"LateRecordAndCountsInOnePiece", {Send(5), End, Send(1), P("ACK" + Record() + "ACK" + Adc)},
             {"stray", "ack " + Hex(Adc)}},
        Case{"LateRecordSplitAcrossTheNextCommand",
             {Send(5), P("ACK" + Record().left(10)), End, Send(1), P(Record().mid(10) + "ACK" + Adc)},
             {"stray", "ack " + Hex(Adc)}},
        Case{"LateConfigHoldingFrameBytesIsSkippedWhole",
             {Send(4), End, Send(0), P("ACK" + Image.left(100)), P(Image.mid(100) + "ACK")},
             {"stray", "ack "}},
        Case{"ReplyWithNoCommandPending", {P("ACK" + Record() + "EVT1")}, {"event 1 ", "stray"}},
        Case{"ReplyBeforeTheCommandWentOut", {P("AC"), Send(0), P("K")}, {"stray"}},
        Case{"NakThenAckInOnePiece", {Send(1), P("NAKACK" + Adc)}, {"ack " + Hex(Adc)}},
        Case{"Nak", {Send(5), P("EVT4NAK")}, {"event 4 ", "nak"}},
        Case{"SecondReplyIsAStray", {Send(0), P("ACKACK")}, {"stray", "ack "}},
        Case{"MalformedReplyGivesWayAtTheNextCommand",
             {Send(4), P("ACK" + Image.left(200)), End, Send(1), P("ACK" + Adc), Expire},
             {"ack " + Hex(Adc)}},
        Case{"MalformedReplyOvertakenByAWholeOne",
             {Send(4), P("ACK" + Image.left(200)), End, Send(4), P("ACK" + Image)}, {"stray", "ack " + Hex(Image)}},
        Case{"PendingReplyOutlivesExpire", {Send(5), P("ACK" + Record().left(10)), Expire, P(Record().mid(10))},
             {"ack " + Hex(Record())}},

        // --- whole messages (USB) ---------------------------------------------
        Case{"UsbShortRecordFails", {Send(5), M("ACK" + Record().left(10))}, {"failed"}, 0, true},
        Case{"UsbCutEventDropped", {M("EVT4EVT9" + Bytes({0xFF})), M(Bytes({0x38}))}, {"event 4 "}, 0, true},
        Case{"UsbConfigOf237Bytes", {Send(4), M("ACK" + Image.left(237))}, {"ack " + Hex(Image.left(237))}, 0,
             true},
        Case{"UsbConfigOf124BytesFromALongRecordFails", {Send(4), M("ACK" + Image.left(124))}, {"failed"}, 0,
             true},
        Case{"UsbLateRecordIsAStray", {Send(1), M("ACK" + Record()), M("ACK" + Adc)}, {"stray", "ack " + Hex(Adc)},
             0, true},
        Case{"TcpConfigOf237BytesWaits", {Send(4), P("ACK" + Image.left(237))}, {}, 240}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.Name); });

TEST(DockControlAssembler, HeldPendingReplyIsMarked)
{
    TDockControlAssembler a(NorvaleLengths(false));
    // Kind 5 expects a record. "ACK" plus three record bytes is too short for one, so it stays
    // held as the pending reply.
    a.CommandSent(5);
    a.Feed("ACK" + Record().left(3), TPiece::Stream);
    EXPECT_TRUE(a.HoldingPendingReply());
    a.CommandEnded();
    EXPECT_FALSE(a.HoldingPendingReply());  // now a stray, which Expire may drop
    EXPECT_TRUE(a.Holding());
    a.Expire();
    EXPECT_FALSE(a.Holding());
}

TEST(DockControlAssembler, HeldBytesAreBounded)
{
    // A dock kind whose event "X" carries more data than may be held.
    dockcontrol::TDockLengths lengths = NorvaleLengths(false);
    // Only the event rule is replaced. Every other code, and every reply rule, still comes from
    // the single-gas dock.
    lengths.EventLength = [](char Code, const QByteArray& After) -> std::optional<int> {
        return Code == 'X' ? 5000 : TNorvaleDock::NorvaleEventDataLength(Code, After);
    };
    TDockControlAssembler a(lengths);
    QStringList lines;
    // "EVTX" plus 1000 bytes: 4 + 1000 = 1004 bytes are held while waiting for the 5000 data bytes
    // of X.
    Log(a.Feed("EVTX" + QByteArray(1000, 'x'), TPiece::Stream), lines);
    EXPECT_EQ(a.Held(), 1004);
    Log(a.Feed(QByteArray(1000, 'x'), TPiece::Stream), lines);
    // Over the bound the held frame is dropped and reading goes on at the
    // next piece, whose events come through.
    Log(a.Feed(QByteArray(100, 'x') + "EVT5", TPiece::Stream), lines);
    // After the bound is crossed, the held frame is gone. The 100 'x' bytes lie outside any frame
    // and are skipped.
    EXPECT_LE(a.Held(), dockcontrol::MaxHeldBytes);
    // Nothing from the oversized X event comes out. Only the event in the last piece does.
    EXPECT_EQ(lines, QStringList{"event 5 "});
}

}  // namespace
