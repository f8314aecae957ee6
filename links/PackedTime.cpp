/*
 * Splits the packed time stamp into its fields, clamping day and month into range, and builds the
 * device time from them. The date is rejected only when the day does not exist in that month.
 */
#include "links/PackedTime.h"
#include "links/DeviceTime.h"

namespace packedtime {
namespace {
constexpr uint32_t SecondsMask = 0x1FFFF;
constexpr int DayShift = 17;
constexpr uint32_t DayMask = 0x1F;
constexpr int MonthShift = 22;
constexpr uint32_t MonthMask = 0x0F;
constexpr int YearShift = 26;
constexpr int BaseYear = 1990;
}  // namespace

TPackedParts SplitPackedTime(uint32_t Value)
{
    TPackedParts p{};
    const uint32_t s = Value & SecondsMask;
    p.Second = int(s % 60);
    p.Minute = int((s / 60) % 60);
    // The seconds field reaches 0x1FFFF = 131071, which is 36 hours. That value reads as 12:24:31.
    p.Hour = int((s / 3600) % 24);
    p.Day = int((Value >> DayShift) & DayMask);
    if (p.Day == 0)
        p.Day = 1;
    p.Month = int((Value >> MonthShift) & MonthMask);
    if (p.Month == 0)
        p.Month = 1;
    else if (p.Month > 12)
        p.Month = 12;
    // The year field is six bits, so years run from 1990 to 2053.
    p.Year = BaseYear + int(Value >> YearShift);
    return p;
}

std::optional<QDateTime> DecodePackedTime(uint32_t Value)
{
    const TPackedParts p = SplitPackedTime(Value);
    const QDate date(p.Year, p.Month, p.Day);
    if (!date.isValid())
        return std::nullopt;
    return DeviceWallClock(date, QTime(p.Hour, p.Minute, p.Second));
}

}  // namespace packedtime
