/*
 * Builds and takes apart the framed wire format: an optional tpDravelin sum, escaping, and start
 * and end bytes. Outgoing frames are cut into infrared pieces, and the index digit of indexed
 * kinds is stepped, stamped and checked. TFrameAssembler keeps InFrame and Partial across Feed
 * calls until Reset and yields raw start-to-end frames in the form Unframe reads.
 */
#include "links/PelkoFraming.h"

#include <climits>

namespace pelko {
namespace {

std::span<const uint8_t> Bytes(const QByteArray& A)
{
    return {reinterpret_cast<const uint8_t*>(A.constData()), static_cast<size_t>(A.size())};
}

bool IsSpecial(uint8_t B) { return B == FrameStart || B == FrameEnd || B == FrameEscape; }

}  // namespace

bool IsFramedKind(TPelkoType Kind)
{
    return Kind == tpBrevascope || Kind == tpQuilant || Kind == tpDravelin;
}

bool IsIndexedKind(TPelkoType Kind) { return Kind == tpPelko6 || Kind == tpRK7Head; }

uint16_t ByteSum(std::span<const uint8_t> Bytes)
{
    uint32_t sum = 0;
    for (uint8_t b : Bytes)
        sum += b;
    // The sum is taken in 32 bits and then masked. For example, 300 bytes of 0xFF give 76500,
    // which becomes 10964.
    return static_cast<uint16_t>(sum & 0xFFFF);
}

QByteArray Escape(std::span<const uint8_t> Bytes)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(Bytes.size()) + 8);
    for (uint8_t b : Bytes) {
        if (IsSpecial(b)) {
            out.append(static_cast<char>(FrameEscape));
            // 0xE6, 0xE7 and 0xE8 become 0xC6, 0xC7 and 0xC8, none of which is special, so one
            // escaping pass is enough.
            out.append(static_cast<char>(b ^ EscapeXor));
        } else {
            out.append(static_cast<char>(b));
        }
    }
    return out;
}

QByteArray BuildFrame(TPelkoType Kind, const QByteArray& Msg)
{
    if (!IsFramedKind(Kind))
        return Msg;
    QByteArray body = Msg;
    if (Kind == tpDravelin) {
        // The sum covers the unescaped message, high byte first. It is appended before escaping,
        // so sum bytes that hit a special value are escaped too.
        const uint16_t sum = ByteSum(Bytes(Msg));
        body.append(static_cast<char>(sum >> 8));
        body.append(static_cast<char>(sum & 0xFF));
    }
    QByteArray frame;
    frame.append(static_cast<char>(FrameStart));
    frame.append(Escape(Bytes(body)));
    frame.append(static_cast<char>(FrameEnd));
    return frame;
}

std::vector<QByteArray> IrdaPieces(TPelkoType Kind, const QByteArray& Frame, bool WholeFrames)
{
    std::vector<QByteArray> pieces;
    if (!IsFramedKind(Kind)) {
        pieces.push_back(Frame);
        return pieces;
    }
    if (WholeFrames) {
        if (Kind == tpQuilant)
            pieces.push_back(QByteArray(1, '\0') + Frame);
        else
            pieces.push_back(Frame);
        return pieces;
    }
    // Each piece is at most 40 frame bytes behind a zero byte. A 95-byte frame gives pieces of 41,
    // 41 and 16 bytes.
    for (qsizetype at = 0; at < Frame.size(); at += IrdaPieceSize)
        pieces.push_back(QByteArray(1, '\0') + Frame.mid(at, IrdaPieceSize));
    return pieces;
}

