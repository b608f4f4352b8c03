#pragma once

// The memo file (.MB) that TableWriter builds beside a table: a 4 KiB header block, then
// sub-allocated blocks (type 3) for small values and single blocks (type 2) for large ones.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pdx {

class WriterMemoFile {
public:
    static constexpr std::size_t kUnit = 4096;
    // Values up to this length share sub-allocated blocks; longer ones get blocks of their own.
    static constexpr std::size_t kSubAllocatedMax = 2048;

    WriterMemoFile();

    // Stores prefix + data as one value and returns the record's offset|slot word.
    // prefix is the graphic fields' 8 extra bytes (empty for other types).
    std::uint32_t store(std::string_view prefix, std::string_view data);

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::uint32_t storeSingle(std::string_view prefix, std::string_view data);
    std::uint32_t storeSubAllocated(std::string_view prefix, std::string_view data);
    void openSubBlock();
    void noteFreeSpace();

    std::vector<std::uint8_t> m_bytes;
    std::size_t m_subBlock = 0; // offset of the open sub-allocated block; 0 when none
    unsigned m_nextUnit = 0;    // first free 16-byte unit in it
    int m_nextSlot = -1;        // next slot to hand out, counting down from 0x3F
};

} // namespace pdx
