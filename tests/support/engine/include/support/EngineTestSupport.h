#pragma once

// Shared by the engine tests: where the real fixtures are, file helpers, a temporary directory.

#include "paradox/Table.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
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

#define VANTREL_REQUIRE_FIXTURES()                                                                 \
    do {                                                                                           \
        if (!enginetest::haveFixtures())                                                           \
            GTEST_SKIP() << "no Paradox fixtures at " << enginetest::fixturesDir();                \
    } while (false)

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

// Options for tables that are complete when opened (fixtures, copies and tables written by the
// test): no quiet interval to wait out; the fixtures' password by default.
inline pdx::OpenOptions settledOptions(std::vector<std::string> passwords = {"123"})
{
    pdx::OpenOptions options;
    options.passwords = std::move(passwords);
    options.quietInterval = std::chrono::milliseconds(0);
    return options;
}

// The reader's error message of f, or an empty text when f throws none.
inline std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const pdx::Error& e) {
        return e.what();
    }
    return {};
}

} // namespace enginetest
