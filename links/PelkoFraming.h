#pragma once
// The wire format of instrument messages on the direct transports (infrared
// socket, IrCOMM and cable serial ports): start, end and escape bytes, the
// byte sum of the tpDravelin kind, the index digit of tpPelko6/tpRK7Head, the
// 40-byte infrared pieces, the response time-out units and a streaming frame
// assembler for received bytes. Everything here is pure and does no I/O.
//
// Frame: 0xE6, the message bytes with 0xE6/0xE7/0xE8 sent as 0xE8 followed by
// the byte xor 0x20, then 0xE7. Through a dock messages are never framed.

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The instrument kinds.
enum TPelkoType : uint8_t {
    tpPelkoLite = 0,
    tpPelko5 = 1,      // always the serial cable
    tpTarn3 = 2,
    tpBrevascope = 3,  // framed
    tpQuilant = 4,     // framed
    tpDravelin = 5,    // framed, with a 16-bit byte sum
    tpMorlaneLEL = 6,
    tpPelko6 = 7,      // index digit at message position 4
    tpRK7Head = 8,     // as tpPelko6
};

namespace pelko {

inline constexpr uint8_t FrameStart = 0xE6;
inline constexpr uint8_t FrameEnd = 0xE7;
inline constexpr uint8_t FrameEscape = 0xE8;
inline constexpr uint8_t EscapeXor = 0x20;

// Longest framed message that the receive side keeps, start and end bytes
// included; a longer one is dropped.
inline constexpr int MaxFramedReceive = 1024;
// Bytes taken from a serial port per read: one chunk.
inline constexpr int SerialChunkSize = 2048;
// Data bytes per infrared piece when frames are cut.
inline constexpr int IrdaPieceSize = 40;
// Position (0-based) of the index digit of tpPelko6/tpRK7Head messages.
inline constexpr int IndexDigitOffset = 3;

bool IsFramedKind(TPelkoType Kind);
bool IsIndexedKind(TPelkoType Kind);

// The 16-bit sum (modulo 65536) of all bytes.
uint16_t ByteSum(std::span<const uint8_t> Bytes);
// Bytes with 0xE6, 0xE7 and 0xE8 escaped.
QByteArray Escape(std::span<const uint8_t> Bytes);
// The frame of a message of a framed kind (with the sum for tpDravelin). For
// the other kinds the message unchanged.
QByteArray BuildFrame(TPelkoType Kind, const QByteArray& Msg);

// What the infrared socket is given for one outgoing frame (or unframed
// message), one entry per send.
std::vector<QByteArray> IrdaPieces(TPelkoType Kind, const QByteArray& Frame, bool WholeFrames);

enum class TUnframeStatus {
    Ok,
    NoFrame,        // no start byte followed later by an end byte
    BadEscape,      // an escape byte directly before the end byte
    TooShortForSum, // tpDravelin frame with fewer than two bytes
    BadSum,         // tpDravelin sum does not match
};
struct TUnframed {
    TUnframeStatus Status = TUnframeStatus::NoFrame;
    QByteArray Message;  // only with Ok
};
// Takes the message out of a received frame buffer: from the byte after the
// first start byte up to the first end byte, escapes undone; for tpDravelin
// the last two bytes are the sum (high byte first) and are checked.
TUnframed Unframe(TPelkoType Kind, std::span<const uint8_t> Buffer);
inline TUnframed Unframe(TPelkoType Kind, const QByteArray& Buffer)
{
    return Unframe(Kind, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Buffer.constData()),
                                                  static_cast<size_t>(Buffer.size())));
}

// The next index digit: '0' .. '9', then '0' again. Anything that is not a
// digit steps to '0'.
char NextMessageIndex(char Current);
// Msg with its index digit replaced; nullopt when Msg has no room for it.
std::optional<QByteArray> StampMessageIndex(const QByteArray& Msg, char Index);

// How an infrared reply of an indexed kind is taken.
enum class TIndexedReply { Deliver, Nak, TooShort, WrongIndex };
TIndexedReply CheckIndexedReply(const QByteArray& Chunk, char Index);

// The response time-out in milliseconds: seconds when TimeOut > 0,
// milliseconds when it is negative, none for 0.
std::optional<int> ResponseTimeoutMs(int TimeOut);

// Joins received bytes into frames. A start byte begins a frame (dropping a
// partial one), an end byte completes it, bytes outside a frame are ignored;
// bytes after an end byte belong to whatever follows. A partial frame that
// grows beyond Limit bytes is dropped.
class TFrameAssembler {
public:
    explicit TFrameAssembler(int Limit = MaxFramedReceive);

    struct TResult {
        std::vector<QByteArray> Frames;  // complete raw frames, start to end byte
        int Overflows = 0;               // partial frames dropped for length
        int Interrupted = 0;             // partial frames replaced by a new start byte
    };
    TResult Feed(std::span<const uint8_t> Chunk);
    TResult Feed(const QByteArray& Chunk);
    void Reset();
    // Bytes of the frame being received (0 when none).
    int Pending() const { return static_cast<int>(Partial.size()); }

private:
    int Limit;
    bool InFrame = false;
    QByteArray Partial;
};

}  // namespace pelko
