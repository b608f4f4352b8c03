#pragma once

// The index of a table's primary key values (private to the table layer).

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace detail {

// The first row of each key: open addressing on the key's hash, each slot the hash and the
// row, so that a search touches one slot and the one key it compares. Rows are numbered in the
// order the keys are inserted. Hash: the key's hash (the standard one; tests give others).
template <class Hash = std::hash<std::string_view>> class KeyIndex {
public:
    // count: how many keys will be inserted.
    explicit KeyIndex(std::size_t count)
    {
        m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, count * 2)), Slot{});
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
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.row == kEmpty) {
                slot = {static_cast<std::uint32_t>(hash), row};
                return;
            }
            if (slot.hash == static_cast<std::uint32_t>(hash) && m_keys[slot.row] == key)
                return; // the first row of a key is the one found
        }
    }
    std::optional<std::uint32_t> find(std::string_view key) const
    {
        const std::size_t hash = hashOf(key);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            if (slot.row == kEmpty)
                return std::nullopt;
            if (slot.hash == static_cast<std::uint32_t>(hash) && m_keys[slot.row] == key)
                return slot.row;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t row = kEmpty;
    };
    std::size_t mask() const { return m_slots.size() - 1; }
    std::vector<Slot> m_slots;
    std::vector<std::string_view> m_keys; // by row
};

} // namespace detail
