#pragma once

// Small helpers shared by the writer tests: a temporary directory and whole-file reads.

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace writertest {

using testsupport::TempDir;

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// The shared real-table fixtures, or an empty path when this build has none.
inline std::filesystem::path paradoxFixtures()
{
#ifdef VANTREL_SHARED_DIR
    const std::filesystem::path dir =
        std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "paradox";
    if (std::filesystem::is_directory(dir))
        return dir;
#endif
    return {};
}

} // namespace writertest
