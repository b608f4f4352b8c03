#pragma once

// What the header of a .DB says and how its block chain is walked: shared by the whole-table
// reader and the reading of chosen fields. Internal to the library.

#include "paradox/Bytes.h"
#include "paradox/MemoFile.h"
#include "paradox/Table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// How many bytes of the file its header addresses (header and blocks): no more is ever read,
// however long the file is. head holds the file's first bytes (up to kProbeBytes).
std::uint64_t addressedBytes(ByteView head);

// Parses and checks the header. head: the file's bytes from offset 0, at least up to the header
// size when the file has them; fileSize: the bytes of the file that count (up to
// addressedBytes()). Checks the password. Throws Error naming the fault.
Layout parseLayout(std::string name, ByteView head, std::uint64_t fileSize,
                   const OpenOptions& options);

// The stamp parts that come from the .DB header (absent bytes count as 0).
void headerParts(ByteView head, std::vector<std::uint64_t>& parts);
std::uint32_t encryptionKey(ByteView head);

// Walks the block chain from the first block, checking every block: each is visited once.
// blockHead(block) gives the block's first 6 bytes, decrypted; onBlock(block, start, count)
// is called for each block with its records. fileSize as for parseLayout().
void walkChain(
    const Layout& layout, std::uint64_t fileSize,
    const std::function<std::array<std::uint8_t, kBlockHeader>(std::uint32_t)>& blockHead,
    const std::function<void(std::uint32_t, std::uint64_t, std::size_t)>& onBlock);

// The typed decoding of one field's bytes, shared by every reader. where() names the value for
// an error ("the value of field X in record N").
bool cellIsNull(const Field& f, const std::uint8_t* p);
std::string_view cellAlpha(const Field& f, const std::uint8_t* p);
std::int32_t cellInteger(const Field& f, const std::uint8_t* p);
double cellDouble(const std::uint8_t* p);      // Number, Currency, Timestamp; 0 for NULL
std::int32_t cellInt32(const std::uint8_t* p); // Date, Time; 0 for NULL
bool cellLogical(const std::uint8_t* p);
std::string cellBytes(const Field& f, const std::uint8_t* p);
// false when the value is not a valid BCD number
bool cellBcd(const std::uint8_t* p, std::string& text);
bool isBlobType(FieldType t);

// The record's memo value: from the leader or from the memo file.
std::string memoValue(const Layout& layout, const MemoFile& memo, std::size_t row, const Field& f,
                      const std::uint8_t* p);

// Checks the field has one of the types; throws Error naming it otherwise.
void expectType(const Layout& layout, const Field& f, std::initializer_list<FieldType> types);

// The index of the field of that name (ASCII letter case ignored), -1 when there is none.
int fieldIndexIn(const std::vector<Field>& fields, std::string_view name);

// The file's name for messages ("EVENT.DB").
std::string fileName(const std::string& path);
// Throws the error for a path that cannot be opened, naming what is missing.
[[noreturn]] void failOpen(const std::string& path);

// Repeats read() until it sees the file settled: the same state (Table::probe) before and after
// the read, and no change for at least options.quietInterval before it began. Waits with
// growing delays up to options.changeBound, then reports that the table keeps changing. A fault
// that read() throws counts only when the file was settled around it; otherwise it is retried.
// read() returns nothing when what it read does not belong to the state it was given.
template <class T>
T settledRead(const std::string& path, const std::string& name, const OpenOptions& options,
              const std::function<std::optional<T>(const ChangeStamp&)>& read);

void settleLoop(const std::string& path, const std::string& name, const OpenOptions& options,
                const std::function<bool(const ChangeStamp&)>& attempt);

template <class T>
T settledRead(const std::string& path, const std::string& name, const OpenOptions& options,
              const std::function<std::optional<T>(const ChangeStamp&)>& read)
{
    std::optional<T> result;
    settleLoop(path, name, options, [&](const ChangeStamp& before) {
        result = read(before);
        return result.has_value();
    });
    return std::move(*result);
}

} // namespace pdx::detail
