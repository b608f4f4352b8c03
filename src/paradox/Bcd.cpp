/*
 * Turns a packed decimal, a sign and scale byte followed by two digits per byte, into plain text.
 * Digits are unpacked, checked, rounded to the significant limit and then split at the decimal
 * point. The output string is touched only after every check has passed.
 */
#include "paradox/Bcd.h"

#include <array>

namespace pdx {

bool decodeBcd(const std::uint8_t* value, std::string& text)
{
    const bool negative = (value[0] & 0x80) == 0;
    const int decimals = value[0] & 0x3F;
    if (decimals > kBcdMaxDigits)
        return false;

    // digits[0] is room for a carry out of the first nibble.
    std::array<int, kBcdMaxDigits + 1> digits{};
    for (int i = 0; i < kBcdMaxDigits; ++i) {
        const std::uint8_t byte = value[1 + i / 2];
        int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        // Negative values store each digit complemented: a stored 12 means 3.
        if (negative)
            nibble = 15 - nibble;
        digits[static_cast<std::size_t>(i + 1)] = nibble;
    }
    int first = 1;
    while (first <= kBcdMaxDigits && digits[static_cast<std::size_t>(first)] == 0)
        ++first;
    // Leading zeros do not count towards the limit. An all-zero value leaves first past the end,
    // so nothing is cut.
    const int keepEnd = first + kBcdSignificantDigits; // one past the last kept digit
    const bool cut = keepEnd <= kBcdMaxDigits;
    const int checkEnd = cut ? keepEnd + 1 : kBcdMaxDigits + 1; // kept digits + rounding digit
    for (int i = first; i < checkEnd; ++i)
        if (digits[static_cast<std::size_t>(i)] > 9)
            return false;
    if (cut) {
        const bool roundUp = digits[static_cast<std::size_t>(keepEnd)] >= 5;
        for (int i = keepEnd; i <= kBcdMaxDigits; ++i)
            digits[static_cast<std::size_t>(i)] = 0;
        // Rounds the magnitude half up: a kept 1299 followed by 5 becomes 1300. A carry out of all
        // kept digits lands one place before first.
        for (int i = keepEnd - 1; roundUp && i >= 0; --i) {
            auto& digit = digits[static_cast<std::size_t>(i)];
            if (++digit < 10)
                break;
            digit = 0;
        }
    }

    // With 2 decimals the last two digits form the fraction.
    const int pointAt = kBcdMaxDigits + 1 - decimals; // index of the first decimal
    std::string integer;
    for (int i = 0; i < pointAt; ++i)
        if (!integer.empty() || digits[static_cast<std::size_t>(i)] != 0)
            integer += static_cast<char>('0' + digits[static_cast<std::size_t>(i)]);
    std::string fraction;
    for (int i = pointAt; i <= kBcdMaxDigits; ++i)
        fraction += static_cast<char>('0' + digits[static_cast<std::size_t>(i)]);
    // Only a rounded value loses trailing zeros; otherwise the stored scale shows, as in 1.50.
    if (cut)
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
    bool zero = true;
    for (int digit : digits)
        zero = zero && digit == 0;

    text.clear();
    if (negative && !zero)
        text += '-';
    text += integer.empty() ? "0" : integer;
    if (!fraction.empty()) {
        text += '.';
        text += fraction;
    }
    return true;
}

} // namespace pdx
