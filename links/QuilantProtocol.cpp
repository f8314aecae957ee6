/*
 * Builds the command byte strings sent to the instrument and decodes its replies into numbers,
 * text and dates, keeping no state between calls. Each decoder first takes the data after the
 * first "ACK" through AckData, and the fixed-size ones go through DataOfAtLeast, which also checks
 * the length. Only then do LittleEndian32 or LetterAndValue index bytes, so their reads stay
 * inside the checked data.
 */
#include "links/QuilantProtocol.h"
#include "links/DeviceTime.h"

#include <QLocale>

#include <cmath>

namespace quilant {

namespace {

// Reads the byte as unsigned, so that shifting it never spreads a sign: a byte of 0xFF gives 255,
// not -1.
uint8_t At(const QByteArray& Data, int I) { return static_cast<uint8_t>(Data[I]); }

std::optional<QByteArray> DataOfAtLeast(const QByteArray& Reply, int Size)
{
    std::optional<QByteArray> data = AckData(Reply);
    if (!data || data->size() < Size)
        return std::nullopt;
    return data;
}

uint32_t LittleEndian32(const QByteArray& Data)
{
    // Bytes 01 02 03 04 give 0x04030201.
    return uint32_t(At(Data, 0)) | uint32_t(At(Data, 1)) << 8 | uint32_t(At(Data, 2)) << 16 |
           uint32_t(At(Data, 3)) << 24;
}

std::optional<uint16_t> LetterAndValue(const QByteArray& Reply, const char* Letters)
{
    const std::optional<QByteArray> data = DataOfAtLeast(Reply, ReadingDataSize);
    if (!data)
        return std::nullopt;
    bool letterOk = false;
    // Each character of Letters is tried, so "BST" accepts a data byte of 'B', 'S' or 'T'.
    for (const char* l = Letters; *l; ++l)
        letterOk = letterOk || (*data)[0] == *l;
    if (!letterOk)
        return std::nullopt;
    // High byte first: 'R', 0x01, 0x02 gives 258.
    return static_cast<uint16_t>(At(*data, 1) << 8 | At(*data, 2));
}

bool IsBlankOrControl(QChar C) { return C.unicode() <= 0x20 || C.unicode() == 0x7F; }

}  // namespace

std::optional<QByteArray> AckData(const QByteArray& Reply)
{
    const qsizetype at = Reply.indexOf(Ack);
    if (at < 0)
        return std::nullopt;
    // "xxACK12" has "ACK" at 2 and gives "12"; a reply that ends in "ACK" gives empty data, not
    // nullopt.
    return Reply.mid(at + Ack.size());
}

bool HasAck(const QByteArray& Reply) { return Reply.contains(Ack); }

QByteArray ReadPageRequest(uint8_t PageByte) { return QByteArrayLiteral("RAE") + char(PageByte); }

QByteArray WritePageRequest(uint8_t PageByte, const QByteArray& Page)
{
    return QByteArrayLiteral("WAE") + char(PageByte) + Page;
}

QByteArray SetClockRequest(const QDateTime& Value)
{
    const QDate d = Value.date();
    const QTime t = Value.time();
    QByteArray msg = QByteArrayLiteral("STC");
    msg.append(char(t.second()));
    msg.append(char(t.minute()));
    msg.append(char(t.hour()));
    msg.append(char(d.day()));
    msg.append(char(d.month()));
    msg.append(char(0));
    // The year is reduced modulo 256: 2025 gives 25, and 1999 gives 255.
    msg.append(char((d.year() - 2000) & 0xFF));
    return msg;
}

QByteArray ReadCountsRequest(uint8_t Selector) { return QByteArrayLiteral("RAC") + char(Selector); }

std::optional<int> DecodeWhoAnswer(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = AckData(Reply);
    if (!data || data->isEmpty())
        return std::nullopt;
    // Digits only: anything else is not an answer.
    const QByteArray text = *data;
    // The digit check also turns away a sign or blanks, which toInt would accept, so "+9" and " 9"
    // are refused.
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    // Digits that overflow an int make toInt fail, so that reply is refused as well.
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> DecodeSecondsCount(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = DataOfAtLeast(Reply, SecondsCountDataSize);
    if (!data)
        return std::nullopt;
    return LittleEndian32(*data);
}

std::optional<QString> DecodeFirmwareText(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = AckData(Reply);
    if (!data)
        return std::nullopt;
    QString text = QString::fromLatin1(*data);
    qsizetype from = 0, to = text.size();
    while (from < to && IsBlankOrControl(text[from]))
        ++from;
    while (to > from && IsBlankOrControl(text[to - 1]))
        --to;
    text = text.mid(from, to - from);
    if (!text.isEmpty() && !(text.back() >= QChar('0') && text.back() <= QChar('9')))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

bool AsksFlashVariant(const QString& FirmwareText)
{
    if (FirmwareText.isEmpty())
        return false;
    const QChar first = FirmwareText[0];
    // Characters are compared, not numbers: "8.0" and "7.6" give true, while "7.5", "7.10" and "7"
    // give false.
    if (first > QChar('7'))
        return true;
    return first == QChar('7') && FirmwareText.size() >= 3 && FirmwareText[2] > QChar('5');
}

std::optional<char> DecodeFlashVariant(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = AckData(Reply);
    if (!data || data->isEmpty())
        return std::nullopt;
    // The byte is returned as it stands, with no check of its value.
    return (*data)[0];
}

double FirmwareVersionOf(const QString& FirmwareText)
{
    // "inf" and "nan" read as numbers but are no version.
    bool ok = false;
    double v = QLocale::c().toDouble(FirmwareText, &ok);
    if (ok && std::isfinite(v))
        return v;
    // The C locale is tried first, so "9.5" reads in any locale; the current locale then allows a
    // text such as "9,5".
    v = QLocale().toDouble(FirmwareText, &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

std::optional<QByteArray> DecodePageReply(const QByteArray& Reply)
{
    // The data is returned whole, so it can be longer than the 64 page bytes.
    return DataOfAtLeast(Reply, PageDataSize);
}

std::optional<uint32_t> DecodeAlarmTime(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = DataOfAtLeast(Reply, AlarmTimeDataSize);
    if (!data)
        return std::nullopt;
    return LittleEndian32(*data);
}

std::optional<TClockBytes> DecodeClockBytes(const QByteArray& Reply)
{
    const std::optional<QByteArray> data = DataOfAtLeast(Reply, ClockDataSize);
    if (!data)
        return std::nullopt;
    const QByteArray& d = *data;
    // The year byte covers 2000 to 2255: a byte of 25 gives 2025.
    return TClockBytes{At(d, 0), At(d, 1), At(d, 2), At(d, 3), At(d, 4), At(d, 5), 2000 + At(d, 6)};
}

std::optional<QDateTime> ClockDateTime(const TClockBytes& B)
{
    const QDate date(B.Year, B.Month, B.Day);
    const QTime time(B.Hour, B.Minute, B.Second);
    // Bytes such as month 13, day 30 of February or hour 24 give nullopt.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return DeviceWallClock(date, time);
}

std::optional<uint16_t> DecodeGasReading(const QByteArray& Reply) { return LetterAndValue(Reply, "R"); }

std::optional<uint16_t> DecodeCounts(const QByteArray& Reply) { return LetterAndValue(Reply, "BST"); }

}  // namespace quilant
