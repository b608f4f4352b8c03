#pragma once

// The index of a table's primary key values (private to the table layer).

#include "paradox/PageArray.h"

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

// A hash of a key of up to 16 bytes from two loads of at most 8 bytes each (overlapping for a
// key shorter than 16, never past its end) and two multiplies, instead of the standard hash's
// loop over the bytes: the keys searched are short texts (a table's record numbers). A longer
// key takes the standard hash.
struct ShortKeyHash {
    std::size_t operator()(std::string_view key) const noexcept
    {
        const char* p = key.data();
        const std::size_t n = key.size();
        std::uint64_t a = 0, b = 0;
        if (n >= 8) {
            if (n > 16)
                return std::hash<std::string_view>()(key);
            a = load<std::uint64_t>(p);
            b = load<std::uint64_t>(p + n - 8);
        } else if (n >= 4) {
            a = load<std::uint32_t>(p);
            b = load<std::uint32_t>(p + n - 4);
        } else if (n > 0) {
            const auto byte = [&](std::size_t i) { return std::uint64_t{std::uint8_t(p[i])}; };
            a = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
        }
        // Each multiply's high and low halves folded, so that every byte reaches the low bits
        // that pick a slot.
        return mix(mix(a ^ 0xa0761d6478bd642fULL, b ^ 0xe7037ed1a0b428dbULL),
                   n ^ 0x8ebc6af09c88c6e3ULL);
    }

private:
    template <class Word> static std::uint64_t load(const char* p)
    {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    __extension__ using Wide = unsigned __int128;
    static std::uint64_t mix(std::uint64_t a, std::uint64_t b)
    {
        const Wide product = static_cast<Wide>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
};

// The first row of each key: open addressing on the key's hash, each slot the row and a short
// key's bytes, so that a search of a short key touches its slots only, and one of a longer key
// also the one key it compares. Rows are numbered in the order the keys are inserted. Hash: the
// key's hash (ShortKeyHash; tests give others).
//
// A slot is 16 bytes on a 16-byte edge, four to a cache line, and an empty one is all zero: the
// slots are a pdx::PageArray, zeroed memory that needs no filling, on huge pages when they are
// many (100,000 keys take 4 MiB, whose small pages each cost a fault and a TLB entry). A key of up
// to 11 bytes (a table's record numbers) lies in its slot whole and is told apart by its bytes and
// length alone; a longer one keeps its hash there instead, and a slot with that hash compares the
// key.
template <class Hash = ShortKeyHash> class KeyIndex {
public:
    // count: how many keys will be inserted.
    explicit KeyIndex(std::size_t count)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, count * 2)))
    {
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
            if (slot.taken == 0)
                return std::nullopt;
            if (matches(slot, probe, key))
                return slot.taken - 1;
        }
    }
    // Asks for the first slot of a key's search ahead of it: a pass over many keys hashes a few
    // ahead, so that their slots are on their way while it searches the ones before.
    void prefetch(std::size_t hash) const { __builtin_prefetch(&m_slots[hash & mask()]); }

private:
    static constexpr std::size_t kShort = 11;   // key bytes kept in the slot
    static constexpr std::uint8_t kLong = 0xFF; // a longer key: its hash kept, compared where it is
    static constexpr std::size_t kCompared = kShort + 1; // the bytes and the length
    struct alignas(16) Slot {
        char bytes[kShort];  // a short key, zero-padded; a longer key's hash
        std::uint8_t length; // of a short key, else kLong
        std::uint32_t taken; // the row + 1; 0 = empty
    };
    static_assert(sizeof(Slot) == 16 && offsetof(Slot, length) == kShort);
    // A key as the slots hold it: what a slot of it compares equal to in its first kCompared bytes.
    struct Probe {
        Probe(std::string_view key, std::size_t fullHash)
        {
            if (key.size() <= kShort) {
                if (!key.empty())
                    std::memcpy(bytes, key.data(), key.size());
                bytes[kShort] = static_cast<char>(key.size());
            } else {
                const std::uint64_t hash = fullHash;
                std::memcpy(bytes, &hash, sizeof hash);
                bytes[kShort] = static_cast<char>(kLong);
            }
        }
        bool isLong() const { return static_cast<std::uint8_t>(bytes[kShort]) == kLong; }
        char bytes[kCompared] = {};
    };
    static_assert(sizeof(std::uint64_t) <= kShort);
    // The row of a key whose bytes are m_keys[row], unless the key has a row already.
    void place(std::uint32_t row, std::string_view key, std::size_t hash)
    {
        const Probe probe(key, hash);
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            Slot& slot = m_slots[i];
            if (slot.taken == 0) {
                std::memcpy(&slot, probe.bytes, kCompared);
                slot.taken = row + 1;
                return;
            }
            if (matches(slot, probe, key))
                return; // the first row of a key is the one found
        }
    }
    bool matches(const Slot& slot, const Probe& probe, std::string_view key) const
    {
        if (std::memcmp(&slot, probe.bytes, kCompared) != 0)
            return false;
        return !probe.isLong() || m_keys[slot.taken - 1] == key;
    }
    std::size_t mask() const { return m_slots.size() - 1; }
    pdx::PageArray<Slot> m_slots;
    std::vector<std::string_view> m_keys; // by row
};

} // namespace detail
