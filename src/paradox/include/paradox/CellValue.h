#pragma once

// The decoding of the field types that passes over many records read, inline so that a pass
// decodes a cell without a call: shared by Cell's accessors and the library's own decoding.

#include "paradox/Bytes.h"
#include "paradox/Table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pdx::detail {

// An Alpha field's text: up to its first NUL.
inline std::string_view cellAlpha(const Field& f, const std::uint8_t* p)
{
    const auto size = static_cast<std::size_t>(f.size);
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, size));
    return {reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p) : size};
}

// Date, Time: big-endian with the sign bit flipped; 0 for NULL.
inline std::int32_t cellInt32(const std::uint8_t* p)
{
    const std::uint32_t v = be32(p);
    return v == 0 ? 0 : static_cast<std::int32_t>(v ^ 0x80000000u);
}

inline bool cellLogical(const std::uint8_t* p)
{
    return (p[0] & 0x7F) != 0;
}

} // namespace pdx::detail
