#pragma once

// A value as one cell of a tab-separated line, as the dump tool and the text outputs write
// it: a line per record, whatever the text holds. Tab, newline, carriage return and backslash
// are escaped (\t, \n, \r, \\), every other control character as \xHH: the C0 controls, DEL
// and, in UTF-8, the C1 controls U+0080 to U+009F (a code page's undefined bytes decode to
// them). So no cell breaks a line for any reader, and none reaches a terminal as a control
// sequence. Works on UTF-8 and, with Text::Bytes, on any code page whose first 128 bytes are
// ASCII (its bytes from 0x80 are its own characters there).

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pdx {

// What the bytes of a cell are: UTF-8, or a code page's bytes as stored.
enum class Text { Utf8, Bytes };

// The most bytes that writeCell writes for one byte of text.
inline constexpr std::size_t kCellGrowth = 4;

// Whether an ASCII byte is written escaped.
constexpr bool escapedInCell(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '\\';
}

// Whether a byte goes into a cell as it is: neither escaped nor 0xC2, which may start a C1
// control.
constexpr bool plainInCell(unsigned char c)
{
    return !escapedInCell(c) && c != 0xC2;
}

// The end of the plain ASCII bytes from `at` on, looked at eight at a time: bytes below 0x80
// that are neither control characters, nor DEL, nor one of `specials`. It may stop short of the
// first other byte by up to seven: from there a caller goes on byte by byte.
template <unsigned char... Specials>
inline std::size_t plainAsciiEnd(std::string_view text, std::size_t at)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto hasByte = [](std::uint64_t w, unsigned char b) {
        const std::uint64_t v = w ^ (ones * b);
        return (v - ones) & ~v & highs;
    };
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + at, 8);
        // A byte below 0x20 in a word without high bytes.
        const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
        if ((w & highs) | control | hasByte(w, 0x7F) | (hasByte(w, Specials) | ... | 0))
            break;
    }
    return at;
}

// The escaped text into a buffer with room for kCellGrowth * text.size() bytes; the end of
// what it wrote.
inline char* writeCell(char* to, std::string_view text, Text kind = Text::Utf8)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto hexEscape = [&](unsigned char c) {
        *to++ = '\\';
        *to++ = 'x';
        *to++ = digits[c >> 4];
        *to++ = digits[c & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\r' || c == '\\') {
            *to++ = '\\';
            *to++ = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        } else if (c < 0x20 || c == 0x7F) {
            hexEscape(c);
        } else if (c == 0xC2 && kind == Text::Utf8 && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
            // U+0080 to U+009F: two bytes in, four out.
            hexEscape(static_cast<unsigned char>(text[++i]));
        } else {
            *to++ = static_cast<char>(c);
        }
    }
    return to;
}

// The same appended to `out`.
inline void appendCell(std::string& out, std::string_view text, Text kind = Text::Utf8)
{
    // Most texts need no escape: they go in whole.
    bool plain = true;
    for (std::size_t i = plainAsciiEnd<'\\'>(text, 0); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        plain &= plainInCell(c);
    }
    if (plain) {
        out.append(text);
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + kCellGrowth * text.size());
    out.resize(static_cast<std::size_t>(writeCell(out.data() + start, text, kind) - out.data()));
}

// A stored Alpha field's bytes (up to the first NUL, at most `size`) as a cell into a buffer
// with room for kCellGrowth * size bytes: the end of what it wrote, or nullptr when they are
// not all ASCII (decode them instead). Eight plain bytes are copied at a time.
inline char* writeAsciiCell(char* to, const std::uint8_t* stored, std::size_t size)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto hasByte = [](std::uint64_t w, std::uint8_t b) {
        const std::uint64_t v = w ^ (ones * b);
        return (v - ones) & ~v & highs;
    };
    // A byte below 0x20 (NUL and the other controls) in a word without high bytes.
    const auto hasControl = [](std::uint64_t w) { return (w - ones * 0x20) & ~w & highs; };
    const char* text = reinterpret_cast<const char*>(stored);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8, to += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if ((w & highs) | hasControl(w) | hasByte(w, 0x7F) | hasByte(w, '\\'))
            break;
        std::memcpy(to, &w, 8);
    }
    for (; i < size && text[i] != 0; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            return nullptr;
        to = writeCell(to, std::string_view(&c, 1));
    }
    return to;
}

} // namespace pdx
