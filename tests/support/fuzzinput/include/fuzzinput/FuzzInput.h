#pragma once

// One fuzz input holds a .DB and, after a separator, its .MB, so that one byte string can
// drive both files (and the replay corpus is a plain directory of files).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzinput {

inline constexpr std::string_view kMemoSeparator = "\n--VANTREL-MB--\n";

struct Parts {
    std::vector<std::uint8_t> db;
    std::vector<std::uint8_t> mb;
};

inline Parts split(const std::uint8_t* data, std::size_t size)
{
    const auto* sep = reinterpret_cast<const std::uint8_t*>(kMemoSeparator.data());
    const auto* end = data + size;
    const auto* at = std::search(data, end, sep, sep + kMemoSeparator.size());
    Parts parts;
    parts.db.assign(data, at);
    if (at != end)
        parts.mb.assign(at + kMemoSeparator.size(), end);
    return parts;
}

inline std::vector<std::uint8_t> join(const std::vector<std::uint8_t>& db,
                                      const std::vector<std::uint8_t>& mb)
{
    std::vector<std::uint8_t> out(db);
    if (!mb.empty()) {
        out.insert(out.end(), kMemoSeparator.begin(), kMemoSeparator.end());
        out.insert(out.end(), mb.begin(), mb.end());
    }
    return out;
}

} // namespace fuzzinput
