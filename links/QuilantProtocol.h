#pragma once
// Requests and reply decoders of the single-gas and the disposable
// instrument's command set. A request is three upper-case letters, for some
// commands followed by argument bytes (numbers high byte first); a reply holds
// "ACK" followed by its data, or anything else for a refusal. Every decoder
// takes the data from the first character after the first "ACK", checks that
// the data is as long as its decoding needs and gives nullopt otherwise: a
// short or refused reply is never read past. Everything here is pure.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace quilant {

inline const QByteArray Ack = QByteArrayLiteral("ACK");
inline const QByteArray AckBye = QByteArrayLiteral("ACKBYE");

// Page bytes of "RAE" and "WAE".
inline constexpr uint8_t UnitPageByte = 1;
inline constexpr uint8_t SensorPageByte = 2;
inline constexpr uint8_t AlarmTimeByte = 7;

// Data bytes each reply needs after its "ACK".
inline constexpr int PageDataSize = 64;
inline constexpr int AlarmTimeDataSize = 4;
inline constexpr int SecondsCountDataSize = 4;
inline constexpr int ClockDataSize = 7;
inline constexpr int ReadingDataSize = 3;  // a letter and a 16-bit value

// Instrument type codes ("WHO").
inline constexpr int SingleGasType = 9;
inline constexpr int DisposableType = 10;

// Firmware version from which instruments are GX instruments.
inline constexpr double GXFirmwareVersion = 9.0;

// The data of a reply: everything after its first "ACK"; nullopt without one.
std::optional<QByteArray> AckData(const QByteArray& Reply);
bool HasAck(const QByteArray& Reply);

// --- requests ---------------------------------------------------------------
QByteArray ReadPageRequest(uint8_t PageByte);                          // "RAE" + byte
QByteArray WritePageRequest(uint8_t PageByte, const QByteArray& Page);  // "WAE" + byte + page
// "STC" + second, minute, hour, day, month, 0 (not used), year - 2000 (mod 256).
QByteArray SetClockRequest(const QDateTime& Value);
QByteArray ReadCountsRequest(uint8_t Selector);                         // "RAC" + selector

// --- handshake replies ---------------------------------------------------------
// "WHO": the data read as a whole number; nullopt when empty or not a number.
std::optional<int> DecodeWhoAnswer(const QByteArray& Reply);
// "RSC": the seconds since power-on, 4 bytes least significant first.
std::optional<uint32_t> DecodeSecondsCount(const QByteArray& Reply);
// "VFL": the data with blanks and control characters trimmed from both ends
// and then one trailing non-digit removed ("9.5a" gives "9.5"); nullopt when
// nothing is left.
std::optional<QString> DecodeFirmwareText(const QByteArray& Reply);
// Whether a firmware text asks for the flash variant ("FLV"): its first
// character above '7', or '7' with a third character above '5'.
bool AsksFlashVariant(const QString& FirmwareText);
// "FLV": the first data character.
std::optional<char> DecodeFlashVariant(const QByteArray& Reply);
// The firmware text as a number: "." as decimal separator, else the current
// locale's, else 0 (also for a text that reads as infinity or not-a-number).
double FirmwareVersionOf(const QString& FirmwareText);

// --- request replies -------------------------------------------------------------
// "RAE" 1 or 2: the whole data (at least the 64 page bytes).
std::optional<QByteArray> DecodePageReply(const QByteArray& Reply);
// "RAE" 7: time in alarm, 4 bytes least significant first.
std::optional<uint32_t> DecodeAlarmTime(const QByteArray& Reply);

struct TClockBytes {
    int Second, Minute, Hour, Day, Month, Unused, Year;  // Year: full year (byte + 2000)
};
// "RTC": the seven clock bytes.
std::optional<TClockBytes> DecodeClockBytes(const QByteArray& Reply);
// The clock bytes as a device time (DeviceTime.h, milliseconds 0); nullopt
// when they do not form a valid date and time.
std::optional<QDateTime> ClockDateTime(const TClockBytes& Bytes);

// "GGR": 'R' and a 16-bit value, high byte first (0..65535).
std::optional<uint16_t> DecodeGasReading(const QByteArray& Reply);
// "RAC": 'B', 'S' or 'T' and a 16-bit value, high byte first.
std::optional<uint16_t> DecodeCounts(const QByteArray& Reply);

}  // namespace quilant
