#pragma once
// The dock's control input as a stream: bytes in, whole event frames and the
// pending command's whole reply out. Pure: no I/O, no timers, no events; the
// dock component feeds it what it receives and raises what it yields.
//
// What the dock sends on its control channel is a sequence of frames: event
// frames ("EVT" + code + data of a length fixed by the code) and replies
// ("ACK" + data of a length fixed by the command's reply kind, or "NAK").
// Bytes outside a frame are skipped up to the next "EVT", "ACK" or "NAK".
//
// Two ways of feeding:
// - a stream piece (TCP): the socket cuts the stream anywhere, so a frame cut
//   off at the end of a piece is held and joined with the next piece;
// - a whole message (USB): each delivery is complete; what is cut off at its
//   end is dropped (a reply of the pending command that is cut off fails it).
//
// A reply is the pending command's reply only when
// - its "ACK" or "NAK" arrived after the command went out (CommandSent), and
// - its data length fits the command's reply kind: exactly one of the kind's
//   lengths, followed by the end of what has arrived or by another frame.
// Any other reply (one that came after its command timed out, or one that
// fits no command) is a stray: it is measured against every reply kind of the
// dock and skipped whole, and its data are never taken for anything else.
// A configuration reply of the short length is only whole from a dock whose
// record is short (its firmware version, inside the first bytes, tells); a
// stream piece that ends inside a reply is never taken as the whole reply.
//
// Bounds: the bytes held never exceed MaxHeldBytes (the oldest unfinished
// frame is dropped first), and the component calls Expire() once held bytes
// have waited for their continuation long enough; then whatever waits
// (except the pending command's own reply, which its command time-out
// bounds) is dropped and reading goes on at the next piece.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace dockcontrol {

// Bytes held while a frame waits for its continuation, at most.
inline constexpr int MaxHeldBytes = 2048;

// Data lengths that a reply of one kind may carry, given the bytes that
// follow "ACK" so far.
struct TReplyLengths {
    std::vector<int> Lengths;  // the kind's data lengths, tried in this order
    bool UpToEvent = false;    // the data run to the next "EVT" or the end of what arrived
    bool Undecided = false;    // too few bytes yet to tell which lengths apply
};

// The lengths of one dock kind.
struct TDockLengths {
    // Data length of an event given the bytes after its code; nullopt while
    // the bytes present cannot tell (a length byte is missing).
    std::function<std::optional<int>(char Code, const QByteArray& After)> EventLength;
    // The data lengths of reply kind Kind.
    std::function<TReplyLengths(uint8_t Kind, const QByteArray& After)> ReplyLengths;
    // Every reply kind of the dock: a stray reply is measured against them.
    std::vector<uint8_t> Kinds;
};

struct TControlEvent {
    char Code = 0;
    QByteArray Data;     // exactly the event's data
};

struct TControlReply {
    enum Outcome { Acknowledged, Refused, Failed } What = Acknowledged;
    uint64_t Command = 0;  // the command it answers (CommandSent's number)
    uint8_t Kind = 0;      // that command's reply kind
    QByteArray Data;       // the reply's data (Acknowledged only)
};

struct TAssembled {
    std::vector<TControlEvent> Events;  // whole events, in wire order
    // The pending command's reply, at most one per piece. A "NAK" and an
    // "ACK" for it in the same piece: the "ACK" counts.
    std::optional<TControlReply> Reply;
    int Strays = 0;        // replies skipped as belonging to no pending command
    int DroppedBytes = 0;  // bytes skipped outside frames, cut off, expired or over the bound
};

class TDockControlAssembler {
public:
    enum class TPiece { Stream, WholeMessage };

    explicit TDockControlAssembler(TDockLengths Lengths);

    // A command of reply kind Kind goes out now; its number is returned.
    // Nothing that arrived before this call is its reply.
    uint64_t CommandSent(uint8_t Kind);
    // The pending command has ended (answered, refused, timed out or
    // failed): whatever still arrives for it is a stray.
    void CommandEnded();
    bool CommandPending() const { return Pending; }

    TAssembled Feed(const QByteArray& Bytes, TPiece Piece);
    // Held bytes have waited long enough for their continuation (see above).
    TAssembled Expire();
    // Drops everything held (the transport was closed or replaced).
    void Reset();

    int Held() const { return int(Buf.size()); }
    bool Holding() const { return !Buf.isEmpty(); }
    // True when what is held is the start of the pending command's reply,
    // which waits for its command's time-out rather than for Expire.
    bool HoldingPendingReply() const;

private:
    enum class TFit { Whole, NeedMore, None };
    struct TFitResult {
        TFit Fit = TFit::None;
        int Length = 0;
    };

    // Walks the held bytes from their start, taking every whole frame.
    // Final: nothing more follows (a whole message, or forced by Expire).
    void Scan(TAssembled& Out, bool Final);
    TFitResult FitKind(uint8_t Kind, int At, bool Final) const;
    TFitResult FitStray(int At, bool Final) const;
    // A frame may end at Pos: the end of what arrived, another frame, or
    // (when more may follow) the start of one cut off at the end.
    bool CleanEnd(int Pos, bool Final) const;
    // Drops the first Count held bytes.
    void Trim(int Count, TAssembled& Out, bool Counted = true);
    // The next held position after At where a piece began or the pending
    // command went out; -1 when there is none.
    int NextStart(int At) const;
    // Drops the unfinished frame at the head and goes on at the next piece.
    void DropHead(TAssembled& Out);

    TDockLengths Lengths;
    QByteArray Buf;              // bytes not yet taken, from the first unfinished frame
    std::vector<int> Starts;     // offsets in Buf where a later piece began
    bool Pending = false;
    uint8_t PendingKind = 0;
    uint64_t PendingNumber = 0;
    int CommandAt = 0;           // offset in Buf from which bytes arrived after the command went out
    uint64_t Commands = 0;
};

}  // namespace dockcontrol
