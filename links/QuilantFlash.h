#pragma once
// The instrument firmware upload's files and messages, as pure functions.
//
// An instrument flash file is an image of fixed size that is sent whole, page
// by page; two layouts, by the instrument's generation:
//
//                   older instruments          GX instruments (firmware 9+)
//   file size       32258 bytes                49154 bytes
//   version         4 characters at 32216      u16 at 49112, little-endian, / 100
//   type character  byte 32222 (0xFF: blank)   byte 49116
//   date text       19 characters at 32196     19 characters at 49092
//   extra character -                          byte 49114 (kept, not used)
//   page data       62 bytes, pages 0..520     126 bytes, pages 0..390
//
// A page is its data bytes followed by their 16-bit sum, high byte first; the
// last page is filled up with zero bytes after the file's end. GX instruments
// then take a 480-byte loader in four chunks of 128 bytes (the last filled up
// with zeros).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace quilantflash {

struct TFlashLayout {
    int FileSize;
    int PageDataSize;
    int PageCount;
    int VersionOffset;
    int TypeOffset;
    int DateOffset;
    int ExtraOffset;  // -1: none
};

inline constexpr TFlashLayout OlderLayout{32258, 62, 521, 32216, 32222, 32196, -1};
inline constexpr TFlashLayout GXLayout{49154, 126, 391, 49112, 49116, 49092, 49114};
inline const TFlashLayout& LayoutFor(bool GXMode) { return GXMode ? GXLayout : OlderLayout; }

inline constexpr int VersionTextLength = 4;  // older files
inline constexpr int DateTextLength = 19;
// A file read asks for this much (one byte more than any image holds).
inline constexpr int MaxFileRead = 65537;
// Highest page number that "WEP" is meant to carry.
inline constexpr int MaxPageNumber = 521;

inline constexpr int LoaderSize = 480;
inline constexpr int LoaderChunkSize = 128;
inline constexpr int LoaderChunks = 4;
inline constexpr uint8_t FirstLoaderChunkByte = 3;  // "WAE" + (chunk + 3)

struct TFlashFileFields {
    QString VersionText;
    char Type = ' ';
    QString DateText;
    char Extra = ' ';
};

// The fields of a file of the layout of GXMode; nullopt unless File holds
// exactly that layout's size.
std::optional<TFlashFileFields> ReadFields(std::span<const uint8_t> File, bool GXMode);
// A GX version number (x 100) as text: 950 gives "9.5", 1012 "10.12", 900 "9".
QString GXVersionText(uint16_t Hundredths);

// The sum of Bytes modulo 65536.
uint16_t PageSum(std::span<const uint8_t> Bytes);
// Offset of page Page in the image.
inline int PageOffset(int Page, int PageDataSize) { return Page * PageDataSize; }
// The page that starts at Offset: PageDataSize bytes of File (zero bytes after
// its end) and their sum, high byte first.
QByteArray BuildPage(std::span<const uint8_t> File, int Offset, int PageDataSize);
// "WEP" + page number high byte + low byte + Data.
QByteArray PageMessage(int Page, const QByteArray& Data);

// The result of a reply to the page PageNumber: 0 acknowledged; the lower
// page number when the acknowledged number is one off (-1 when that is 0);
// -1 when it is further off. Nullopt when the reply is not a page
// acknowledgement ("ACK" followed by exactly two bytes): the upload waits on.
std::optional<int> PageAckResult(const QByteArray& Reply, int PageNumber);

// Loader chunk Chunk (0..3): 128 bytes of Loader from Chunk x 128, zero bytes
// after its end.
QByteArray LoaderChunk(std::span<const uint8_t> Loader, int Chunk);
// "WAE" + byte (Chunk + 3) + Data.
QByteArray LoaderChunkMessage(int Chunk, const QByteArray& Data);

inline std::span<const uint8_t> AsBytes(const QByteArray& Data)
{
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size()));
}

}  // namespace quilantflash
