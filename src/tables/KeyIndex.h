#pragma once

// The index of a table's primary key values (private to the table layer).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace detail {

// The first row of each key: open addressing on the key's hash, each slot the hash, the row
// and a short key's bytes, so that a search of a short key touches its slots only, and one of
// a longer key also the one key it compares. Rows are numbered in the order the keys are
// inserted. Hash: the key's hash (the standard one; tests give others).
template <class Hash = std::hash<std::string_view>> class KeyIndex {
public:
    // count: how many keys will be inserted.
    explicit KeyIndex(std::size_t count)
    {
        m_slots.resize(std::bit_ceil(std::max<std::size_t>(16, count * 2)));
        m_keys.reserve(count);
    }
    static std::size_t hashOf(std::string_view key) { return Hash{}(key); }
    // Keys stay where they are (the table's held bytes, or the store).
    void insert(std::string_view key) { insert(key, hashOf(key)); }
    // The same with the key's hashOf, worked out beforehand.
    void insert(std::string_view key, std::size_t hash)
    {
        const auto row = static_cast<std::uint32_t>(m_keys.size());
        m_keys.push_back(key);
        place(row, key, hash);
    }
    // Every key of an index made for keys.size() keys and still empty, in row order, each with
    // its hashOf: the keys become the index's own (no copy of them), and each key's first slot
    // is asked for a few keys ahead, so that the inserts do not wait for memory one by one.
    void insertAll(std::vector<std::string_view> keys, const std::vector<std::size_t>& hashes)
    {
        m_keys = std::move(keys);
        constexpr std::size_t kAhead = 8;
        const std::size_t n = m_keys.size();
        for (std::size_t r = 0; r < std::min(n, kAhead); ++r)
            prefetch(hashes[r]);
        for (std::size_t r = 0; r < n; ++r) {
            if (r + kAhead < n)
                prefetch(hashes[r + kAhead]);
            place(static_cast<std::uint32_t>(r), m_keys[r], hashes[r]);
        }
    }
    std::optional<std::uint32_t> find(std::string_view key) const { return find(key, hashOf(key)); }
    // The same with the key's hashOf, worked out beforehand (see prefetch).
    std::optional<std::uint32_t> find(std::string_view key, std::size_t hash) const
    {
        const Probe probe(key, hash);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            if (slot.row == kEmpty)
                return std::nullopt;
            if (matches(slot, probe, key))
                return slot.row;
        }
    }
    // Asks for the first slot of a key's search ahead of it: a pass over many keys hashes a few
    // ahead, so that their slots are on their way while it searches the ones before.
    void prefetch(std::size_t hash) const { __builtin_prefetch(&m_slots[hash & mask()]); }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    static constexpr std::size_t kShort = 16;   // key bytes kept in the slot
    static constexpr std::uint8_t kLong = 0xFF; // a longer key: compared where it is
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t row = kEmpty;
        std::uint8_t length = 0; // of a short key, else kLong
        char bytes[kShort] = {}; // a short key, zero-padded
    };
    // A key as the slots hold it.
    struct Probe {
        Probe(std::string_view key, std::size_t fullHash)
            : hash(static_cast<std::uint32_t>(fullHash)),
              length(key.size() <= kShort ? static_cast<std::uint8_t>(key.size()) : kLong)
        {
            if (length != kLong && !key.empty())
                std::memcpy(bytes, key.data(), key.size());
        }
        std::uint32_t hash;
        std::uint8_t length;
        char bytes[kShort] = {};
    };
    // The row of a key whose bytes are m_keys[row], unless the key has a row already.
    void place(std::uint32_t row, std::string_view key, std::size_t hash)
    {
        const Probe probe(key, hash);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.row == kEmpty) {
                slot.hash = probe.hash;
                slot.row = row;
                slot.length = probe.length;
                std::memcpy(slot.bytes, probe.bytes, kShort);
                return;
            }
            if (matches(slot, probe, key))
                return; // the first row of a key is the one found
        }
    }
    bool matches(const Slot& slot, const Probe& probe, std::string_view key) const
    {
        if (slot.hash != probe.hash || slot.length != probe.length)
            return false;
        if (probe.length != kLong)
            return std::memcmp(slot.bytes, probe.bytes, kShort) == 0;
        return m_keys[slot.row] == key;
    }
    std::size_t mask() const { return m_slots.size() - 1; }
    std::vector<Slot> m_slots;
    std::vector<std::string_view> m_keys; // by row
};

} // namespace detail
