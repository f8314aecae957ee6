/*
 * Pure helpers that turn instrument and upload values into gauge positions, status texts and
 * refusal decisions. Each function reads only its arguments and the constants and texts it
 * includes.
 */
#include "flashtool/FlashFormat.h"

#include "flashtool/FlashTexts.h"

#include <algorithm>
#include <cmath>

namespace flashformat {

int GaugePosition(int Position, int Total)
{
    // A zero or negative total would divide by zero, so the gauge stays at 0.
    if (Total <= 0)
        return 0;
    // Position 50 of Total 200 gives 0.25 x 99 = 24.75, which rounds to 25.
    const long value = std::lround(double(Position) / double(Total) * 99.0);
    return int(std::clamp<long>(value, 0, 100));
}

QString AddressText(int Position)
{
    // Position 0x20 gives 0x1120, shown as "01120" because the width of 5 pads with zeros.
    return flashtexts::AddressPrefix +
           QStringLiteral("%1").arg(Position + FlashAddressBase, 5, 16, QLatin1Char('0')).toUpper();
}

// Position 300 gives page 2 on a GX instrument (300 / 128) and page 4 otherwise (300 / 64).
QString PageText(int Position, bool GX) { return flashtexts::PagePrefix + QString::number(Position / (GX ? 128 : 64)); }

QString ElapsedText(int Seconds)
{
    // 125 seconds gives "Time: 2:05".
    return QString::asprintf("Time: %d:%2.2d", Seconds / 60, Seconds % 60);
}

double VersionNumber(const QString& Text)
{
    bool ok = false;
    const double v = Text.trimmed().toDouble(&ok);  // QString::toDouble always reads "." as the separator
    // Text that is not a number, or that reads as infinite or NaN, gives 0, which RefusalText
    // treats as an unknown version.
    return ok && std::isfinite(v) ? v : 0.0;
}

// The tolerance is half of 0.001, so 1.23 and 1.2304 count as the same version.
bool SameVersion(double A, double B) { return std::fabs(A - B) < 0.0005; }

std::optional<QString> RefusalText(int TypeCode, bool GX, char FlashVariant, const QString& FirmwareText)
{
    // The variant check comes first, so a disposable instrument with the wrong variant is refused
    // whatever its firmware.
    if (TypeCode == DisposableType && ((!GX && FlashVariant != 'P') || (GX && FlashVariant != 'D')))
        return flashtexts::FerrindRefused;
    const double v = VersionNumber(FirmwareText);
    // An unreadable version (0) is not refused.
    if (v > 0 && v < LowestUploadableVersion)
        return flashtexts::OldFirmwareRefusedHead + FirmwareText + flashtexts::OldFirmwareRefusedTail;
    return std::nullopt;
}

QString InvalidFileText(bool GX, int TypeCode)
{
    if (GX)
        return TypeCode == SingleGasType ? flashtexts::NotValidQuilantGX : flashtexts::NotValidFerrindGX;
    return TypeCode == SingleGasType ? flashtexts::NotValidQuilant : flashtexts::NotValidFerrind;
}

// A blank variant means the instrument named none, so any file type passes.
bool FileTypeDiffers(char FlashVariant, char FileType) { return FlashVariant != ' ' && FlashVariant != FileType; }

QString FileTypeDiffersText(char FileType)
{
    return flashtexts::TypeDiffersHead + QLatin1Char('"') + QLatin1Char(FileType) + QLatin1Char('"') +
           flashtexts::TypeDiffersTail;
}

QString CompletedText(bool GX, bool ThroughDock)
{
    if (GX)
        return flashtexts::CompletedGX;
    return ThroughDock ? flashtexts::CompletedThroughDock : flashtexts::CompletedThroughInfrared;
}

}  // namespace flashformat
