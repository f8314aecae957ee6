// Instrument firmware files of both layouts: the header fields, the pages
// built from the image and the loader chunks.
// Checks: fields are read only from a file of the layout's exact size and
// hold what the bytes hold; every page carries its data bytes (zeros past
// the file's end) and their sum; loader chunks are 128 bytes.

#include "FuzzSupport.h"

#include "links/QuilantFlash.h"

#include <algorithm>

using namespace quilantflash;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const bool gx = in.ConsumeBool();
    const int page = in.ConsumeIntegralInRange<int>(-2, 600);
    const QByteArray raw = fuzzsupport::Bytes(in.ConsumeRemainingBytes<uint8_t>());
    const TFlashLayout& l = LayoutFor(gx);

    // The raw bytes as a file of their own length: a field is read only from
    // a file of the exact size.
    FUZZ_CHECK(ReadFields(fuzzsupport::Span(raw), gx).has_value() == (raw.size() == l.FileSize));

    // A file of the layout's size whose tail (the header fields) is the input.
    QByteArray file(l.FileSize, '\0');
    const qsizetype tail = std::min<qsizetype>(raw.size(), l.FileSize);
    std::copy_n(raw.constData(), tail, file.data() + (l.FileSize - tail));
    const auto bytes = fuzzsupport::Span(file);
    const auto fields = ReadFields(bytes, gx);
    FUZZ_CHECK(fields.has_value());
    FUZZ_CHECK(fields->DateText == QString::fromLatin1(file.mid(l.DateOffset, DateTextLength)));
    if (gx) {
        const uint16_t v = uint16_t(bytes[size_t(l.VersionOffset)] | bytes[size_t(l.VersionOffset) + 1] << 8);
        FUZZ_CHECK(fields->VersionText == GXVersionText(v));
        bool ok = false;
        const double back = fields->VersionText.toDouble(&ok);
        FUZZ_CHECK(ok && qRound(back * 100) == v);
        FUZZ_CHECK(fields->Type == file[l.TypeOffset] && fields->Extra == file[l.ExtraOffset]);
    } else {
        FUZZ_CHECK(fields->VersionText == QString::fromLatin1(file.mid(l.VersionOffset, VersionTextLength)));
        FUZZ_CHECK(fields->Type == (uint8_t(file[l.TypeOffset]) == 0xFF ? ' ' : file[l.TypeOffset]));
    }

    // Pages of the file and of the raw bytes.
    for (const QByteArray* image : {static_cast<const QByteArray*>(&file), &raw}) {
        const int offset = PageOffset(page, l.PageDataSize);
        const QByteArray built = BuildPage(fuzzsupport::Span(*image), offset, l.PageDataSize);
        FUZZ_CHECK(built.size() == l.PageDataSize + 2);
        QByteArray expected(l.PageDataSize, '\0');
        if (offset >= 0 && offset < image->size())
            expected = image->mid(offset, l.PageDataSize).leftJustified(l.PageDataSize, '\0');
        FUZZ_CHECK(built.left(l.PageDataSize) == expected);
        const uint16_t sum = PageSum(fuzzsupport::Span(expected));
        FUZZ_CHECK(uint8_t(built[l.PageDataSize]) == (sum >> 8) && uint8_t(built[l.PageDataSize + 1]) == (sum & 0xFF));
        const QByteArray msg = PageMessage(page, built);
        FUZZ_CHECK(msg.size() == 5 + built.size() && msg.startsWith("WEP"));
    }
    for (int chunk = 0; chunk < LoaderChunks; ++chunk) {
        const QByteArray c = LoaderChunk(fuzzsupport::Span(raw), chunk);
        FUZZ_CHECK(c.size() == LoaderChunkSize);
        FUZZ_CHECK(c == raw.mid(chunk * LoaderChunkSize, LoaderChunkSize).leftJustified(LoaderChunkSize, '\0'));
        FUZZ_CHECK(LoaderChunkMessage(chunk, c).size() == 4 + LoaderChunkSize);
    }
    return 0;
}
