// The dock configuration record: the wire image decoded and encoded, an
// "REE" answer applied over the record the PC holds, and the "WEE" data.
// Checks: a decode and encode give back wire bytes 0-223, the record
// survives an encode and decode, an answer of an accepted length lands in
// the image from its first byte and leaves the rest as the PC held it, any
// other length changes nothing.

#include "FuzzSupport.h"

#include "links/DockConfigRecord.h"

#include <algorithm>
#include <cmath>

namespace {

TDockConfigImage ImageFrom(FuzzedDataProvider& In)
{
    TDockConfigImage image{};
    const std::vector<uint8_t> bytes = In.ConsumeBytes<uint8_t>(dockconfig::WireImageSize);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

void CheckFieldText(std::span<const uint8_t> Field)
{
    const QString text = dockconfig::FieldText(Field);
    FUZZ_CHECK(size_t(text.size()) <= Field.size());
    FUZZ_CHECK(!text.contains(QChar(0)));
    for (qsizetype k = 0; k < text.size(); ++k)
        FUZZ_CHECK(text[k].unicode() == Field[size_t(k)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzedDataProvider in(Data, Size);
    const bool usb = in.ConsumeBool();
    const int peak = in.ConsumeIntegralInRange<int>(-10, 1000);
    const double reference = in.ConsumeIntegralInRange<int>(0, 20000) / 100.0;
    const TDockConfigImage held = ImageFrom(in);
    const std::vector<uint8_t> answer = in.ConsumeRemainingBytes<uint8_t>();

    // The image the PC holds, decoded and encoded again.
    const auto record = dockconfig::DecodeConfigImage(held);
    FUZZ_CHECK(record);
    TDockConfigImage encoded{};
    FUZZ_CHECK(dockconfig::EncodeConfigImage(*record, encoded));
    FUZZ_CHECK(std::equal(encoded.begin(), encoded.begin() + dockconfig::RecordSize, held.begin()));
    FUZZ_CHECK(std::all_of(encoded.begin() + dockconfig::RecordSize, encoded.end(), [](uint8_t b) { return b == 0; }));
    FUZZ_CHECK(dockconfig::DecodeConfigImage(encoded) == record);
    FUZZ_CHECK(!dockconfig::DecodeConfigImage(std::span<const uint8_t>(held).first(dockconfig::WireImageSize - 1)));

    CheckFieldText(record->DockName);
    CheckFieldText(record->EmailAddress);
    CheckFieldText(record->EmailExtraText);
    CheckFieldText(record->GasSetupName);
    CheckFieldText(answer);

    for (int index = -2; index < 34; ++index) {
        TDockConfigRecord r = *record;
        const bool option = r.OptionBit(index), gas = r.GasBit(index);
        r.SetOptionBit(index, !option);
        r.SetGasBit(index, !gas);
        const bool valid = index >= 0 && index < 32;
        FUZZ_CHECK(r.OptionBit(index) == (valid ? !option : false));
        FUZZ_CHECK(r.GasBit(index) == (valid ? !gas : false));
    }

    // An "REE" answer applied over the record the PC holds.
    TDockConfigRecord applied = *record;
    TDockConfigImage image = held;
    const bool accepted = dockconfig::ApplyConfigReply(applied, image, answer, usb);
    const size_t n = answer.size();
    const bool lengthOk = n == size_t(dockconfig::FullReplySize) || n == size_t(dockconfig::ShortReplySize) ||
                          (usb && n == size_t(dockconfig::UsbPartialReplySize));
    FUZZ_CHECK(accepted == lengthOk);
    if (!accepted) {
        FUZZ_CHECK(applied == *record);
        FUZZ_CHECK(image == held);
    } else {
        FUZZ_CHECK(std::equal(answer.begin(), answer.end(), image.begin()));
        // Bytes the answer does not cover keep what the PC held.
        FUZZ_CHECK(std::equal(image.begin() + n, image.end(), held.begin() + n));
        FUZZ_CHECK(dockconfig::DecodeConfigImage(image) == applied);
    }

    // "WEE": the record goes back whole or as its first 124 bytes.
    TDockConfigImage out = held;
    const QByteArray write = dockconfig::ConfigWriteData(applied, out);
    FUZZ_CHECK(write.size() == (applied.FirmwareVersion < dockconfig::FullWriteFirmware ? dockconfig::ShortReplySize
                                                                                         : dockconfig::WireImageSize));
    FUZZ_CHECK(std::equal(write.begin(), write.end(), reinterpret_cast<const char*>(out.data())));
    FUZZ_CHECK(dockconfig::DecodeConfigImage(out) == applied);
    FUZZ_CHECK(std::equal(out.begin() + dockconfig::RecordSize, out.end(), held.begin() + dockconfig::RecordSize));

    const auto gain = dockconfig::CalibratedMicrophoneGain(peak, reference);
    if (gain) {
        FUZZ_CHECK(peak > 100 && peak < 800 && reference > 90.0 && reference < 130.0);
        const double exact = std::exp(reference / 10.0 - std::log(10.0 * peak));
        FUZZ_CHECK(std::fabs(std::min(exact, 255.0) - *gain) <= 0.5);
    }
    return 0;
}
