#pragma once

// A value as one cell of a tab-separated line, as the dump tool and the text outputs write
// it: tab, newline and backslash escaped (\t, \n, \\). Works on UTF-8 and on any code page
// whose tab, newline and backslash are the ASCII bytes.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pdx {

// The escaped text into a buffer with room for 2 * text.size() bytes; the end of what it wrote.
inline char* writeCell(char* to, std::string_view text)
{
    for (const char c : text) {
        if (c == '\t' || c == '\n' || c == '\\') {
            *to++ = '\\';
            *to++ = c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
        } else {
            *to++ = c;
        }
    }
    return to;
}

// The same appended to `out`.
inline void appendCell(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.resize(start + 2 * text.size());
    out.resize(static_cast<std::size_t>(writeCell(out.data() + start, text) - out.data()));
}

// A stored Alpha field's bytes (up to the first NUL, at most `size`) as a cell into a buffer
// with room for 2 * size bytes: the end of what it wrote, or nullptr when they are not all
// ASCII (decode them instead). Eight plain bytes are copied at a time.
inline char* writeAsciiCell(char* to, const std::uint8_t* stored, std::size_t size)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto hasByte = [](std::uint64_t w, std::uint8_t b) {
        const std::uint64_t v = w ^ (ones * b);
        return (v - ones) & ~v & highs;
    };
    const char* text = reinterpret_cast<const char*>(stored);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8, to += 8) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if ((w & highs) | hasByte(w, 0) | hasByte(w, '\t') | hasByte(w, '\n') | hasByte(w, '\\'))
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
