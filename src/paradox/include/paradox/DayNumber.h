#pragma once

// The tables store a date as a day number: day 1 is 1 January of year 1 on the proleptic
// Gregorian calendar.

#include <chrono>
#include <cstdint>

namespace pdx {

// The Julian day number of day 0, for calendars that count Julian days.
inline constexpr std::int64_t kJulianDayOfDayZero = 1721425;
// The day number of 1970-01-01 (Julian day 2440588).
inline constexpr std::int32_t kDayNumberOfUnixEpoch = 2440588 - kJulianDayOfDayZero;

constexpr std::int32_t dayNumber(std::chrono::sys_days day)
{
    return static_cast<std::int32_t>(day.time_since_epoch().count() + kDayNumberOfUnixEpoch);
}

static_assert(dayNumber(std::chrono::sys_days(std::chrono::year(1) / 1 / 1)) == 1);

} // namespace pdx
