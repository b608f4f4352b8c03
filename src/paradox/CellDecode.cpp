/*
 * Turns the raw bytes of one field into C++ values. The value functions defined here give zero or
 * empty text for a NULL, so a caller that must tell the two apart asks cellIsNull first. Numbers
 * are stored big-endian with altered sign bits, which leaves all-zero bytes free to mean NULL.
 */
#include "CellDecode.h"

#include "paradox/Bcd.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pdx::detail {
namespace {

bool allZero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace

bool cellIsNull(const Field& f, const std::uint8_t* p)
{
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Logical:
        return p[0] == 0;
    case FieldType::Bcd:
        return (p[0] & 0x40) == 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return le32(p + f.size - kBlobTail + 4) == 0;
    default:
        return allZero(p, static_cast<std::size_t>(f.size));
    }
}

std::int32_t cellInteger(const Field& f, const std::uint8_t* p)
{
    if (f.type == FieldType::Short) {
        if (p[0] == 0 && p[1] == 0)
            return 0;
        // Stored with the sign bit flipped: 0x8005 gives 5, 0x7FFF gives -1.
        return static_cast<std::int16_t>(be16(p) ^ 0x8000u);
    }
    return cellInt32(p);
}

double cellDouble(const std::uint8_t* p)
{
    if (allZero(p, 8))
        return 0.0;
    std::uint64_t v = be64(p);
    // A set top bit marks a non-negative number with just that bit flipped; a negative one has all
    // its bits inverted. So 1.0 is stored as 0xBFF0000000000000.
    if (v & 0x8000000000000000ull)
        v &= ~0x8000000000000000ull;
    else
        v = ~v;
    return std::bit_cast<double>(v);
}

std::string cellBytes(const Field& f, const std::uint8_t* p)
{
    if (allZero(p, static_cast<std::size_t>(f.size)))
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.size));
}

bool cellBcd(const std::uint8_t* p, std::string& text)
{
    text.clear();
    if ((p[0] & 0x40) == 0)
        return true;
    return decodeBcd(p, text);
}

void expectType(const Layout& l, const Field& f, std::initializer_list<FieldType> types)
{
    if (std::find(types.begin(), types.end(), f.type) == types.end())
        l.fail("field " + f.name + " has type " + hex(static_cast<unsigned>(f.type)) +
               ", not the one asked for");
}

} // namespace pdx::detail
