// The instrument link's framing on the direct transports: the streaming
// frame assembler fed in pieces, unframing, frame building, the infrared
// pieces and the index digit of the indexed kinds.
// Checks: how the bytes are cut into pieces never changes the frames or the
// counts; every frame starts and ends where it should and respects the
// limit; a built frame unframes to its message; escaping leaves no special
// byte; infrared pieces join to the frame.

#include "FuzzSupport.h"

#include "links/PelkoFraming.h"

namespace {

// Collects the frames and counters of a run of feeds, so that a run fed piece by piece and a run
// fed the whole stream can be compared as totals; Add appends frames in arrival order, so the
// order of frames counts in that comparison.
struct TTotals {
    std::vector<QByteArray> Frames;
    int Overflows = 0;
    int Interrupted = 0;
};

void Add(TTotals& T, const pelko::TFrameAssembler::TResult& R)
{
    T.Frames.insert(T.Frames.end(), R.Frames.begin(), R.Frames.end());
    T.Overflows += R.Overflows;
    T.Interrupted += R.Interrupted;
}

// A frame from the assembler is at least the two marker bytes and at most Limit bytes long, begins
// with FrameStart, ends with FrameEnd, and holds neither marker anywhere between them.
void CheckFrame(const QByteArray& Frame, int Limit)
{
    FUZZ_CHECK(Frame.size() >= 2 && Frame.size() <= Limit);
    FUZZ_CHECK(uint8_t(Frame.front()) == pelko::FrameStart);
    FUZZ_CHECK(uint8_t(Frame.back()) == pelko::FrameEnd);
    for (qsizetype k = 1; k + 1 < Frame.size(); ++k) {
        FUZZ_CHECK(uint8_t(Frame[k]) != pelko::FrameStart);
        FUZZ_CHECK(uint8_t(Frame[k]) != pelko::FrameEnd);
    }
}

// Kinds that are not framed leave the message as it is. For framed kinds, Unframe must give back
// the message, and an assembler whose limit is exactly the frame's size must take the frame in one
// feed with no overflow, no interruption and nothing left pending.
void CheckRoundTrip(TPelkoType Kind, const QByteArray& Msg)
{
    const QByteArray frame = pelko::BuildFrame(Kind, Msg);
    if (!pelko::IsFramedKind(Kind)) {
        FUZZ_CHECK(frame == Msg);
        return;
    }
    const pelko::TUnframed back = pelko::Unframe(Kind, frame);
    FUZZ_CHECK(back.Status == pelko::TUnframeStatus::Ok);
    FUZZ_CHECK(back.Message == Msg);

    // The assembler takes a built frame whole, in any pieces.
    pelko::TFrameAssembler assembler(frame.size());
    const auto got = assembler.Feed(frame);
    FUZZ_CHECK(got.Frames.size() == 1 && got.Frames[0] == frame);
    FUZZ_CHECK(got.Overflows == 0 && got.Interrupted == 0 && assembler.Pending() == 0);

    // With whole false every infrared piece starts with a zero byte and carries at most
    // IrdaPieceSize frame bytes after it; with whole true only tpQuilant keeps the leading zero.
    // Either way, dropping the leads and joining the pieces gives back the frame.
    for (bool whole : {false, true}) {
        const std::vector<QByteArray> pieces = pelko::IrdaPieces(Kind, frame, whole);
        QByteArray joined;
        for (const QByteArray& p : pieces) {
            const bool lead = !whole || Kind == tpQuilant;
            if (lead) {
                FUZZ_CHECK(!p.isEmpty() && p[0] == '\0');
                joined += p.mid(1);
            } else {
                joined += p;
            }
            if (!whole)
                FUZZ_CHECK(p.size() <= 1 + pelko::IrdaPieceSize);
        }
        FUZZ_CHECK(joined == frame);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    // Kinds 0 to 8 are tried, and limits run up to twice MaxFramedReceive, so limits both shorter
    // and longer than a real frame occur.
    const TPelkoType kind = TPelkoType(in.ConsumeIntegralInRange<int>(0, 8));
    const int limit = in.ConsumeIntegralInRange<int>(1, 2 * pelko::MaxFramedReceive);
    const char index = char(in.ConsumeIntegral<uint8_t>());
    std::vector<QByteArray> pieces;
    // At most 256 pieces of up to 600 bytes each; stream is their concatenation, in order.
    while (in.remaining_bytes() > 0 && pieces.size() < 256)
        pieces.push_back(fuzzsupport::Piece(in, 600));

    QByteArray stream;
    for (const QByteArray& p : pieces)
        stream += p;

    // Pieces against the whole stream at once.
    pelko::TFrameAssembler pieced(limit), whole(limit);
    // Both assemblers use the same limit. Equal frames, counts and pending bytes show that the
    // state an assembler keeps between feeds makes the cut points irrelevant.
    TTotals a, b;
    for (const QByteArray& p : pieces) {
        Add(a, pieced.Feed(p));
        FUZZ_CHECK(pieced.Pending() <= limit);
    }
    Add(b, whole.Feed(stream));
    FUZZ_CHECK(a.Frames == b.Frames);
    FUZZ_CHECK(a.Overflows == b.Overflows && a.Interrupted == b.Interrupted);
    FUZZ_CHECK(pieced.Pending() == whole.Pending());
    qsizetype framed = 0;
    for (const QByteArray& f : a.Frames) {
        CheckFrame(f, limit);
        framed += f.size();
        const pelko::TUnframed u = pelko::Unframe(kind, f);
        if (u.Status == pelko::TUnframeStatus::Ok) {
            // Unframe drops at least the two markers, so its message is at most two bytes shorter
            // than the frame.
            FUZZ_CHECK(u.Message.size() <= f.size() - 2);
            CheckRoundTrip(kind, u.Message);
        }
    }
    // Each input byte lands in at most one frame or in the pending bytes, so together they never
    // exceed the stream.
    FUZZ_CHECK(framed + pieced.Pending() <= stream.size());
    pieced.Reset();
    FUZZ_CHECK(pieced.Pending() == 0);

    for (const QByteArray& p : pieces) {
        const pelko::TUnframed u = pelko::Unframe(kind, p);
        if (u.Status != pelko::TUnframeStatus::Ok)
            FUZZ_CHECK(u.Message.isEmpty());
        // Each raw piece, cut to its first 200 bytes, is also tried as a message to build and
        // unframe.
        CheckRoundTrip(kind, p.left(200));
        const QByteArray escaped = pelko::Escape(fuzzsupport::Span(p));
        FUZZ_CHECK(!escaped.contains(char(pelko::FrameStart)) && !escaped.contains(char(pelko::FrameEnd)));

        const auto stamped = pelko::StampMessageIndex(p, index);
        // Stamping needs a piece that reaches past IndexDigitOffset; it writes the index there,
        // keeps the length, and the stamped reply then counts as Deliver.
        FUZZ_CHECK(stamped.has_value() == (p.size() > pelko::IndexDigitOffset));
        if (stamped) {
            FUZZ_CHECK(stamped->size() == p.size() && stamped->at(pelko::IndexDigitOffset) == index);
            FUZZ_CHECK(pelko::CheckIndexedReply(*stamped, index) == pelko::TIndexedReply::Deliver);
        }
        const pelko::TIndexedReply r = pelko::CheckIndexedReply(p, index);
        if (r == pelko::TIndexedReply::Deliver)
            FUZZ_CHECK(p.size() > pelko::IndexDigitOffset && p[pelko::IndexDigitOffset] == index);
        if (r == pelko::TIndexedReply::Nak)
            FUZZ_CHECK(p.startsWith("NAK"));
    }

    const char next = pelko::NextMessageIndex(index);
    FUZZ_CHECK(next >= '0' && next <= '9');
    // The timeout input is the index byte times 1000, negated for odd bytes: index 3 gives -3000,
    // index 4 gives 4000. Only input 0, from index 0, yields no timeout, and no input yields a
    // negative one.
    const auto timeout = pelko::ResponseTimeoutMs(int(uint8_t(index)) * (index & 1 ? -1000 : 1000));
    FUZZ_CHECK(timeout.has_value() == (index != 0));
    if (timeout)
        FUZZ_CHECK(*timeout >= 0);
    return 0;
}
