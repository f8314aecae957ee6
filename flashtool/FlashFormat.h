#pragma once
// The decisions and texts of the flash upload window that depend only on
// values: progress display, elapsed time, which instruments are refused,
// which message a refused file or a finished upload gets. Pure functions.

#include <QString>

#include <optional>

namespace flashformat {

// Instrument type codes of the "WHO" answer.
inline constexpr int SingleGasType = 9;
inline constexpr int DisposableType = 10;
// Firmware below this (and above 0) cannot take an upload.
inline constexpr double LowestUploadableVersion = 0.5;
// An image offset is shown as this address plus the offset.
inline constexpr int FlashAddressBase = 0x1100;

// The gauge (0..100): the whole number nearest to Position / Total x 99.
int GaugePosition(int Position, int Total);
// "Address: " and Position + 0x1100 as five upper-case hexadecimal digits.
QString AddressText(int Position);
// "Sending PAGE " and Position div 128 (GX) or div 64 (older instruments).
QString PageText(int Position, bool GX);
// "Time: m:ss".
QString ElapsedText(int Seconds);

// A version text as a number with "." as decimal separator; 0 when the text
// is not a number.
double VersionNumber(const QString& Text);
// Two version numbers name the same version (they come from texts with at
// most a few decimals).
bool SameVersion(double A, double B);

// The warning that refuses an upload into the connected instrument, or
// nullopt when it may take one: the disposable instrument unless its flash
// variant is "P" (older) or "D" (GX), and firmware between 0 and 0.5.
std::optional<QString> RefusalText(int TypeCode, bool GX, char FlashVariant, const QString& FirmwareText);

// The error for a file that is not a flash file of the instrument's layout.
QString InvalidFileText(bool GX, int TypeCode);
// The file's type differs from the instrument's flash variant (a blank
// variant never differs).
bool FileTypeDiffers(char FlashVariant, char FileType);
QString FileTypeDiffersText(char FileType);

// The message when the instrument has left after an accepted upload.
QString CompletedText(bool GX, bool ThroughDock);

}  // namespace flashformat
