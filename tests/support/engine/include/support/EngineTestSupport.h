#pragma once

// Shared by the engine tests: where the real fixtures are, file helpers, a temporary directory.

#include "paradox/Table.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Little-endian numbers of a file's header.
inline std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at) | (b.at(at + 1) << 8));
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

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
