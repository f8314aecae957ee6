#include "links/QuilantPages.h"

namespace quilantpage {

namespace {
constexpr uint32_t SecondsMask = 0x1FFFF;
constexpr int DayShift = 17;
constexpr uint32_t DayMask = 0x1F;
constexpr int MonthShift = 22;
constexpr uint32_t MonthMask = 0x0F;
constexpr int YearShift = 26;
constexpr int BaseYear = 1990;
}  // namespace

QByteArray TEEPage::ToByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(Data.data()), PageSize);
}

bool TEEPage::Assign(std::span<const uint8_t> Source)
{
    if (Source.size() < static_cast<size_t>(PageSize))
        return false;
    std::copy_n(Source.begin(), PageSize, Data.begin());
    return true;
}

bool TEEPage::Assign(const QByteArray& Source)
{
    return Assign(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Source.constData()),
                                           static_cast<size_t>(Source.size())));
}

uint8_t TEEPage::U8(int Offset) const { return Fits(Offset, 1) ? Data[size_t(Offset)] : 0; }

uint16_t TEEPage::U16(int Offset) const
{
    if (!Fits(Offset, 2))
        return 0;
    return static_cast<uint16_t>(Data[size_t(Offset)] | Data[size_t(Offset) + 1] << 8);
}

uint32_t TEEPage::U32(int Offset) const
{
    if (!Fits(Offset, 4))
        return 0;
    const size_t o = size_t(Offset);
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
    for (size_t i = 0; i < 4; ++i)
        Data[size_t(Offset) + i] = uint8_t((Value >> (8 * i)) & 0xFF);
}

void TEEPage::SetBit8(int Offset, int Bit, bool Value)
{
    if (Bit < 0 || Bit > 7)
        return;
    const uint8_t mask = uint8_t(1u << Bit);
    SetU8(Offset, Value ? uint8_t(U8(Offset) | mask) : uint8_t(U8(Offset) & ~mask));
}

void TEEPage::SetBit16(int Offset, int Bit, bool Value)
{
    if (Bit < 0 || Bit > 15)
        return;
    const uint16_t mask = uint16_t(1u << Bit);
    SetU16(Offset, Value ? uint16_t(U16(Offset) | mask) : uint16_t(U16(Offset) & ~mask));
}

TPackedParts SplitPackedTime(uint32_t Value)
{
    TPackedParts p{};
    const uint32_t s = Value & SecondsMask;
    p.Second = int(s % 60);
    p.Minute = int(((s - uint32_t(p.Second)) / 60) % 60);
    p.Hour = int(((s - uint32_t(p.Minute) * 60 - uint32_t(p.Second)) / 3600) % 24);
    p.Day = int((Value >> DayShift) & DayMask);
    if (p.Day == 0)
        p.Day = 1;
    p.Month = int((Value >> MonthShift) & MonthMask);
    if (p.Month == 0)
        p.Month = 1;
    else if (p.Month > 12)
        p.Month = 12;
    p.Year = BaseYear + int(Value >> YearShift);
    return p;
}

std::optional<QDateTime> DecodePackedTime(uint32_t Value)
{
    const TPackedParts p = SplitPackedTime(Value);
    const QDate date(p.Year, p.Month, p.Day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(p.Hour, p.Minute, p.Second));
}

QString PackedTimeErrorText(uint32_t Value)
{
    const TPackedParts p = SplitPackedTime(Value);
    return QStringLiteral("Error converting date time in FromQuilantTime Date= %1/%2/%3 %4:%5:%6")
        .arg(p.Month)
        .arg(p.Day)
        .arg(p.Year)
        .arg(p.Hour)
        .arg(p.Minute)
        .arg(p.Second);
}

QDateTime PackedTimeFallback() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0)); }

QDateTime SecondsSincePowerOn(const QDateTime& PowerOn, uint32_t Seconds)
{
    return PowerOn.addSecs(static_cast<qint64>(Seconds));
}

}  // namespace quilantpage
