#pragma once

// What the header of a .DB says and how its block chain is walked: shared by the whole-table
// reader and the reading of chosen fields. Internal to the library.

#include "paradox/Bytes.h"
#include "paradox/Table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdx::detail {

inline constexpr std::size_t kBlockHeader = 6;
inline constexpr std::size_t kMaxBlockSize = 32 * 1024;
inline constexpr std::size_t kProbeBytes = 0x80;
inline constexpr std::size_t kBlobTail = 10; // offset|slot, length, modification number

struct Layout {
    std::string name; // for messages
    int version = 0;
    int fileType = 0;
    int codePage = 0;
    int keyFields = 0;
    std::uint32_t key = 0;
    std::size_t recordSize = 0;
    std::size_t headerSize = 0;
    std::size_t blockSize = 0;
    std::int32_t numRecords = 0;
    std::uint32_t fileBlocks = 0;
    std::uint32_t firstBlock = 0;
    std::vector<Field> fields;

    [[noreturn]] void fail(const std::string& what) const { throw Error(name + ": " + what); }
    bool hasBlobFields() const;
    std::uint64_t blockStart(std::uint32_t block) const
    {
        return headerSize + (std::uint64_t{block} - 1) * blockSize;
    }
};

// "0x1f": how a type or version byte is named in a message.
std::string hex(unsigned value);

bool isBlobType(FieldType t);

// How many bytes of the file its header addresses (header and blocks): no more is ever read,
// however long the file is. head holds the file's first bytes (up to kProbeBytes).
std::uint64_t addressedBytes(ByteView head);

// Parses and checks the header. head: the file's bytes from offset 0, at least up to the header
// size when the file has them; fileSize: the bytes of the file that count (up to
// addressedBytes()). Checks the password. Throws Error naming the fault.
Layout parseLayout(std::string name, ByteView head, std::uint64_t fileSize,
                   const OpenOptions& options);

// The counters of the header that a change stamp holds (absent bytes count as 0).
HeaderCounters headerCounters(ByteView head);
std::uint32_t encryptionKey(ByteView head);

// Walks the block chain from the first block, checking every block: each is visited once.
// blockHead(block) gives the block's first 6 bytes, decrypted; onBlock(block, start, count)
// is called for each block with its records. fileSize as for parseLayout().
void walkChain(
    const Layout& layout, std::uint64_t fileSize,
    const std::function<std::array<std::uint8_t, kBlockHeader>(std::uint32_t)>& blockHead,
    const std::function<void(std::uint32_t, std::uint64_t, std::size_t)>& onBlock);

// The index of the field of that name (ASCII letter case ignored), -1 when there is none.
int fieldIndexIn(const std::vector<Field>& fields, std::string_view name);

// The file's name for messages ("EVENT.DB").
std::string fileName(const std::string& path);
// Throws the error for a path that cannot be opened, naming what is missing.
[[noreturn]] void failOpen(const std::string& path);

} // namespace pdx::detail
