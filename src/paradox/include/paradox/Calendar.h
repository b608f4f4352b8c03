#pragma once

// The ranges in which stored dates, times and timestamps are real values. A damaged or
// hand-made table can hold anything in those bytes; readers check a value before they turn it
// into a calendar date or a clock time.

#include <cmath>
#include <cstdint>
#include <optional>

namespace pdx {

inline constexpr std::int64_t MsPerDay = 86'400'000;
// Day 1 is 0001-01-01; the last day is 9999-12-31.
inline constexpr std::int64_t LastDay = 3'652'059;

inline bool validDay(std::int64_t day)
{
    return day >= 1 && day <= LastDay;
}

// Milliseconds since midnight; a time of day is below 24 hours.
inline bool validTimeMs(std::int64_t ms)
{
    return ms >= 0 && ms < MsPerDay;
}

struct DayAndTime {
    std::int32_t day; // as validDay
    std::int32_t ms;  // as validTimeMs, whole milliseconds (the fraction is dropped)
};

// A timestamp (milliseconds on the day numbering of dates) as its day and time of day; nullopt
// for NaN, the infinities and values outside the date range.
inline std::optional<DayAndTime> splitTimestamp(double ms)
{
    if (!std::isfinite(ms))
        return std::nullopt;
    const double day = std::floor(ms / static_cast<double>(MsPerDay));
    if (!(day >= 1 && day <= static_cast<double>(LastDay)))
        return std::nullopt;
    const double inDay = std::floor(ms - day * static_cast<double>(MsPerDay));
    if (!(inDay >= 0 && inDay < static_cast<double>(MsPerDay)))
        return std::nullopt;
    return DayAndTime{static_cast<std::int32_t>(day), static_cast<std::int32_t>(inDay)};
}

} // namespace pdx
