#pragma once

// The character set name of a table's code page, as both Qt's converters and iconv know it:
// the DOS code pages as IBMnnn, 936 as GBK, every other one as windows-nnnn.

#include <string>

namespace pdx {

inline std::string charsetName(int codePage)
{
    switch (codePage) {
    case 437:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 863:
    case 865:
    case 866:
        return "IBM" + std::to_string(codePage);
    case 936:
        return "GBK";
    default:
        return "windows-" + std::to_string(codePage);
    }
}

} // namespace pdx
