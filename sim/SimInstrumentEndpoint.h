#pragma once
// The instrument's end of a link, for tests and the demo: it takes the bytes
// the PC sends, cuts them into messages (framed with 0xE6 ... 0xE7 and escapes,
// optionally with a 16-bit byte sum, or one message per delivery when
// unframed) and answers each with a scripted reply. It writes its own wire
// bytes. Put it behind any transport: the transport hands received bytes to
// ReceiveFromHost and sends what WriteToHost is given (SimFdChannel does that
// for the master side of a pseudo-terminal; SimNorvaleDock::AttachInstrument
// puts it behind a simulated dock's user-data channel, over TCP or USB).

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace sim {

class SimInstrumentEndpoint : public QObject {
    Q_OBJECT
public:
    enum class Framing { None, Framed, FramedWithSum };

    explicit SimInstrumentEndpoint(QObject* Parent = nullptr);

    void SetFraming(Framing Value) { Frames = Value; }
    Framing GetFraming() const { return Frames; }
    // Infrared packets: every delivery from the PC starts with one byte that
    // is not data, and every write to the PC is led by one 0x00 byte.
    void SetLeadByte(bool Value) { LeadByte = Value; }

    // A request starting with RequestPrefix is answered with Reply (the
    // message; framing is added here). Times: how often the rule answers
    // before it is used up (-1: always). The first rule that matches wins.
    void AddReply(const QByteArray& RequestPrefix, const QByteArray& Reply, int Times = -1);
    // The answer to a request no rule matches (none when empty).
    void SetUnmatchedReply(const QByteArray& Reply) { Unmatched = Reply; }
    // Answers a request that no rule matches, before the unmatched reply: the
    // reply, or nullopt for none (the instrument stays silent).
    std::function<std::optional<QByteArray>(const QByteArray& Msg)> Responder;
    void ClearReplies();

    // Unframed input is a stream when this is set (a dock relays the PC's
    // writes in pieces of its own): it gives the length of the request at the
    // start of the bytes not yet taken, 0 when more bytes are needed, -1 to
    // take everything received so far as one request. Unset: each delivery
    // is one request.
    std::function<int(const QByteArray& Pending)> MessageLength;

    // Bytes from the PC, as the transport delivered them.
    void ReceiveFromHost(const QByteArray& Bytes);
    // Where the endpoint's bytes go.
    std::function<void(const QByteArray& Wire)> WriteToHost;

    // Sends a message of its own (framed as set) or raw wire bytes.
    void SendMessage(const QByteArray& Msg);
    void SendRaw(const QByteArray& Wire);
    // The wire bytes SendMessage would write for Msg.
    QByteArray Encode(const QByteArray& Msg) const;

    // Faults, each countable through the record below.
    void SetReplyDelay(int Ms) { DelayMs = Ms; }
    // Each reply goes out in Pieces writes, GapMs apart.
    void SetSplitReplies(int Pieces, int GapMs);
    // The next N requests get no reply.
    void DropReplies(int N) { ToDrop = N; }

    // The record.
    QList<QByteArray> Requests() const { return RequestLog; }
    // The requests that begin with Prefix, in order.
    QList<QByteArray> RequestsStarting(const QByteArray& Prefix) const;
    QList<QByteArray> Deliveries() const { return DeliveryLog; }  // raw, as delivered
    QList<QByteArray> RepliesWritten() const { return ReplyLog; }  // messages answered
    int BadFrames() const { return BadFrameCount; }
    int DroppedReplies() const { return DroppedCount; }
    int Writes() const { return WriteCount; }

signals:
    void RequestReceived(const QByteArray& Msg);

private:
    struct Rule {
        QByteArray Prefix;
        QByteArray Reply;
        int Times;
    };
    void TakeFramedBytes(const QByteArray& Bytes);
    void HandleRequest(const QByteArray& Msg);
    void Answer(const QByteArray& Reply);
    void Write(const QByteArray& Wire);

    Framing Frames = Framing::None;
    bool LeadByte = false;
    std::vector<Rule> Rules;
    QByteArray Unmatched;
    int DelayMs = 0;
    int SplitPieces = 1;
    int SplitGapMs = 0;
    int ToDrop = 0;

    // Unframed bytes not yet taken as a request (with MessageLength).
    QByteArray UnframedPending;
    // Receive state of framed input (bounded).
    bool InFrame = false;
    bool Escaped = false;
    QByteArray Body;

    QList<QByteArray> RequestLog;
    QList<QByteArray> DeliveryLog;
    QList<QByteArray> ReplyLog;
    int BadFrameCount = 0;
    int DroppedCount = 0;
    int WriteCount = 0;
};

}  // namespace sim
