/*
 * Little-endian byte access to the 64-byte configuration page, plus helpers for the instrument's
 * packed date and time. Every read or write checks Fits first: an offset that would run past the
 * page reads as 0 and writes nothing. The bit setters read the field, change one bit and write the
 * field back through these same accessors.
 */
#include "links/QuilantPages.h"
#include "links/DeviceTime.h"

namespace quilantpage {

QByteArray TEEPage::ToByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), PageSize);
}

bool TEEPage::Assign(std::span<const uint8_t> Source)
{
    // A short source is rejected before anything is copied, so the page stays intact. A longer one
    // has only its first 64 bytes used.
    if (Source.size() < static_cast<size_t>(PageSize))
        return false;
    std::copy_n(Source.begin(), PageSize, Data.begin());
    return true;
}

bool TEEPage::Assign(const QByteArray& Source)
{
    // The QByteArray's bytes are viewed as unsigned and checked by the span overload.
    return Assign(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Source.constData()),
                                           static_cast<size_t>(Source.size())));
}

uint8_t TEEPage::U8(int Offset) const { return Fits(Offset, 1) ? Data[size_t(Offset)] : 0; }

uint16_t TEEPage::U16(int Offset) const
{
    if (!Fits(Offset, 2))
        return 0;
    // The low byte comes first: bytes 0x34 then 0x12 read as 0x1234.
    return static_cast<uint16_t>(Data[size_t(Offset)] | Data[size_t(Offset) + 1] << 8);
}

uint32_t TEEPage::U32(int Offset) const
{
    if (!Fits(Offset, 4))
        return 0;
    const size_t o = size_t(Offset);
    // Each byte is widened to uint32_t before shifting, so byte 3 shifted by 24 stays unsigned.
    return uint32_t(Data[o]) | uint32_t(Data[o + 1]) << 8 | uint32_t(Data[o + 2]) << 16 | uint32_t(Data[o + 3]) << 24;
}

void TEEPage::SetU8(int Offset, uint8_t Value)
{
    if (Fits(Offset, 1))
        Data[size_t(Offset)] = Value;
}

void TEEPage::SetU16(int Offset, uint16_t Value)
{
    if (!Fits(Offset, 2))
        return;
    Data[size_t(Offset)] = uint8_t(Value & 0xFF);
    Data[size_t(Offset) + 1] = uint8_t(Value >> 8);
}

void TEEPage::SetU32(int Offset, uint32_t Value)
{
    if (!Fits(Offset, 4))
        return;
    // Byte i takes bits 8i..8i+7: 0x12345678 is stored as 78 56 34 12.
    for (size_t i = 0; i < 4; ++i)
        Data[size_t(Offset) + i] = uint8_t((Value >> (8 * i)) & 0xFF);
}

void TEEPage::SetBit8(int Offset, int Bit, bool Value)
{
    if (Bit < 0 || Bit > 7)
        return;
    const uint8_t mask = uint8_t(1u << Bit);
    // Setting bit 3 of 0x01 gives 0x09; clearing it again gives 0x01.
    SetU8(Offset, Value ? uint8_t(U8(Offset) | mask) : uint8_t(U8(Offset) & ~mask));
}

void TEEPage::SetBit16(int Offset, int Bit, bool Value)
{
    if (Bit < 0 || Bit > 15)
        return;
    const uint16_t mask = uint16_t(1u << Bit);
    SetU16(Offset, Value ? uint16_t(U16(Offset) | mask) : uint16_t(U16(Offset) & ~mask));
}

QString PackedTimeErrorText(uint32_t Value)
{
    const TPackedParts p = SplitPackedTime(Value);
    // The parts are shown in month/day/year order.
    return QStringLiteral("Error converting date time in FromQuilantTime Date= %1/%2/%3 %4:%5:%6")
        .arg(p.Month)
        .arg(p.Day)
        .arg(p.Year)
        .arg(p.Hour)
        .arg(p.Minute)
        .arg(p.Second);
}

QDateTime PackedTimeFallback() { return DeviceWallClock(QDate(2000, 1, 1), QTime(0, 0, 0)); }

QDateTime SecondsSincePowerOn(const QDateTime& PowerOn, uint32_t Seconds)
{
    // PowerOn is a moment of the PC: the time goes on from it in real seconds,
    // and the result is the PC's wall clock at that moment.
    return DeviceWallClock(PowerOn.addSecs(static_cast<qint64>(Seconds)));
}

}  // namespace quilantpage
