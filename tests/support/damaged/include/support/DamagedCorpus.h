#pragma once

// Damaged tables derived from the real fixtures: each one breaks one rule of the format (a
// count out of range, a chain that loops, a memo pointer past the memo file, ...).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DamagedTable {
    std::string id;        // a test name: letters, digits, '_'
    std::string tableName; // the .DB's name, which every error message must carry
    std::vector<std::uint8_t> db;
    std::vector<std::uint8_t> mb; // empty: no memo file
};

// The password the encrypted fixtures use.
inline constexpr const char* kFixturePassword = "123";

// fixtures: the fixtures/paradox directory. Empty when it is absent.
std::vector<DamagedTable> damagedTables(const std::filesystem::path& fixtures);

// Tables that read without an error but hold dates, times and timestamps that cannot be (NaN,
// the infinities, below day one or past 9999-12-31, a time below 0 or from 24 h on): readers
// must show them as such, without undefined behaviour. Each id names the value.
std::vector<DamagedTable> impossibleValueTables(const std::filesystem::path& fixtures);

// Writes every damaged table and impossible-value table as one fuzz input (<id>.bin: .DB,
// separator, .MB) into dir, and the intact fixtures of up to 128 KiB as seeds
// (seed_<dir>_<name>.bin). Returns the number of files.
std::size_t writeFuzzCorpus(const std::filesystem::path& fixtures,
                            const std::filesystem::path& dir);
