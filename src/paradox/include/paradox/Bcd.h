#pragma once

// The 17-byte BCD field: byte 0 holds the sign (bit 7 set = positive), bit 6 (set = not NULL)
// and the decimals (bits 0-5); 32 nibbles of digits follow, all complemented when negative.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdx {

inline constexpr int kBcdBytes = 17;
inline constexpr int kBcdMaxDigits = 32;
// The engine fills BCD fields from doubles: digits past this many significant ones are noise.
inline constexpr int kBcdSignificantDigits = 15;

// Decimal text of a non-NULL value ("-1.23", "0.00"); false when a digit nibble is above 9.
// Values with more significant digits than a double holds are rounded to
// kBcdSignificantDigits and lose their trailing zeros.
bool decodeBcd(const std::uint8_t* value, std::string& text);

} // namespace pdx
