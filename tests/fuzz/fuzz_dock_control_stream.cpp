// The dock's control input stream (dockcontrol::TDockControlAssembler) with
// the lengths of each dock kind, fed over TCP (stream pieces) or USB (whole
// messages).
//
// Two ways of reading the input:
// - operations: arbitrary pieces or messages between commands that go out and
//   end, expiries and resets;
// - a stream of well-formed frames cut at arbitrary points (TCP): the same
//   stream fed whole, cut where the input says and cut at every point must
//   give the same events and reply.
//
// Checks after every step: the bytes held stay within the bound (none at all
// after a whole message); every event carries exactly its code's data and is
// found in the stream, in order and after the previous one (so no event comes
// twice); a reply answers
// the pending command only, with data of a length its kind allows, from
// bytes that arrived after the command went out; every byte fed is taken,
// dropped or held exactly once; a whole message gives the same whatever came
// before it.

#include "FuzzSupport.h"

#include "links/DockControlAssembler.h"
#include "links/NorvaleDock.h"
#include "links/OtherDock.h"

#include <algorithm>
#include <set>

using dockcontrol::MaxHeldBytes;
using dockcontrol::TAssembled;
using dockcontrol::TControlEvent;
using dockcontrol::TControlReply;
using dockcontrol::TDockControlAssembler;
using dockcontrol::TDockLengths;
using TPiece = dockcontrol::TDockControlAssembler::TPiece;

namespace {

// Family 0: single-gas dock; 1 and 2: the two other kinds.
TDockLengths LengthsOf(int Family, bool Usb)
{
    std::vector<uint8_t> kinds;
    for (uint8_t k = 0; k <= 8; ++k)
        kinds.push_back(k);
    if (Family == 0)
        return {[](char Code, const QByteArray& After) { return TNorvaleDock::NorvaleEventDataLength(Code, After); },
                [Usb](uint8_t Kind, const QByteArray& After) {
                    return TNorvaleDock::NorvaleReplyLengths(Kind, After, Usb);
                },
                kinds};
    const TOtherDockKind& k = Family == 1 ? DVNorvaleKind : HalvornVendal6Kind;
    return {[&k](char Code, const QByteArray& After) { return TOtherDock::EventLength(k, Code, After); },
            [&k](uint8_t Kind, const QByteArray&) { return TOtherDock::ReplyLengths(k, Kind); }, kinds};
}

// Keeps what was fed and checks each step's output against it.
class Checker {
public:
    Checker(const TDockLengths& L, bool Usb) : Lengths(L), Usb(Usb) {}

    TAssembled Feed(TDockControlAssembler& A, const QByteArray& Bytes)
    {
        const bool pending = A.CommandPending();
        const uint64_t number = Number;
        if (Usb) {
            Stream = Bytes;  // each message stands alone
            Cursor = 0;
            CommandAt = 0;
        } else {
            Stream += Bytes;
        }
        Fed += Bytes.size();
        if (Usb)
            NaksBefore += Bytes.count("NAK");

        // A whole message read alone, with the same command pending.
        std::optional<TAssembled> alone;
        if (Usb && A.Held() == 0) {
            TDockControlAssembler fresh(Lengths);
            if (pending)
                fresh.CommandSent(Kind);
            alone = fresh.Feed(Bytes, TPiece::WholeMessage);
        }

        TAssembled out = A.Feed(Bytes, Usb ? TPiece::WholeMessage : TPiece::Stream);
        Check(A, out, pending, number);
        if (Usb)
            FUZZ_CHECK(A.Held() == 0);
        if (alone) {
            FUZZ_CHECK(Events(alone->Events) == Events(out.Events));
            FUZZ_CHECK(Reply(alone->Reply) == Reply(out.Reply));
            FUZZ_CHECK(alone->Strays == out.Strays && alone->DroppedBytes == out.DroppedBytes);
        }
        return out;
    }

    TAssembled Expire(TDockControlAssembler& A)
    {
        const bool pending = A.CommandPending();
        const int held = A.Held();
        const bool waiting = A.HoldingPendingReply();
        TAssembled out = A.Expire();
        Check(A, out, pending, Number);
        if (waiting || held == 0) {
            // The pending command's own reply waits for its time-out.
            FUZZ_CHECK(out.Events.empty() && !out.Reply && out.DroppedBytes == 0 && A.Held() == held);
        } else {
            FUZZ_CHECK(out.DroppedBytes > 0);
        }
        return out;
    }

    void Sent(TDockControlAssembler& A, uint8_t K)
    {
        Number = A.CommandSent(K);
        Kind = K;
        FUZZ_CHECK(A.CommandPending());
        // Nothing before this point is its reply.
        CommandAt = Stream.size();
    }

