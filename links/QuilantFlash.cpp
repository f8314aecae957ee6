/*
 * Implements the flash-file helpers. ReadFields picks the layout by GXMode, rejects a file of any
 * other size and reads the version, type, date and (GX) extra byte at fixed offsets. BuildPage
 * cuts a page, pads it with zeros and appends its sum; PageMessage and LoaderChunkMessage put the
 * command and number in front of that data.
 */
#include "links/QuilantFlash.h"

#include <algorithm>
#include <cstdlib>

namespace quilantflash {

namespace {

QString Text(std::span<const uint8_t> File, int Offset, int Length)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(File.data() + Offset), Length);
}

}  // namespace

QString GXVersionText(uint16_t Hundredths) { return QString::number(Hundredths / 100.0, 'g', 10); }

std::optional<TFlashFileFields> ReadFields(std::span<const uint8_t> File, bool GXMode)
{
    const TFlashLayout& l = LayoutFor(GXMode);
    if (File.size() != size_t(l.FileSize))
        return std::nullopt;
    TFlashFileFields f;
    if (GXMode) {
        // Little-endian: bytes 0xB6, 0x03 give 950, shown as "9.5".
        f.VersionText = GXVersionText(uint16_t(File[l.VersionOffset] | File[l.VersionOffset + 1] << 8));
        f.Type = char(File[l.TypeOffset]);
        f.Extra = char(File[l.ExtraOffset]);
    } else {
        f.VersionText = Text(File, l.VersionOffset, VersionTextLength);
        f.Type = File[l.TypeOffset] == 0xFF ? ' ' : char(File[l.TypeOffset]);
    }
    f.DateText = Text(File, l.DateOffset, DateTextLength);
    return f;
}

uint16_t PageSum(std::span<const uint8_t> Bytes)
{
    unsigned sum = 0;
    for (uint8_t b : Bytes)
        sum += b;
    return uint16_t(sum & 0xFFFF);
}

QByteArray BuildPage(std::span<const uint8_t> File, int Offset, int PageDataSize)
{
    QByteArray page(PageDataSize, '\0');
    // An Offset at or past the file's end still gives a full page of zeros, with sum bytes 0, 0.
    if (Offset >= 0 && size_t(Offset) < File.size()) {
        const size_t n = std::min(size_t(PageDataSize), File.size() - size_t(Offset));
        std::copy_n(File.begin() + Offset, n, reinterpret_cast<uint8_t*>(page.data()));
    }
    const uint16_t sum = PageSum(AsBytes(page));
    page += char(sum >> 8);
    page += char(sum & 0xFF);
    return page;
}

QByteArray PageMessage(int Page, const QByteArray& Data)
{
    QByteArray msg("WEP");
    // Page 300 is sent as bytes 1 and 44.
    msg += char((Page / 256) & 0xFF);
    msg += char(Page % 256);
    msg += Data;
    return msg;
}

std::optional<int> PageAckResult(const QByteArray& Reply, int PageNumber)
{
    const qsizetype p = Reply.indexOf("ACK");
    // The reply must end exactly two bytes after its first "ACK"; anything else gives nullopt, so
    // the caller keeps waiting.
    if (p < 0 || Reply.size() != p + 5)
        return std::nullopt;
    const int acknowledged = uint8_t(Reply[p + 3]) * 256 + uint8_t(Reply[p + 4]);
    if (acknowledged == PageNumber)
        return 0;
    // With page 5 sent: an acknowledged 4 gives 4, 7 gives -1; with page 1 sent, an acknowledged 0
    // gives -1.
    if (std::abs(acknowledged - PageNumber) >= 2)
        return -1;
    const int lower = std::min(acknowledged, PageNumber);
    return lower == 0 ? -1 : lower;
}

QByteArray LoaderChunk(std::span<const uint8_t> Loader, int Chunk)
{
    // The two sum bytes that BuildPage appends are cut off. Chunk 3 holds loader bytes 384..479
    // and then 32 zero bytes.
    return BuildPage(Loader, Chunk * LoaderChunkSize, LoaderChunkSize).left(LoaderChunkSize);
}

QByteArray LoaderChunkMessage(int Chunk, const QByteArray& Data)
{
    QByteArray msg("WAE");
    msg += char(Chunk + FirstLoaderChunkByte);
    msg += Data;
    return msg;
}

}  // namespace quilantflash
