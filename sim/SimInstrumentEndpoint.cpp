/*
 * Turns the host's bytes into requests and answers them. ReceiveFromHost strips the lead byte,
 * then either cuts unframed input with MessageLength or feeds TakeFramedBytes, which unescapes
 * frames and checks sums. HandleRequest logs each request, emits RequestReceived and picks a reply
 * from the rules, then Responder, then the unmatched reply, before the drop and delay faults
 * apply. Replies go through Encode, SendMessage (which may split them) and Write, which adds the
 * lead byte and counts the write.
 */
#include "sim/SimInstrumentEndpoint.h"

#include <QTimer>

namespace sim {
namespace {

constexpr char Start = '\xE6';
constexpr char End = '\xE7';
constexpr char Esc = '\xE8';
// Longest frame body the endpoint collects; longer input is dropped.
constexpr int MaxBody = 4096;

}  // namespace

SimInstrumentEndpoint::SimInstrumentEndpoint(QObject* Parent) : QObject(Parent) {}

void SimInstrumentEndpoint::AddReply(const QByteArray& RequestPrefix, const QByteArray& Reply, int Times)
{
    Rules.push_back({RequestPrefix, Reply, Times});
}

void SimInstrumentEndpoint::ClearReplies()
{
    Rules.clear();
    Unmatched.clear();
}

void SimInstrumentEndpoint::SetSplitReplies(int Pieces, int GapMs)
{
    // Clamped so that SendMessage never divides by zero and no timer gets a negative gap.
    SplitPieces = Pieces < 1 ? 1 : Pieces;
    SplitGapMs = GapMs < 0 ? 0 : GapMs;
}

void SimInstrumentEndpoint::ReceiveFromHost(const QByteArray& Bytes)
{
    DeliveryLog.append(Bytes);
    QByteArray data = Bytes;
    // Only the first byte of each delivery is removed, so the transport must put a lead byte in
    // front of every delivery, not just the first.
    if (LeadByte)
        data.remove(0, 1);
    if (Frames == Framing::None) {
        if (!MessageLength) {
            if (!data.isEmpty())
                HandleRequest(data);
            return;
        }
        UnframedPending += data;
        while (!UnframedPending.isEmpty()) {
            int n = MessageLength(UnframedPending);
            // Example: MessageLength says 10 while only 6 bytes wait, so n becomes 0 and the loop
            // waits for the next delivery.
            if (n > UnframedPending.size())
                n = 0;  // the rest is still on its way
            if (n == 0) {
                // A length that never fits would otherwise keep every byte; once more than MaxBody
                // bytes are pending, all of them are thrown away.
                if (UnframedPending.size() > MaxBody)  // never completes: drop it
                    UnframedPending.clear();
                break;
            }
            // A value of -1, or any other negative, takes all pending bytes as one request.
            if (n < 0)
                n = int(UnframedPending.size());
            const QByteArray msg = UnframedPending.left(n);
            UnframedPending.remove(0, n);
            HandleRequest(msg);
        }
        return;
    }
    TakeFramedBytes(data);
}

void SimInstrumentEndpoint::TakeFramedBytes(const QByteArray& Bytes)
{
    for (char c : Bytes) {
        if (c == Start) {
            // A start byte always opens a fresh frame and discards any body collected so far.
            if (InFrame)
                ++BadFrameCount;  // a frame cut off by a new one
            InFrame = true;
            Escaped = false;
            Body.clear();
            continue;
        }
        if (!InFrame)
            continue;
        if (c == End) {
            InFrame = false;
            // An escape byte right before the end byte leaves the last byte unfinished, so the
            // frame counts as bad.
            if (Escaped) {
                ++BadFrameCount;
                continue;
            }
            QByteArray msg = Body;
            if (Frames == Framing::FramedWithSum) {
                if (msg.size() < 2) {
                    ++BadFrameCount;
                    continue;
                }
                unsigned sum = 0;
                // The sum covers the body minus its last two bytes, which carry it big-endian
                // modulo 0x10000; for the body 41 42 00 83 the sum is 0x83 and matches.
                for (qsizetype i = 0; i < msg.size() - 2; ++i)
                    sum += static_cast<uint8_t>(msg[i]);
                const unsigned carried = static_cast<uint8_t>(msg[msg.size() - 2]) << 8
                                       | static_cast<uint8_t>(msg[msg.size() - 1]);
                if ((sum & 0xFFFF) != carried) {
                    ++BadFrameCount;
                    continue;
                }
                msg.chop(2);
            }
            HandleRequest(msg);
            continue;
        }
        if (Escaped) {
            Body.append(static_cast<char>(c ^ 0x20));
            Escaped = false;
        } else if (c == Esc) {
            Escaped = true;
        } else {
            Body.append(c);
        }
        // An overlong frame is abandoned; the bytes that follow are ignored until the next start
        // byte.
        if (Body.size() > MaxBody) {
            ++BadFrameCount;
            InFrame = false;
            Body.clear();
        }
    }
}

QList<QByteArray> SimInstrumentEndpoint::RequestsStarting(const QByteArray& Prefix) const
{
    QList<QByteArray> out;
    for (const QByteArray& r : RequestLog)
        if (r.startsWith(Prefix))
            out << r;
    return out;
}

void SimInstrumentEndpoint::HandleRequest(const QByteArray& Msg)
{
    RequestLog.append(Msg);
    emit RequestReceived(Msg);
    QByteArray reply;
    bool found = false;
    for (auto it = Rules.begin(); it != Rules.end(); ++it) {
        if (!Msg.startsWith(it->Prefix))
            continue;
        reply = it->Reply;
        found = true;
        // Times -1 or 0 never counts down. A rule with 1 answers once and is erased, and the loop
        // breaks straight after, so the erased iterator is never used again.
        if (it->Times > 0 && --it->Times == 0)
            Rules.erase(it);
        break;
    }
    if (!found && Responder) {
        // A Responder that returns nullopt ends handling: the unmatched reply is not tried and no
        // drop is counted.
        if (std::optional<QByteArray> answer = Responder(Msg))
            reply = *answer;
        else
            return;
        found = true;
    }
    if (!found) {
        if (Unmatched.isEmpty())
            return;
        reply = Unmatched;
    }
    // Drops apply only after a reply was chosen, so requests that get no answer anyway do not use
    // up the drop count.
    if (ToDrop > 0) {
        --ToDrop;
        ++DroppedCount;
        return;
    }
    // With a delay, ReplyLog records the reply only when the timer fires.
    if (DelayMs > 0)
        QTimer::singleShot(DelayMs, this, [this, reply] { Answer(reply); });
    else
        Answer(reply);
}

void SimInstrumentEndpoint::Answer(const QByteArray& Reply)
{
    ReplyLog.append(Reply);
    SendMessage(Reply);
}

QByteArray SimInstrumentEndpoint::Encode(const QByteArray& Msg) const
{
    if (Frames == Framing::None)
        return Msg;
    QByteArray body = Msg;
    // Example: the message AB has sum 0x83, so the body becomes 41 42 00 83; the sum is taken over
    // the bytes before escaping.
    if (Frames == Framing::FramedWithSum) {
        unsigned sum = 0;
        for (char c : Msg)
            sum += static_cast<uint8_t>(c);
        body.append(static_cast<char>((sum >> 8) & 0xFF));
        body.append(static_cast<char>(sum & 0xFF));
    }
    QByteArray wire(1, Start);
    for (char c : body) {
        // Example: a body byte 0xE7 goes out as E8 C7.
        if (c == Start || c == End || c == Esc) {
            wire.append(Esc);
            wire.append(static_cast<char>(c ^ 0x20));
        } else {
            wire.append(c);
        }
    }
    wire.append(End);
    return wire;
}

void SimInstrumentEndpoint::SendMessage(const QByteArray& Msg)
{
    const QByteArray wire = Encode(Msg);
    if (SplitPieces <= 1 || wire.size() < 2) {
        Write(wire);
        return;
    }
    // Rounds up: a 10-byte wire in 3 pieces gives a step of 4, so pieces of 4, 4 and 2 bytes, with
    // piece n written n*GapMs after the first.
    const qsizetype step = (wire.size() + SplitPieces - 1) / SplitPieces;
    int n = 0;
    for (qsizetype at = 0; at < wire.size(); at += step, ++n) {
        const QByteArray piece = wire.mid(at, step);
        if (n == 0 || SplitGapMs == 0)
            Write(piece);
        else
            QTimer::singleShot(SplitGapMs * n, this, [this, piece] { Write(piece); });
    }
}

void SimInstrumentEndpoint::SendRaw(const QByteArray& Wire) { Write(Wire); }

void SimInstrumentEndpoint::Write(const QByteArray& Wire)
{
    ++WriteCount;
    if (!WriteToHost)
        return;
    // The write is counted even without WriteToHost. Each write gets its own leading 0x00, so a
    // split reply carries one per piece.
    WriteToHost(LeadByte ? QByteArray(1, '\0') + Wire : Wire);
}

}  // namespace sim