    void Reset(TDockControlAssembler& A)
    {
        Discarded += A.Held();
        if (!Usb)
            NaksBefore += Stream.count("NAK");
        const bool pending = A.CommandPending();
        A.Reset();
        // Only what is held goes; a pending command stays pending.
        FUZZ_CHECK(A.Held() == 0 && !A.Holding() && !A.HoldingPendingReply());
        FUZZ_CHECK(A.CommandPending() == pending);
        Stream.clear();
        Cursor = 0;
        CommandAt = 0;
        Balance(A);
    }

    static std::vector<std::pair<char, QByteArray>> Events(const std::vector<TControlEvent>& E)
    {
        std::vector<std::pair<char, QByteArray>> out;
        for (const TControlEvent& e : E)
            out.emplace_back(e.Code, e.Data);
        return out;
    }
    static std::optional<std::pair<int, QByteArray>> Reply(const std::optional<TControlReply>& R)
    {
        if (!R)
            return std::nullopt;
        return std::make_pair(int(R->What), R->Data);
    }

private:
    void Check(TDockControlAssembler& A, const TAssembled& Out, bool Pending, uint64_t Command)
    {
        FUZZ_CHECK(A.Held() >= 0 && A.Held() <= MaxHeldBytes);
        FUZZ_CHECK(A.Held() <= Stream.size());
        FUZZ_CHECK(A.Holding() == (A.Held() > 0));
        FUZZ_CHECK(!A.HoldingPendingReply() || (A.Holding() && A.CommandPending()));
        FUZZ_CHECK(Out.Strays >= 0 && Out.DroppedBytes >= 0);

        for (size_t k = 0; k < Out.Events.size(); ++k) {
            const TControlEvent& e = Out.Events[k];
            const std::optional<int> len = Lengths.EventLength(e.Code, e.Data);
            FUZZ_CHECK(len && *len == e.Data.size());
            // Found whole in the stream, after the previous event.
            const QByteArray frame = "EVT" + QByteArray(1, e.Code) + e.Data;
            const qsizetype at = Stream.indexOf(frame, Cursor);
            FUZZ_CHECK(at >= 0);
            Cursor = at + frame.size();
            Taken += frame.size();
        }

        if (Out.Reply) {
            const TControlReply& r = *Out.Reply;
            FUZZ_CHECK(Pending && r.Command == Command && r.Kind == Kind);
            FUZZ_CHECK(!A.CommandPending());
            switch (r.What) {
            case TControlReply::Acknowledged: {
                const dockcontrol::TReplyLengths l = Lengths.ReplyLengths(Kind, r.Data);
                if (l.UpToEvent)
                    FUZZ_CHECK(!r.Data.contains("EVT"));
                else
                    FUZZ_CHECK(!l.Undecided && std::find(l.Lengths.begin(), l.Lengths.end(),
                                                         int(r.Data.size())) != l.Lengths.end());
                FUZZ_CHECK(WholeAt(r.Data, l.UpToEvent));
                Taken += 3 + r.Data.size();
                break;
            }
            case TControlReply::Refused:
                FUZZ_CHECK(r.Data.isEmpty() && Stream.indexOf("NAK", CommandAt) >= 0);
                break;
            case TControlReply::Failed:
                // Only a whole message can end before a reply does.
                FUZZ_CHECK(Usb && r.Data.isEmpty() && Stream.indexOf("ACK", CommandAt) >= 0);
                break;
            }
        } else if (Pending) {
            FUZZ_CHECK(A.CommandPending());
        }
        Dropped += Out.DroppedBytes;
        Balance(A);
    }

    // "ACK" + Data arrived after the command went out, followed by the end of
    // what has arrived or by another frame (an event, for a reply that runs
    // up to one), or (TCP) by the start of one cut off there.
    bool WholeAt(const QByteArray& Data, bool UpToEvent) const
    {
        const QByteArray frame = "ACK" + Data;
        for (qsizetype at = Stream.indexOf(frame, CommandAt); at >= 0; at = Stream.indexOf(frame, at + 1)) {
            const QByteArray next = Stream.mid(at + frame.size(), 3);
            if (next.isEmpty())
                return true;
            for (const char* tag : {"EVT", "ACK", "NAK"}) {
                if (UpToEvent && tag[1] != 'V')
                    continue;
                if (next == tag || (!Usb && next.size() < 3 && QByteArray(tag).startsWith(next)))
                    return true;
            }
        }
        return false;
    }

    // Every byte fed is in an event or a reply, dropped, held, or a "NAK"
    // (three bytes each, not counted as dropped).
    void Balance(TDockControlAssembler& A)
    {
        const qint64 rest = Fed - Taken - Dropped - Discarded - A.Held();
        const qint64 naks = NaksBefore + (Usb ? 0 : Stream.count("NAK"));
        FUZZ_CHECK(rest >= 0 && rest % 3 == 0 && rest / 3 <= naks);
    }

