/*
 * Locates the shared Paradox fixtures, lets a test skip itself when they are absent, and moves
 * whole files between disk and byte vectors.
 */
#pragma once

// Shared by the engine tests: where the real fixtures are, file helpers, a temporary directory.

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace enginetest {

inline std::filesystem::path fixturesDir()
{
    return std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "paradox";
}

inline bool haveFixtures()
{
    return std::filesystem::is_directory(fixturesDir());
}

// A macro because GTEST_SKIP returns from the function it stands in; used in a test body, it ends
// that test. The do-while makes it a single statement, usable after an if.
#define VANTREL_REQUIRE_FIXTURES()                                                                 \
    do {                                                                                           \
        if (!enginetest::haveFixtures())                                                           \
            GTEST_SKIP() << "no Paradox fixtures at " << enginetest::fixturesDir();                \
    } while (false)

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

using testsupport::TempDir;

} // namespace enginetest
