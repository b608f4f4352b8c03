#pragma once

// The typed decoding of one field's bytes, shared by every reader. Internal to the library.

#include "Header.h"
#include "paradox/CellValue.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace pdx::detail {

bool cellIsNull(const Field& f, const std::uint8_t* p);
std::int32_t cellInteger(const Field& f, const std::uint8_t* p);
double cellDouble(const std::uint8_t* p); // Number, Currency, Timestamp; 0 for NULL
// cellAlpha, cellInt32 (Date, Time) and cellLogical: paradox/CellValue.h
std::string cellBytes(const Field& f, const std::uint8_t* p);
// false when the value is not a valid BCD number
bool cellBcd(const std::uint8_t* p, std::string& text);

// Checks the field has one of the types; throws Error naming it otherwise.
void expectType(const Layout& layout, const Field& f, std::initializer_list<FieldType> types);

} // namespace pdx::detail