    const TDockLengths& Lengths;
    const bool Usb;
    QByteArray Stream;     // what arrived since the last reset (USB: this message)
    qsizetype Cursor = 0;  // end of the last event found in Stream
    qsizetype CommandAt = 0;
    uint64_t Number = 0;
    uint8_t Kind = 0;
    qint64 Fed = 0, Taken = 0, Dropped = 0, Discarded = 0;
    qint64 NaksBefore = 0;  // "NAK"s fed before the last reset (USB: before this message)
};

// --- operations --------------------------------------------------------------

void RunOperations(FuzzedDataProvider& In, const TDockLengths& Lengths, bool Usb)
{
    TDockControlAssembler a(Lengths);
    Checker check(Lengths, Usb);
    for (int op = 0; op < 64 && In.remaining_bytes() > 0; ++op) {
        switch (In.ConsumeIntegralInRange<int>(0, 8)) {
        case 5: {
            const uint8_t k = In.ConsumeIntegral<uint8_t>();
            check.Sent(a, k < 200 ? k % 10 : k);  // mostly the kinds there are
            break;
        }
        case 6:
            a.CommandEnded();
            FUZZ_CHECK(!a.CommandPending() && !a.HoldingPendingReply());
            break;
        case 7: check.Expire(a); break;
        case 8: check.Reset(a); break;
        default: check.Feed(a, fuzzsupport::Piece(In, 600)); break;
        }
    }
}

// --- one stream, cut in different ways ------------------------------------------

struct TStream {
    QByteArray Bytes;
    std::vector<std::pair<int, int>> Uncut;  // no cut at positions first < p < second
    bool Pending = false;
    uint8_t Kind = 0;
    bool HasReply = false;  // the pending command's reply is in Bytes
};

// Tag letters are taken out of bytes that must hold no frame.
QByteArray NoTags(QByteArray B)
{
    for (char& c : B)
        if (c == 'E' || c == 'A' || c == 'N')
            c = char(c | 0x20);
    return B;
}

// Data of reply kind Kind: the input's bytes, made as long as the kind wants.
// First: the kind's first length (the one a dock of that record sends);
// else one of them chosen by the input.
std::optional<QByteArray> ReplyData(FuzzedDataProvider& In, const TDockLengths& L, uint8_t Kind, bool First,
                                    bool Clean)
{
    QByteArray data = fuzzsupport::Piece(In, 300);
    if (Clean)
        data = NoTags(data);
    dockcontrol::TReplyLengths l = L.ReplyLengths(Kind, data);
    while (l.Undecided && data.size() < 300) {
        data += '\0';
        l = L.ReplyLengths(Kind, data);
    }
    if (l.UpToEvent)
        return data;
    if (l.Undecided || l.Lengths.empty())
        return std::nullopt;
    const int n = First ? l.Lengths.front()
                        : l.Lengths[In.ConsumeIntegralInRange<size_t>(0, l.Lengths.size() - 1)];
    data = data.leftJustified(n, '\0', true);
    const dockcontrol::TReplyLengths again = L.ReplyLengths(Kind, data);
    if (again.Undecided || std::find(again.Lengths.begin(), again.Lengths.end(), n) == again.Lengths.end() ||
        (First && again.Lengths.front() != n))
        return std::nullopt;
    return data;
}

// A stream of whole frames: events of the kind's lengths, at most one reply
// to the command pending from the start (none after it when it is a "NAK"),
// replies of any kind that are strays (their data hold no frame), and bytes
// outside frames that hold no tag letters. A reply is followed by a frame or
// the end (bytes after it could be the rest of a longer reply); a reply that
// runs up to the next event is not cut inside.
TStream MakeStream(FuzzedDataProvider& In, const TDockLengths& L)
{
    static const char Codes[] = "0123456789ABCDE";
    TStream s;
    s.Pending = In.ConsumeBool();
    s.Kind = In.ConsumeIntegralInRange<uint8_t>(0, 9);
    bool replied = false, refused = false, afterReply = false, eventNext = false;
    while (In.remaining_bytes() > 0 && s.Bytes.size() < 1500) {
        const int what = eventNext ? 0 : In.ConsumeIntegralInRange<int>(0, 5);
        eventNext = false;
        if (what <= 1) {
            const int c = In.ConsumeIntegralInRange<int>(0, 15);
            const char code = c < 15 ? Codes[c] : char(In.ConsumeIntegral<uint8_t>());
            QByteArray data;
            std::optional<int> len;
            while (!(len = L.EventLength(code, data)) && data.size() < 4)
                data += char(In.ConsumeIntegral<uint8_t>());
            if (!len)
                continue;
            data += fuzzsupport::Bytes(In.ConsumeBytes<uint8_t>(size_t(std::max(0, *len - int(data.size())))));
            data = data.leftJustified(*len, '\0');
            s.Bytes += "EVT" + QByteArray(1, code) + data;
            afterReply = false;
        } else if (what == 2) {
            if (afterReply)
                continue;
            s.Bytes += NoTags(fuzzsupport::Piece(In, 16));
        } else if (what == 3) {
            if (!s.Pending || replied)
                continue;
            if (In.ConsumeBool()) {
                replied = refused = afterReply = s.HasReply = true;
                s.Bytes += "NAK";
                continue;
            }
            const dockcontrol::TReplyLengths l = L.ReplyLengths(s.Kind, {});
            const auto data = ReplyData(In, L, s.Kind, true, l.UpToEvent);
            if (!data)
                continue;
            replied = afterReply = s.HasReply = true;
            const int at = int(s.Bytes.size());
            s.Bytes += "ACK" + *data;
            if (l.UpToEvent) {
                if (!data->isEmpty())
                    s.Uncut.emplace_back(at + 2, int(s.Bytes.size()));
                eventNext = true;
            }
        } else {
            // A stray: no command pending, or its reply has come.
            if (s.Pending && !replied)
                continue;
            if (In.ConsumeBool()) {
                s.Bytes += "NAK";
                afterReply = true;
                continue;
            }
            if (refused)
                continue;  // an "ACK" in the same piece as the refusal would count
            const uint8_t kind = uint8_t(In.ConsumeIntegralInRange<int>(0, int(L.Kinds.size()) - 1));
            if (L.ReplyLengths(L.Kinds[kind], {}).UpToEvent)
                continue;  // no measure for a stray of that kind
            const auto data = ReplyData(In, L, L.Kinds[kind], false, true);
            if (!data)
                continue;
            s.Bytes += "ACK" + *data;
            afterReply = true;
        }
    }
    return s;
}

struct TRun {
    std::vector<std::pair<char, QByteArray>> Events;
    std::optional<std::pair<int, QByteArray>> Reply;
    int Held = 0;
    bool Pending = false;
};

TRun Feed(const TDockLengths& L, const TStream& S, const std::vector<int>& Cuts)
{
    TDockControlAssembler a(L);
    Checker check(L, false);
    if (S.Pending)
        check.Sent(a, S.Kind);
    TRun run;
    int from = 0;
    auto piece = [&](int To) {
        const TAssembled out = check.Feed(a, S.Bytes.mid(from, To - from));
        for (const auto& e : Checker::Events(out.Events))
            run.Events.push_back(e);
        if (out.Reply) {
            FUZZ_CHECK(!run.Reply);
            run.Reply = Checker::Reply(out.Reply);
        }
        from = To;
    };
    for (int c : Cuts)
        if (c > from && c < S.Bytes.size())
            piece(c);
    piece(int(S.Bytes.size()));
    run.Held = a.Held();
    run.Pending = a.CommandPending();
    return run;
}

void Same(const TRun& A, const TRun& B)
{
    FUZZ_CHECK(A.Events == B.Events);
    FUZZ_CHECK(A.Reply == B.Reply);
    FUZZ_CHECK(A.Held == B.Held);
    FUZZ_CHECK(A.Pending == B.Pending);
}

void RunCutStream(FuzzedDataProvider& In, const TDockLengths& L)
{
    const int cutCount = In.ConsumeIntegralInRange<int>(1, 16);
    std::vector<int> cuts;
    for (int k = 0; k < cutCount; ++k)
        cuts.push_back(In.ConsumeIntegralInRange<int>(1, 1600));
    const TStream s = MakeStream(In, L);
    if (s.Bytes.isEmpty())
        return;
    auto allowed = [&](int P) {
        for (const auto& [first, second] : s.Uncut)
            if (P > first && P < second)
                return false;
        return true;
    };
    std::set<int> chosen;
    for (int c : cuts)
        if (c < s.Bytes.size() && allowed(c))
            chosen.insert(c);
    std::vector<int> every;
    for (int p = 1; p < s.Bytes.size(); ++p)
        if (allowed(p))
            every.push_back(p);

    const TRun whole = Feed(L, s, {});
    Same(whole, Feed(L, s, std::vector<int>(chosen.begin(), chosen.end())));
    Same(whole, Feed(L, s, every));
    // The pending command's reply, when the stream holds one, is read; a
    // stream of whole frames leaves at most a tag letter held.
    FUZZ_CHECK(whole.Reply.has_value() == s.HasReply);
    FUZZ_CHECK(whole.Pending == (s.Pending && !s.HasReply));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const int family = in.ConsumeIntegralInRange<int>(0, 2);
    const bool usb = in.ConsumeBool();
    const bool cutStream = in.ConsumeBool();
    const TDockLengths lengths = LengthsOf(family, usb);
    if (cutStream && !usb)
        RunCutStream(in, lengths);
    else
        RunOperations(in, lengths, usb);
    return 0;
}
