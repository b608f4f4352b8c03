#pragma once

// The typed decoding of one field's bytes, shared by every reader. Internal to the library.

#include "Header.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pdx::detail {

bool cellIsNull(const Field& f, const std::uint8_t* p);
std::string_view cellAlpha(const Field& f, const std::uint8_t* p);
std::int32_t cellInteger(const Field& f, const std::uint8_t* p);
double cellDouble(const std::uint8_t* p); // Number, Currency, Timestamp; 0 for NULL
// Date, Time; 0 for NULL. Inline: passes over every record decode one a row.
inline std::int32_t cellInt32(const std::uint8_t* p)
{
    const std::uint32_t v = be32(p);
    return v == 0 ? 0 : static_cast<std::int32_t>(v ^ 0x80000000u);
}
bool cellLogical(const std::uint8_t* p);
std::string cellBytes(const Field& f, const std::uint8_t* p);
// false when the value is not a valid BCD number
bool cellBcd(const std::uint8_t* p, std::string& text);

// Checks the field has one of the types; throws Error naming it otherwise.
void expectType(const Layout& layout, const Field& f, std::initializer_list<FieldType> types);

} // namespace pdx::detail