TUnframed Unframe(TPelkoType Kind, std::span<const uint8_t> Buffer)
{
    TUnframed result;
    size_t i = 0;
    // Bytes before the first start byte are skipped.
    while (i < Buffer.size() && Buffer[i] != FrameStart)
        ++i;
    if (i == Buffer.size())
        return result;  // NoFrame
    ++i;
    QByteArray collected;
    bool ended = false;
    while (i < Buffer.size()) {
        const uint8_t b = Buffer[i++];
        if (b == FrameEnd) {
            ended = true;
            break;
        }
        if (b == FrameEscape) {
            // An escape as the last byte of the buffer leaves no end byte, so the result is
            // NoFrame.
            if (i >= Buffer.size())
                break;  // no end byte follows
            if (Buffer[i] == FrameEnd) {
                result.Status = TUnframeStatus::BadEscape;
                return result;
            }
            // Any byte after an escape, other than the end byte, is xored back, including bytes
            // Escape never produces.
            collected.append(static_cast<char>(Buffer[i++] ^ EscapeXor));
            continue;
        }
        collected.append(static_cast<char>(b));
    }
    if (!ended)
        return result;  // NoFrame
    if (Kind == tpDravelin) {
        if (collected.size() < 2) {
            result.Status = TUnframeStatus::TooShortForSum;
            return result;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(collected.constData());
        const qsizetype n = collected.size() - 2;
        // The sum bytes come high byte first. Trailing bytes 0x01 0x2C carry 300.
        const uint16_t carried = static_cast<uint16_t>(p[n] << 8 | p[n + 1]);
        collected.truncate(n);
        if (ByteSum(Bytes(collected)) != carried) {
            result.Status = TUnframeStatus::BadSum;
            return result;
        }
    }
    result.Status = TUnframeStatus::Ok;
    result.Message = collected;
    return result;
}

char NextMessageIndex(char Current)
{
    // '9' wraps to '0', as does any non-digit.
    if (Current < '0' || Current >= '9')
        return '0';
    return static_cast<char>(Current + 1);
}

std::optional<QByteArray> StampMessageIndex(const QByteArray& Msg, char Index)
{
    if (Msg.size() <= IndexDigitOffset)
        return std::nullopt;
    QByteArray out = Msg;
    out[IndexDigitOffset] = Index;
    return out;
}

TIndexedReply CheckIndexedReply(const QByteArray& Chunk, char Index)
{
    if (Chunk.size() > IndexDigitOffset && Chunk.at(IndexDigitOffset) == Index)
        return TIndexedReply::Deliver;
    // A chunk too short to hold the digit counts as Nak only when it is exactly "NAK". A longer
    // chunk with the right digit is delivered even if it starts with "NAK".
    if (Chunk.size() <= IndexDigitOffset)
        return Chunk == "NAK" ? TIndexedReply::Nak : TIndexedReply::TooShort;
    return Chunk.startsWith("NAK") ? TIndexedReply::Nak : TIndexedReply::WrongIndex;
}

std::optional<int> ResponseTimeoutMs(int TimeOut)
{
    if (TimeOut == 0)
        return std::nullopt;
    // The arithmetic is done in 64 bits so that seconds times 1000 cannot overflow, and the result
    // is clamped to INT_MAX. 5 gives 5000 and -250 gives 250.
    const long long ms = TimeOut > 0 ? static_cast<long long>(TimeOut) * 1000 : -static_cast<long long>(TimeOut);
    return static_cast<int>(ms > INT_MAX ? INT_MAX : ms);
}

TFrameAssembler::TFrameAssembler(int Limit) : Limit(Limit) {}

TFrameAssembler::TResult TFrameAssembler::Feed(const QByteArray& Chunk) { return Feed(Bytes(Chunk)); }

TFrameAssembler::TResult TFrameAssembler::Feed(std::span<const uint8_t> Chunk)
{
    TResult result;
    for (uint8_t b : Chunk) {
        if (b == FrameStart) {
            // A new start byte replaces the partial frame and is counted as an interruption.
            if (InFrame)
                ++result.Interrupted;
            Partial.clear();
            Partial.append(static_cast<char>(b));
            InFrame = true;
            continue;
        }
        if (!InFrame)
            continue;
        Partial.append(static_cast<char>(b));
        // Limit includes the start and end bytes. The check comes before the end test, so a frame
        // of exactly Limit bytes still completes, while Limit + 1 bytes is dropped.
        if (Partial.size() > Limit) {
            ++result.Overflows;
            Partial.clear();
            InFrame = false;
            continue;
        }
        if (b == FrameEnd) {
            result.Frames.push_back(Partial);
            Partial.clear();
            InFrame = false;
        }
    }
    return result;
}

void TFrameAssembler::Reset()
{
    // The partial frame is dropped without being counted.
    InFrame = false;
    Partial.clear();
}

}  // namespace pelko
