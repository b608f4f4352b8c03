// The index of a table's primary keys: each key's first row, keys that share a slot or a whole
// hash told apart, and keys that are absent.

#include "KeyIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using detail::KeyIndex;
using detail::ShortKeyHash;

// Every key on one hash: each search walks the whole run of slots and compares keys.
struct SameHash {
    std::size_t operator()(std::string_view) const { return 7; }
};
// Every key on the last slot of the smallest index, so that runs wrap around to the first.
struct LastSlot {
    std::size_t operator()(std::string_view) const { return 15; }
};
// Hashes that differ only above the 32 bits that pick a slot in these small indexes.
struct SameLowBits {
    std::size_t operator()(std::string_view key) const
    {
        return (std::size_t{key.size()} << 32) | 3u;
    }
};

struct Lookup {
    std::string key;
    std::optional<std::uint32_t> row;
};

struct IndexCase {
    const char* name;
    std::vector<std::string> keys; // by row
    std::vector<Lookup> lookups;
};

std::vector<IndexCase> indexCases()
{
    return {
        {"no keys", {}, {{"", std::nullopt}, {"C1", std::nullopt}}},
        {"distinct keys",
         {"C1", "C2", "C10", "C3"},
         {{"C1", 0}, {"C2", 1}, {"C10", 2}, {"C3", 3}, {"C4", std::nullopt}}},
        {"equal keys give the first row",
         {"B", "A", "B", "A", "B", "C", "A"},
         {{"A", 1}, {"B", 0}, {"C", 5}, {"D", std::nullopt}}},
        {"a blank key is a key",
         {"X", "", "Y", ""},
         {{"", 1}, {"X", 0}, {"Y", 2}, {" ", std::nullopt}}},
        {"prefixes, letter case and blanks are other keys",
         {"ab", "a", "abc", "AB", "ab "},
         {{"ab", 0}, {"a", 1}, {"abc", 2}, {"AB", 3}, {"ab ", 4}, {"Ab", std::nullopt}}},
        {"bytes beyond ASCII and zero bytes",
         {std::string("\xe9t\xe9", 3), std::string("a\0b", 3), "a"},
         {{std::string("\xe9t\xe9", 3), 0},
          {std::string("a\0b", 3), 1},
          {"a", 2},
          {std::string("a\0", 2), std::nullopt}}},
        // A slot keeps a key of up to 11 bytes itself (the record numbers are 10) and compares
        // a longer one where it is.
        {"keys about the length a slot keeps",
         {"R000000133", "R0000001330", "R00000013301", "R00000013302",
          std::string("R000000133\0", 11), std::string("R0000001330\0", 12)},
         {{"R000000133", 0},
          {"R0000001330", 1},
          {"R00000013301", 2},
          {"R00000013302", 3},
          {std::string("R000000133\0", 11), 4},
          {std::string("R0000001330\0", 12), 5},
          {"R000000134", std::nullopt},
          {"R0000001331", std::nullopt},
          {"R00000013303", std::nullopt},
          {std::string("R00000013301\0", 13), std::nullopt}}},
        {"keys longer than a slot keeps",
         {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPR",
          std::string("ABCDEFGHIJKLMNO\0", 16), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
         {{"ABCDEFGHIJKLMNO", 0},
          {"ABCDEFGHIJKLMNOP", 1},
          {"ABCDEFGHIJKLMNOPQ", 2},
          {"ABCDEFGHIJKLMNOPR", 3},
          {std::string("ABCDEFGHIJKLMNO\0", 16), 4},
          {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 5},
          {"ABCDEFGHIJKLMNOQ", std::nullopt},
          {"ABCDEFGHIJKLMNOPS", std::nullopt},
          {std::string("ABCDEFGHIJKLMNOP\0", 17), std::nullopt},
          {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678", std::nullopt}}},
    };
}

// The keys inserted one by one, and all at once with their hashes worked out beforehand.
template <class Hash> void checkCases(const char* hashName)
{
    for (const IndexCase& c : indexCases()) {
        for (const bool allAtOnce : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + hashName +
                         (allAtOnce ? ", all at once" : ", one by one"));
            KeyIndex<Hash> index(c.keys.size());
            if (allAtOnce) {
                std::vector<std::string_view> keys;
                std::vector<std::size_t> hashes;
                for (const std::string& key : c.keys) {
                    keys.emplace_back(key);
                    hashes.push_back(KeyIndex<Hash>::hashOf(key));
                }
                index.insertAll(std::move(keys), hashes);
            } else {
                for (const std::string& key : c.keys)
                    index.insert(key);
            }
            for (const Lookup& l : c.lookups) {
                SCOPED_TRACE("key '" + l.key + "'");
                EXPECT_EQ(index.find(l.key), l.row);
            }
        }
    }
}

TEST(KeyIndexTest, FindsEachKeysFirstRowAndNothingForAnAbsentKey)
{
    checkCases<ShortKeyHash>("short-key hash");
    checkCases<std::hash<std::string_view>>("standard hash");
    checkCases<SameHash>("one hash for every key");
    checkCases<LastSlot>("runs wrapping around");
    checkCases<SameLowBits>("hashes equal in the kept bits");
}

TEST(KeyIndexTest, TheShortKeyHashTellsApartKeysThatDifferInAnyByteOrTheirLength)
{
    // Every length about the two loads' sizes, each key changed in one byte at each place, and
    // the zero-padded keys one byte longer: no two of these keys share a hash.
    const std::string base = "R0000123456789ABCDEFGHIJK";
    std::set<std::string> keys;
    for (std::size_t length = 0; length <= 24; ++length) {
        const std::string key = base.substr(0, length);
        keys.insert(key);
        keys.insert(key + '\0');
        for (std::size_t at = 0; at < length; ++at)
            for (const char other : {'x', '\0', '\xff'}) {
                std::string changed = key;
                changed[at] = other;
                keys.insert(changed);
            }
    }
    std::set<std::size_t> hashes;
    for (const std::string& key : keys)
        hashes.insert(ShortKeyHash()(key));
    EXPECT_EQ(hashes.size(), keys.size());

    // Only the key's own bytes count: the same key amid other bytes hashes the same.
    const std::string around = "xxxxxxxxR000012345yyyyyyyy";
    EXPECT_EQ(ShortKeyHash()(std::string_view(around).substr(8, 10)), ShortKeyHash()("R000012345"));
    EXPECT_EQ(ShortKeyHash()(std::string_view(around).substr(8, 3)), ShortKeyHash()("R00"));
}

TEST(KeyIndexTest, TheShortKeyHashSpreadsRecordNumbersOverTheSlots)
{
    // 100,000 record numbers that differ only in their last digits, over the 2^18 slots of an
    // index of them: as a random hash would, they take about 83,000 distinct slots (a hash whose
    // low bits missed some bytes would pile them on a few).
    std::set<std::size_t> slots;
    char key[16];
    for (int i = 0; i < 100'000; ++i) {
        std::snprintf(key, sizeof key, "R%09d", i);
        slots.insert(ShortKeyHash()(key) & ((std::size_t{1} << 18) - 1));
    }
    EXPECT_GT(slots.size(), 80'000u);
}

TEST(KeyIndexTest, AHashWorkedOutBeforehandFindsTheSameRows)
{
    const std::vector<std::string> keys = {"K2", "K1", "K2", "K3", "K1"};
    KeyIndex<> index(keys.size());
    for (const std::string& key : keys)
        index.insert(key, KeyIndex<>::hashOf(key));
    EXPECT_EQ(index.find("K2"), 0u);
    EXPECT_EQ(index.find("K1"), 1u);
    EXPECT_EQ(index.find("K3"), 3u);
    EXPECT_EQ(index.find("K4"), std::nullopt);
    // A search given the hash, its slot asked for ahead, finds what a plain search does.
    for (const std::string key : {"K1", "K2", "K3", "K4"}) {
        const std::size_t hash = KeyIndex<>::hashOf(key);
        index.prefetch(hash);
        EXPECT_EQ(index.find(key, hash), index.find(key)) << key;
    }
}

TEST(KeyIndexTest, ManyKeysWithManyRepeatsEachFindTheirFirstRow)
{
    // 100,000 rows over 1,000 keys, row r holding key r * 7 mod 1000, so that every key recurs
    // a hundred times; then the same keys on one hash, a long run of colliding slots.
    constexpr std::uint32_t kRows = 100'000, kKeys = 1000;
    std::vector<std::string> keys(kRows);
    std::vector<std::optional<std::uint32_t>> first(kKeys);
    for (std::uint32_t r = 0; r < kRows; ++r) {
        const std::uint32_t k = (r * 7) % kKeys;
        keys[r] = "C" + std::to_string(k);
        if (!first[k])
            first[k] = r;
    }
    KeyIndex<> index(kRows);
    for (const std::string& key : keys)
        index.insert(key);
    for (std::uint32_t k = 0; k < kKeys; ++k)
        ASSERT_EQ(index.find("C" + std::to_string(k)), first[k]) << "C" << k;
    EXPECT_EQ(index.find("C" + std::to_string(kKeys)), std::nullopt);
    EXPECT_EQ(index.find("C"), std::nullopt);

    KeyIndex<SameHash> colliding(kKeys);
    for (std::uint32_t k = 0; k < kKeys; ++k)
        colliding.insert(keys[k]);
    for (std::uint32_t k = 0; k < kKeys; ++k)
        ASSERT_EQ(colliding.find(keys[k]), k) << keys[k];
    EXPECT_EQ(colliding.find("C" + std::to_string(kKeys)), std::nullopt);
}

} // namespace
