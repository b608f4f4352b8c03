#pragma once

// A value as one cell of a tab-separated line, as the dump tool and the text outputs write
// it: tab, newline and backslash escaped (\t, \n, \\). Works on UTF-8 and on any code page
// whose tab, newline and backslash are the ASCII bytes.

#include <string>
#include <string_view>

namespace pdx {

inline void appendCell(std::string& out, std::string_view text)
{
    // Runs between the escaped characters go in whole: most cells have none.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\t' && c != '\n' && c != '\\')
            continue;
        out.append(text.data() + run, i - run);
        out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\\\";
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

} // namespace pdx
