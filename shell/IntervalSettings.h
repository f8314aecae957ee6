#pragma once
// The three interval settings that the dock setup window edits: the network
// verification period (minutes), the listening-mode period and its units.
// The window offers a fixed list of values for each; a stored value outside
// its list shows the list's fallback entry there (the setting itself keeps
// its value until the window's OK writes the entry shown).

#include <cstdint>

namespace intervals {

// Verification period: combo entries 5 to 60 minutes.
inline constexpr int32_t VerifyFirst = 5;
inline constexpr int32_t VerifyLast = 60;
// Listening period: combo entries 1 to 60.
inline constexpr int32_t ListeningFirst = 1;
inline constexpr int32_t ListeningLast = 60;
// Both interval combos fall back to their twelfth entry.
inline constexpr int FallbackIndex = 11;
// Listening units: 1 minutes, 2 hours, 3 days; the fallback is "Hour(s)".
inline constexpr int32_t UnitsFirst = 1;
inline constexpr int32_t UnitsLast = 3;
inline constexpr int UnitsFallbackIndex = 1;

// The combo index of Value in a list of the values First..Last, or Fallback.
inline int IndexOfValue(int32_t Value, int32_t First, int32_t Last, int Fallback)
{
    return (Value >= First && Value <= Last) ? int(Value - First) : Fallback;
}

}  // namespace intervals
