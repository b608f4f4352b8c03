/*
 * Builds a memo file image in memory, growing one byte vector by whole 4096-byte units behind the
 * header. A value goes either into a block of its own or into the open shared block, depending on
 * the combined length of prefix and data. The returned word holds the block's offset with a slot
 * number, or 0xFF, in the low byte. After each small value the header's entry for the open block
 * is rewritten to match the room left.
 */
#include "paradox_writer/WriterMemo.h"

#include "paradox/Table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace pdx {
namespace {

constexpr std::size_t kSubUnit = 16;
constexpr std::size_t kSlots = 64;
constexpr std::size_t kSlotTable = 12;                                   // slot table offset
// The slot table ends at byte 12 + 64 * 5 = 332, so data starts at the next 16-byte boundary, 336,
// which is unit 21.
constexpr unsigned kFirstDataUnit = (kSlotTable + kSlots * 5 + 15) / 16; // 21
constexpr unsigned kUnitsPerBlock = WriterMemoFile::kUnit / kSubUnit;    // 256
constexpr std::uint16_t kModification = 1;
constexpr std::size_t kFreeListEntry = 0x38;

// The fixed part of the header block as the host's engine writes it: block type 0 of one
// unit, modification count 1, then constant words.
constexpr std::array<std::uint8_t, 0x2C> kHeaderStart{
    0x00, 0x01, 0x00, 0x01, 0x00, 0x82, 0x73, 0x02, 0x00, 0x29, 0x00, 0x00, 0x10, 0x00, 0x10,
    0x00, 0x10, 0x40, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1, 0x02, 0x00};

void putU16(std::uint8_t* p, std::size_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void putU32(std::uint8_t* p, std::size_t v)
{
    putU16(p, v & 0xFFFF);
    putU16(p + 2, (v >> 16) & 0xFFFF);
}

} // namespace

WriterMemoFile::WriterMemoFile() : m_bytes(kUnit, 0)
{
    std::copy(kHeaderStart.begin(), kHeaderStart.end(), m_bytes.begin());
}

std::uint32_t WriterMemoFile::store(std::string_view prefix, std::string_view data)
{
    if (prefix.size() + data.size() <= kSubAllocatedMax)
        return storeSubAllocated(prefix, data);
    return storeSingle(prefix, data);
}

std::uint32_t WriterMemoFile::storeSingle(std::string_view prefix, std::string_view data)
{
    const std::size_t length = prefix.size() + data.size();
    // Rounds up with the 9 header bytes included: 4087 bytes still fit one unit, 4088 need two.
    const std::size_t units = (9 + length + kUnit - 1) / kUnit;
    const std::size_t offset = m_bytes.size();
    // Checked before the resize, so a refused value leaves the image unchanged.
    if (units > 0xFFFF || length > std::numeric_limits<std::uint32_t>::max() ||
        offset + units * kUnit > std::numeric_limits<std::uint32_t>::max())
        throw Error("memo file: a value of " + std::to_string(length) + " bytes does not fit");
    m_bytes.resize(offset + units * kUnit, 0);
    std::uint8_t* block = m_bytes.data() + offset;
    block[0] = 2;
    putU16(block + 1, units);
    putU32(block + 3, length);
    putU16(block + 7, kModification);
    std::memcpy(block + 9, prefix.data(), prefix.size());
    std::memcpy(block + 9 + prefix.size(), data.data(), data.size());
    // Blocks start at multiples of 4096, which leaves the low byte free. 0xFF cannot be mistaken
    // for a slot, as slots end at 63.
    return static_cast<std::uint32_t>(offset | 0xFF);
}

std::uint32_t WriterMemoFile::storeSubAllocated(std::string_view prefix, std::string_view data)
{
    const std::size_t length = prefix.size() + data.size();
    const auto units = static_cast<unsigned>((length + kSubUnit - 1) / kSubUnit);
    // Offset 0 is the header, so it can mean that no block is open. Space left in the old block is
    // not revisited once a new one opens.
    if (m_subBlock == 0 || m_nextSlot < 0 || m_nextUnit + units > kUnitsPerBlock)
        openSubBlock();
    // Taken only now, because openSubBlock may reallocate m_bytes.
    std::uint8_t* block = m_bytes.data() + m_subBlock;
    std::uint8_t* dst = block + m_nextUnit * kSubUnit;
    std::memcpy(dst, prefix.data(), prefix.size());
    std::memcpy(dst + prefix.size(), data.data(), data.size());

    const auto slot = static_cast<std::size_t>(m_nextSlot);
    std::uint8_t* entry = block + kSlotTable + 5 * slot;
    entry[0] = static_cast<std::uint8_t>(m_nextUnit);
    entry[1] = static_cast<std::uint8_t>(units);
    putU16(entry + 2, kModification);
    // Bytes used in the last unit: a 40-byte value takes 3 units and stores 40 - 32 = 8, a 32-byte
    // value stores 16.
    entry[4] = static_cast<std::uint8_t>(length - (units - 1) * kSubUnit);

    m_nextUnit += units;
    --m_nextSlot;
    noteFreeSpace();
    return static_cast<std::uint32_t>(m_subBlock | slot);
}

void WriterMemoFile::openSubBlock()
{
    const std::size_t offset = m_bytes.size();
    if (offset + kUnit > std::numeric_limits<std::uint32_t>::max())
        throw Error("memo file: more than 4 GiB of memo data");
    m_bytes.resize(offset + kUnit, 0);
    m_bytes[offset] = 3;
    putU16(m_bytes.data() + offset + 1, 1);
    m_subBlock = offset;
    m_nextUnit = kFirstDataUnit;
    m_nextSlot = static_cast<int>(kSlots) - 1;
}

// The header lists a sub-allocated block with room left, where the engine puts new small
// values. Only the open block is listed: a listed block must really have that room.
void WriterMemoFile::noteFreeSpace()
{
    std::uint8_t* entry = m_bytes.data() + kFreeListEntry;
    // With all slots used, leftover units cannot be handed out and count as none.
    const unsigned freeUnits = m_nextSlot < 0 ? 0 : kUnitsPerBlock - m_nextUnit;
    if (freeUnits == 0) {
        std::fill(entry, entry + 6, std::uint8_t{0});
        return;
    }
    entry[0] = 2;
    // The offset's lowest byte is zero by alignment and is not stored.
    entry[1] = static_cast<std::uint8_t>((m_subBlock >> 8) & 0xFF);
    entry[2] = static_cast<std::uint8_t>((m_subBlock >> 16) & 0xFF);
    entry[3] = static_cast<std::uint8_t>((m_subBlock >> 24) & 0xFF);
    putU16(entry + 4, freeUnits);
}

} // namespace pdx
