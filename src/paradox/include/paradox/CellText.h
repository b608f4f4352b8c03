#pragma once

// A value as one cell of a tab-separated line, as the dump tool and the text outputs write
// it: tab, newline and backslash escaped (\t, \n, \\). Works on UTF-8 and on any code page
// whose tab, newline and backslash are the ASCII bytes.

#include <string>
#include <string_view>

namespace pdx {

inline void appendCell(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

} // namespace pdx
