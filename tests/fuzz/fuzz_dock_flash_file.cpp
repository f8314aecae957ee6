// The dock firmware file's header fields read from the bytes of a file of
// any length. Checks: a field is refused exactly when the bytes end before
// it, and what is read is what the bytes hold.

#include "FuzzSupport.h"

#include "links/DockFlashFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Short inputs are placed at the header fields so that the fuzzer reaches
    // them without growing inputs past two kilobytes: the first byte chooses.
    QByteArray file = fuzzsupport::Bytes(Data, Size);
    if (Size > 0 && (Data[0] & 1)) {
        file = QByteArray(dockflash::VersionOffset, 'x') + file.mid(1);
    }
    const std::span<const uint8_t> bytes = fuzzsupport::Span(file);
    const size_t n = bytes.size();

    const auto version = dockflash::Version(bytes);
    FUZZ_CHECK(version.has_value() == (n >= size_t(dockflash::VersionOffset + 2)));
    if (version) {
        FUZZ_CHECK(*version >= 0 && *version <= 0xFFFF);
        FUZZ_CHECK(*version == (bytes[dockflash::VersionOffset] << 8 | bytes[dockflash::VersionOffset + 1]));
    }

    const auto marker = dockflash::HasMarker(bytes);
    FUZZ_CHECK(marker.has_value() == (n >= size_t(dockflash::MarkerOffset + 2)));
    if (marker)
        FUZZ_CHECK(*marker == (bytes[dockflash::MarkerOffset] == dockflash::Marker0 &&
                               bytes[dockflash::MarkerOffset + 1] == dockflash::Marker1));

    const auto date = dockflash::DateText(bytes);
    FUZZ_CHECK(date.has_value() == (n >= size_t(dockflash::HeaderSize)));
    if (date) {
        FUZZ_CHECK(date->size() <= dockflash::DateFieldSize);
        for (qsizetype k = 0; k < date->size(); ++k) {
            FUZZ_CHECK((*date)[k].unicode() == bytes[size_t(dockflash::DateOffset + k)]);
            FUZZ_CHECK((*date)[k].unicode() != 0);
        }
        if (date->size() < dockflash::DateFieldSize)
            FUZZ_CHECK(bytes[size_t(dockflash::DateOffset + date->size())] == 0);
    }
    return 0;
}
