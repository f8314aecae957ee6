#include "links/DockControlAssembler.h"

#include <algorithm>

namespace dockcontrol {

namespace {

constexpr int TagSize = 3;
const QByteArray Evt("EVT");
const QByteArray Ack("ACK");
const QByteArray Nak("NAK");

bool IsTag(const QByteArray& Bytes, int Pos)
{
    if (Pos < 0 || Pos + TagSize > Bytes.size())
        return false;
    const QByteArray t = Bytes.mid(Pos, TagSize);
    return t == Evt || t == Ack || t == Nak;
}

// Position of the first "EVT", "ACK" or "NAK" at or after From; -1 when none.
int FindTag(const QByteArray& Bytes, int From)
{
    int p = -1;
    for (const QByteArray* tag : {&Evt, &Ack, &Nak}) {
        const int q = int(Bytes.indexOf(*tag, From));
        if (q >= 0 && (p < 0 || q < p))
            p = q;
    }
    return p;
}

// True when Bytes (shorter than a tag) could be the start of one.
bool IsTagPrefix(const QByteArray& Bytes)
{
    return !Bytes.isEmpty() && Bytes.size() < TagSize &&
           (Evt.startsWith(Bytes) || Ack.startsWith(Bytes) || Nak.startsWith(Bytes));
}

// Length of the end of Bytes that could be the start of a tag cut off there.
int TrailingTagPrefix(const QByteArray& Bytes)
{
    for (int k = TagSize - 1; k >= 1; --k)
        if (Bytes.size() >= k && IsTagPrefix(Bytes.right(k)))
            return k;
    return 0;
}

}  // namespace

TDockControlAssembler::TDockControlAssembler(TDockLengths L) : Lengths(std::move(L)) {}

uint64_t TDockControlAssembler::CommandSent(uint8_t Kind)
{
    Pending = true;
    PendingKind = Kind;
    PendingNumber = ++Commands;
    CommandAt = int(Buf.size());
    return PendingNumber;
}

void TDockControlAssembler::CommandEnded()
{
    Pending = false;
    CommandAt = 0;
}

void TDockControlAssembler::Reset()
{
    Buf.clear();
    Starts.clear();
    CommandAt = 0;
}

bool TDockControlAssembler::HoldingPendingReply() const
{
    if (!Pending || CommandAt != 0 || Buf.isEmpty())
        return false;
    return Buf.startsWith(Ack) || (Buf.size() < TagSize && (Ack.startsWith(Buf) || Nak.startsWith(Buf)));
}

TAssembled TDockControlAssembler::Feed(const QByteArray& Bytes, TPiece Piece)
{
    TAssembled out;
    if (Bytes.isEmpty())
        return out;
    if (!Buf.isEmpty())
        Starts.push_back(int(Buf.size()));
    Buf += Bytes;
    const bool final = Piece == TPiece::WholeMessage;
    Scan(out, final);
    while (Buf.size() > MaxHeldBytes) {
        DropHead(out);
        Scan(out, false);
    }
    return out;
}

TAssembled TDockControlAssembler::Expire()
{
    TAssembled out;
    if (Buf.isEmpty() || HoldingPendingReply())
        return out;
    DropHead(out);
    Scan(out, false);
    return out;
}

void TDockControlAssembler::Trim(int Count, TAssembled& Out, bool Counted)
{
    Count = std::clamp(Count, 0, int(Buf.size()));
    if (Count == 0)
        return;
    Buf.remove(0, Count);
    if (Counted)
        Out.DroppedBytes += Count;
    std::vector<int> kept;
    for (int s : Starts)
        if (s - Count > 0)
            kept.push_back(s - Count);
    Starts.swap(kept);
    CommandAt = std::max(0, CommandAt - Count);
}

int TDockControlAssembler::NextStart(int At) const
{
    int next = -1;
    for (int s : Starts)
        if (s > At && (next < 0 || s < next))
            next = s;
    if (Pending && CommandAt > At && (next < 0 || CommandAt < next))
        next = CommandAt;
    return next;
}

void TDockControlAssembler::DropHead(TAssembled& Out)
{
    const int next = NextStart(0);
    Trim(next < 0 ? int(Buf.size()) : next, Out);
}

bool TDockControlAssembler::CleanEnd(int Pos, bool Final) const
{
    if (Pos == Buf.size() || IsTag(Buf, Pos))
        return true;
    return !Final && Pos < Buf.size() && IsTagPrefix(Buf.mid(Pos));
}

TDockControlAssembler::TFitResult TDockControlAssembler::FitKind(uint8_t Kind, int At, bool Final) const
{
    const QByteArray after = Buf.mid(At + TagSize);
    const TReplyLengths l = Lengths.ReplyLengths(Kind, after);
    if (l.UpToEvent) {
        const int e = int(after.indexOf(Evt));
        int n = e < 0 ? int(after.size()) : e;
        if (e < 0 && !Final) {
            // An "E" or "EV" at the end may be an event cut off there.
            const QByteArray tail = after.right(2);
            if (tail == "EV")
                n -= 2;
            else if (tail.endsWith('E'))
                n -= 1;
        }
        return {TFit::Whole, n};
    }
    if (l.Undecided)
        return {Final ? TFit::None : TFit::NeedMore, 0};
    bool more = false;
    for (int n : l.Lengths) {
        if (n > after.size()) {
            more = true;
            continue;
        }
        if (CleanEnd(At + TagSize + n, Final))
            return {TFit::Whole, n};
    }
    return {more && !Final ? TFit::NeedMore : TFit::None, 0};
}

TDockControlAssembler::TFitResult TDockControlAssembler::FitStray(int At, bool Final) const
{
    const QByteArray after = Buf.mid(At + TagSize);
    std::vector<int> lengths;
    bool undecided = false;
    for (uint8_t kind : Lengths.Kinds) {
        const TReplyLengths l = Lengths.ReplyLengths(kind, after);
        if (l.UpToEvent)
            continue;  // fits anything: no measure for a stray
        undecided = undecided || l.Undecided;
        lengths.insert(lengths.end(), l.Lengths.begin(), l.Lengths.end());
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    bool more = false;
    for (int n : lengths) {
        if (n > after.size()) {
            more = true;
            continue;
        }
        if (CleanEnd(At + TagSize + n, Final))
            return {TFit::Whole, n};
    }
    return {!Final && (more || undecided) ? TFit::NeedMore : TFit::None, 0};
}

void TDockControlAssembler::Scan(TAssembled& Out, bool Final)
{
    // A refusal of the pending command waits for the end of the piece: an
    // "ACK" for it in the same piece counts instead.
    std::optional<TControlReply> refusal;
    for (;;) {
        const int p = FindTag(Buf, 0);
        if (p < 0) {
            Trim(int(Buf.size()) - (Final ? 0 : TrailingTagPrefix(Buf)), Out);
            break;
        }
        Trim(p, Out);  // bytes outside any frame

        if (Buf.startsWith(Evt)) {
            if (Buf.size() <= TagSize) {
                if (Final)
                    Trim(int(Buf.size()), Out);
                break;
            }
            const char code = Buf[TagSize];
            const QByteArray after = Buf.mid(TagSize + 1);
            const std::optional<int> len = Lengths.EventLength(code, after);
            if (!len || *len > after.size()) {
                if (!Final)
                    break;  // the rest comes with the next piece
                // Cut off at the end of the message: nothing to raise; the
                // bytes after its code are looked at as they come.
                Trim(TagSize + 1, Out);
                continue;
            }
            Out.Events.push_back({code, after.left(*len)});
            Trim(TagSize + 1 + *len, Out, false);
            continue;
        }

        const bool ours = Pending && CommandAt == 0;
        if (Buf.startsWith(Nak)) {
            if (ours) {
                if (!refusal)
                    refusal = TControlReply{TControlReply::Refused, PendingNumber, PendingKind, {}};
            } else {
                ++Out.Strays;
            }
            Trim(TagSize, Out, false);
            continue;
        }

        // "ACK"
        if (ours) {
            const TFitResult f = FitKind(PendingKind, 0, Final);
            if (f.Fit == TFit::Whole) {
                Out.Reply = TControlReply{TControlReply::Acknowledged, PendingNumber, PendingKind,
                                          Buf.mid(TagSize, f.Length)};
                refusal.reset();
                Pending = false;
                Trim(TagSize + f.Length, Out, false);
                continue;
            }
            if (f.Fit == TFit::NeedMore)
                break;  // the rest of the reply comes with the next piece
        }
        // Not the pending command's reply (or one that fits its kind in no
        // way): a stray, skipped whole when its length can be told.
        const TFitResult s = FitStray(0, Final);
        if (s.Fit == TFit::Whole) {
            ++Out.Strays;
            Trim(TagSize + s.Length, Out);
            continue;
        }
        if (s.Fit == TFit::NeedMore)
            break;
        if (ours && Final) {
            // A reply of the pending command whose length fits nothing: the
            // command fails and the rest of the message is not read.
            Out.Reply = TControlReply{TControlReply::Failed, PendingNumber, PendingKind, {}};
            refusal.reset();
            Pending = false;
            Trim(int(Buf.size()), Out);
            break;
        }
        // Its length cannot be told: skip it and go on where the next piece
        // (or the pending command's time) began.
        ++Out.Strays;
        DropHead(Out);
    }
    if (refusal && !Out.Reply) {
        Out.Reply = refusal;
        Pending = false;
    }
}

}  // namespace dockcontrol
