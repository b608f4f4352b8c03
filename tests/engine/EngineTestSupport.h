#pragma once

// Shared by the engine tests: where the real fixtures are, file helpers, a temporary directory.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
public:
    TempDir()
    {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() /
                 ("vantrel-engine-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace enginetest
