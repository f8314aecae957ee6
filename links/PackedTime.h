#pragma once
// The packed date and time of the dock's test records and of the
// instrument's pages and logs: bits 0-16 seconds since midnight (hours taken
// modulo 24), 17-21 day (0 read as 1), 22-25 month (0 read as 1, above 12 as
// 12), 26-31 year less 1990. Pure.

#include <QDateTime>

#include <cstdint>
#include <optional>

namespace packedtime {

struct TPackedParts {
    int Year, Month, Day, Hour, Minute, Second;
};
TPackedParts SplitPackedTime(uint32_t Value);
// The device time of a packed value (DeviceTime.h: the fields as written,
// milliseconds 0, valid in every zone); nullopt when the fields do not form a
// valid date (31 April).
std::optional<QDateTime> DecodePackedTime(uint32_t Value);

}  // namespace packedtime
