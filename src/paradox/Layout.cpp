/*
 * Turns the raw bytes of a Paradox table into checked structure and plain values, and throws at
 * the first inconsistency. parseLayout() comes first: walkChain() and memoValue() take sizes and
 * counts from its Layout without checking them again. walkChain() then finds the blocks and their
 * record counts, and the cell functions decode single fields from a pointer to the field's first
 * byte, with no range checks of their own. settleLoop() wraps a whole reading and repeats it until
 * the change stamp is the same before and after.
 */
#include "Layout.h"

#include "paradox/Bcd.h"
#include "paradox/MemoFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace pdx::detail {
namespace {

namespace fs = std::filesystem;

// Header offsets.
constexpr std::size_t kRecordSize = 0x00;
constexpr std::size_t kHeaderSize = 0x02;
constexpr std::size_t kFileType = 0x04;
// Stored in KiB: a byte of 4 means blocks of 4096 bytes.
constexpr std::size_t kBlockSize = 0x05;
constexpr std::size_t kNumRecords = 0x06;
constexpr std::size_t kFileBlocks = 0x0C;
constexpr std::size_t kFirstBlock = 0x0E;
constexpr std::size_t kCounter12 = 0x12;
constexpr std::size_t kNumFields = 0x21;
constexpr std::size_t kKeyFields = 0x23;
constexpr std::size_t kEncryption = 0x25;
constexpr std::size_t kCounter2D = 0x2D;
constexpr std::size_t kCounter2E = 0x2E;
constexpr std::size_t kVersion = 0x39;
constexpr std::size_t kEncryption2 = 0x5C;
constexpr std::size_t kUpdateTime = 0x60;
constexpr std::size_t kCodePage = 0x6A;
constexpr std::size_t kCounter70 = 0x70;
constexpr std::size_t kCounter74 = 0x74;
// The field descriptors begin where the fixed part ends, so choosing the wrong one of these two
// shifts every descriptor and name that follows.
constexpr std::size_t kFixedPart3 = 0x58; // 3.x and index files
constexpr std::size_t kFixedPart4 = 0x78; // 4.x and later .DB/.Xnn (with the data header)
constexpr std::uint32_t kSecondWord = 0xFF00FF00;
// Bytes dropped from the front of a graphic that is read from the memo file; the stored length
// includes them.
constexpr std::size_t kGraphicExtra = 8;
// Memo blocks give their size in this unit, and no value may lie in the first unit of the file.
constexpr std::size_t kMemoUnit = 4096;

// Decides whether offsets from 0x58 up to 0x78 belong to the header. parseLayout() has already
// turned index types away when it asks, but encryptionKey() and headerParts() also work on
// unchecked bytes, so the file type has to be tested here too.
bool hasDataHeader(int version, int fileType)
{
    const bool tableLike = fileType == 0 || fileType == 2 || fileType == 3 || fileType == 5 ||
                           fileType == 6 || fileType == 8;
    return version >= 5 && tableLike;
}

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned nibble = (value >> shift) & 0xF;
        // Leading zeros are skipped, but the last digit is written even when it is zero, so 0
        // gives "0x0" and 0x1f gives "0x1f".
        if (nibble || started || shift == 0) {
            out += digits[nibble];
            started = true;
        }
    }
    return out;
}

// In-record bytes of a field from its descriptor, or 0 when the descriptor is impossible.
int fieldBytes(std::uint8_t type, std::uint8_t size)
{
    // Two kinds of failure are kept apart: 0 for a known type with a wrong size, -1 for a type not
    // listed. parseLayout() words its message by which one it gets.
    switch (static_cast<FieldType>(type)) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        // The width is free here, but a size of 0 comes back as 0 and is therefore refused like
        // any other impossible size.
        return size;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Time:
        return size == 4 ? 4 : 0;
    case FieldType::Short:
        return size == 2 ? 2 : 0;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
        return size == 8 ? 8 : 0;
    case FieldType::Logical:
        return size == 1 ? 1 : 0;
    case FieldType::Bcd:
        return size <= kBcdMaxDigits ? kBcdBytes : 0; // the size byte holds the decimals
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        // The size counts the 10-byte tail plus the leading bytes of the value kept in the record.
        // Less than 10 would make the leader length in memoValue() wrap around.
        return size >= kBlobTail ? size : 0;
    }
    return -1;
}

bool allZero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

} // namespace

bool isBlobType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
           t == FieldType::Ole || t == FieldType::Graphic;
}

bool Layout::hasBlobFields() const
{
    return std::any_of(fields.begin(), fields.end(),
                       [](const Field& f) { return isBlobType(f.type); });
}

std::uint64_t addressedBytes(ByteView head)
{
    // Fields missing from a short head count as 0, so this works before any check has been made. A
    // header of 2048 bytes with 3 blocks of 4 KiB gives 2048 + 3 * 4096 = 14336.
    const std::uint64_t headerSize = head.u16(kHeaderSize).value_or(0);
    const std::uint64_t blockSize = std::uint64_t{head.u8(kBlockSize).value_or(0)} * 1024;
    const std::uint64_t blocks = head.u16(kFileBlocks).value_or(0);
    // An impossible block size fails the header check; the header is all that is read then.
    if (blockSize > kMaxBlockSize)
        return std::max<std::uint64_t>(headerSize, kProbeBytes);
    return std::max<std::uint64_t>(headerSize + blocks * blockSize, kProbeBytes);
}

// Appends the header's share of a change stamp. Seven parts are added whatever the header says,
// because stamps are compared as a whole and other parts are found by fixed index.
void headerParts(ByteView head, std::vector<std::uint64_t>& parts)
{
    const int version = head.u8(kVersion).value_or(0);
    const int fileType = head.u8(kFileType).value_or(0);
    parts.push_back(head.u8(kCounter2D).value_or(0));
    parts.push_back(head.u8(kCounter2E).value_or(0));
    parts.push_back(head.u16(kCounter12).value_or(0));
    parts.push_back(head.u32(kNumRecords).value_or(0));
    if (hasDataHeader(version, fileType)) {
        parts.push_back(head.u32(kUpdateTime).value_or(0));
        parts.push_back(head.u32(kCounter70).value_or(0));
        parts.push_back(head.u32(kCounter74).value_or(0));
    } else {
        // Zeros stand in for the three counters this header lacks, which keeps later parts at the
        // same index.
        parts.insert(parts.end(), 3, 0);
    }
}

std::uint32_t encryptionKey(ByteView head)
{
    const std::uint32_t word = head.u32(kEncryption).value_or(0);
    // This word is a marker, not a key: the real key is then at 0x5C. That offset is only
    // meaningful with the longer header, hence the second condition.
    if (word == kSecondWord &&
        hasDataHeader(head.u8(kVersion).value_or(0), head.u8(kFileType).value_or(0)))
        return head.u32(kEncryption2).value_or(0);
    return word;
}

// The checks are ordered so that each read is covered by an earlier one: first 0x58 bytes for the
// fixed fields, then the header size against the bytes at hand, then the names within the header.
// Moving a read above its check can run past the buffer.
Layout parseLayout(std::string name, ByteView file, std::uint64_t fileSize,
                   const OpenOptions& options)
{
    Layout l;
    l.name = std::move(name);
    if (fileSize < kFixedPart3 || file.size() < kFixedPart3)
        l.fail("the file is too short for a Paradox table (" + std::to_string(fileSize) +
               " bytes)");

    const std::uint8_t* h = file.data();
    l.recordSize = le16(h + kRecordSize);
    l.headerSize = le16(h + kHeaderSize);
    l.fileType = h[kFileType];
    l.blockSize = std::size_t{h[kBlockSize]} * 1024;
    l.numRecords = static_cast<std::int32_t>(le32(h + kNumRecords));
    l.fileBlocks = le16(h + kFileBlocks);
    l.firstBlock = le16(h + kFirstBlock);
    // Read as signed, so a value of 0x8000 or more turns negative and is refused below instead of
    // passing as a huge count.
    const auto numFields = static_cast<std::int16_t>(le16(h + kNumFields));
    l.keyFields = static_cast<std::int16_t>(le16(h + kKeyFields));
    l.version = h[kVersion];

    if (l.version < 3 || l.version > 12)
        l.fail("unknown file version " + hex(static_cast<unsigned>(l.version)));
    if (l.fileType == 1 || l.fileType == 4 || l.fileType == 7)
        l.fail("this is an index file, not a table");
    if (l.fileType > 8)
        l.fail("unknown file type " + std::to_string(l.fileType));
    const bool dataHeader = hasDataHeader(l.version, l.fileType);
    const std::size_t fixedPart = dataHeader ? kFixedPart4 : kFixedPart3;
    if (l.headerSize < fixedPart)
        l.fail("the header size " + std::to_string(l.headerSize) + " is too small");
    // Both sizes matter: fileSize is what the file holds, file.size() is what was handed in. After
    // this, all offsets below headerSize can be read through h.
    if (l.headerSize > fileSize || l.headerSize > file.size())
        l.fail("the header (" + std::to_string(l.headerSize) +
               " bytes) runs past the end of the file");
    if (l.blockSize == 0 || l.blockSize > kMaxBlockSize)
        l.fail("the block size of " + std::to_string(h[kBlockSize]) + " KiB is impossible");
    // At least one record must fit beside the 6-byte block header. Excluding 0 also protects the
    // divisions by recordSize in walkChain().
    if (l.recordSize == 0 || l.recordSize + kBlockHeader > l.blockSize)
        l.fail("the record size " + std::to_string(l.recordSize) + " does not fit the " +
               std::to_string(l.blockSize) + "-byte blocks");
    if (l.numRecords < 0)
        l.fail("the record count " + std::to_string(l.numRecords) + " is negative");

    const std::size_t nameLength = l.version == 12 ? 261 : 79;
    if (numFields <= 0)
        l.fail("the field count " + std::to_string(numFields) + " is impossible");
    const auto n = static_cast<std::size_t>(numFields);
    // Each field takes 2 descriptor bytes and 4 more further on, and the table name has a fixed
    // width. With 3 fields, a 0x78-byte fixed part and the 79-byte name, the field names start at
    // 120 + 6 + 4 + 12 + 79 = 221.
    const std::size_t namesStart = fixedPart + n * 2 + 4 + n * 4 + nameLength;
    if (namesStart > l.headerSize)
        l.fail(std::to_string(numFields) + " fields do not fit in the " +
               std::to_string(l.headerSize) + "-byte header");
    if (l.keyFields < 0 || l.keyFields > numFields)
        l.fail("the key field count " + std::to_string(l.keyFields) + " is impossible");

    l.key = encryptionKey(ByteView(h, std::min(file.size(), kProbeBytes)));
    // The code page lies beyond the short fixed part, so it is read only when the longer header is
    // there. A stored 0 also falls back to the caller's default.
    l.codePage = dataHeader ? le16(h + kCodePage) : 0;
    if (l.codePage == 0)
        l.codePage = options.defaultCodePage;

    l.fields.reserve(n);
    std::size_t offset = 0;
    std::size_t namePos = namesStart;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = h[fixedPart + 2 * i];
        const std::uint8_t size = h[fixedPart + 2 * i + 1];
        const int bytes = fieldBytes(type, size);
        if (bytes < 0)
            l.fail("field " + std::to_string(i + 1) + " has the unknown type " + hex(type));
        if (bytes == 0)
            l.fail("field " + std::to_string(i + 1) + " has the impossible size " +
                   std::to_string(size) + " for its type " + hex(type));
        const auto* nameBegin = h + namePos;
        // The search is limited to the rest of the header. namePos never exceeds headerSize, and
        // when it equals it the length is 0, nothing is found and the next check throws.
        const auto* nameEnd =
            static_cast<const std::uint8_t*>(std::memchr(nameBegin, 0, l.headerSize - namePos));
        if (!nameEnd)
            l.fail("the name of field " + std::to_string(i + 1) + " runs past the header");
        // Every field has a name: an empty one means the names are not where the version byte
        // says they start (a table name of the other length).
        if (nameEnd == nameBegin)
            l.fail("field " + std::to_string(i + 1) + " has no name (is the version byte " +
                   hex(static_cast<unsigned>(l.version)) + " right?)");
        Field f;
        f.name.assign(reinterpret_cast<const char*>(nameBegin),
                      static_cast<std::size_t>(nameEnd - nameBegin));
        f.type = static_cast<FieldType>(type);
        // The width in the record, not the descriptor's size byte: for Bcd the two differ, and the
        // size byte goes to decimals instead.
        f.size = bytes;
        // Fields lie back to back in descriptor order, so an offset is the sum of the widths
        // before it.
        f.offset = static_cast<int>(offset);
        f.decimals = f.type == FieldType::Bcd ? size : 0;
        l.fields.push_back(std::move(f));
        namePos = static_cast<std::size_t>(nameEnd - h) + 1;
        offset += static_cast<std::size_t>(bytes);
    }
    // From 4.x on the names are followed by a field number for each field and the sort order's
    // name, all inside the header.
    if (l.version >= 5 && (namePos + 2 * n >= l.headerSize ||
                           !std::memchr(h + namePos + 2 * n, 0, l.headerSize - namePos - 2 * n)))
        l.fail("the field numbers and sort order after the field names run past the " +
               std::to_string(l.headerSize) + "-byte header of a version " +
               hex(static_cast<unsigned>(l.version)) + " table");
    // Cross-check of the whole descriptor list: widths of 10, 4 and 8 need a record size of 22. It
    // also guarantees that each field's offset plus size stays inside the record.
    if (offset != l.recordSize)
        l.fail("the field sizes add up to " + std::to_string(offset) +
               " bytes but the record size is " + std::to_string(l.recordSize));

    // Done last, so a damaged header is reported as such before a password is asked for. Only
    // checksums are compared, and empty passwords are passed over.
    if (l.key != 0) {
        const bool known = std::any_of(
            options.passwords.begin(), options.passwords.end(),
            [&](const std::string& p) { return !p.empty() && passwordChecksum(p) == l.key; });
        if (!known)
            throw NoMatchingPassword(
                l.name + ": the table is password protected and no matching password was given");
    }
    return l;
}

// All checks on a block come before its onBlock() call, but the chain as a whole is proven only on
// return: a fault further on throws after earlier blocks have been handed out.
void walkChain(
    const Layout& l, std::uint64_t fileSize,
    const std::function<std::array<std::uint8_t, kBlockHeader>(std::uint32_t)>& blockHead,
    const std::function<void(std::uint32_t, std::uint64_t, std::size_t)>& onBlock)
{
    // Each block is visited once: a chain that comes back is damage.
    std::vector<bool> seen(std::size_t{l.fileBlocks} + 1);
    std::size_t total = 0;
    // Block numbers start at 1 and 0 ends the chain. A table with no first block passes when its
    // header counts no records.
    for (std::uint32_t block = l.firstBlock, previous = 0; block != 0;) {
        auto where = [&] { return "block " + std::to_string(block); };
        if (block > l.fileBlocks)
            l.fail(where() + (previous ? " (after block " + std::to_string(previous) + ")" : "") +
                   " is beyond the " + std::to_string(l.fileBlocks) + " blocks of the table");
        if (seen[block])
            l.fail("the block chain loops back to " + where());
        seen[block] = true;
        const std::uint64_t start = l.blockStart(block);
        // The first comparison keeps the unsigned subtraction from wrapping.
        if (start >= fileSize || fileSize - start < kBlockHeader)
            l.fail(where() + " points outside the file");
        const std::array<std::uint8_t, kBlockHeader> b = blockHead(block);
        const std::uint32_t next = le16(b.data());
        // Holds the offset of the last record from the first, not a byte count. With 100-byte
        // records, 300 means 4 records, 0 means one, and -100 means an empty block.
        const auto addDataSize = static_cast<std::int16_t>(le16(b.data() + 4));
        std::size_t count = 0;
        if (addDataSize != -static_cast<int>(l.recordSize)) {
            if (addDataSize < 0 || static_cast<std::size_t>(addDataSize) % l.recordSize != 0)
                l.fail(where() + " has an impossible record count (addDataSize " +
                       std::to_string(addDataSize) + ")");
            count = static_cast<std::size_t>(addDataSize) / l.recordSize + 1;
        }
        const std::size_t used = kBlockHeader + count * l.recordSize;
        if (used > l.blockSize)
            l.fail(where() + " claims " + std::to_string(count) + " records, more than fit in it");
        if (used > fileSize - start)
            l.fail(where() + " is cut short by the end of the file");
        total += count;
        // Tested before onBlock(), so the callback never receives more records in total than
        // numRecords; storage sized by that count is enough.
        if (total > static_cast<std::size_t>(l.numRecords))
            l.fail("the blocks hold more records than the " + std::to_string(l.numRecords) +
                   " the header says");
        onBlock(block, start, count);
        previous = block;
        block = next;
    }
    // Too many records were caught in the loop, so this finds a chain that ends too early.
    if (total != static_cast<std::size_t>(l.numRecords))
        l.fail("the blocks hold " + std::to_string(total) + " records but the header says " +
               std::to_string(l.numRecords));
}

// Null has its own bit pattern in each type. The value functions below return 0 or an empty result
// for null, so a caller that must tell null from zero has to ask here.
bool cellIsNull(const Field& f, const std::uint8_t* p)
{
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Logical:
        return p[0] == 0;
    case FieldType::Bcd:
        // A set bit 0x40 in the first byte marks a value that is present; cellBcd() tests the same
        // bit.
        return (p[0] & 0x40) == 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        // For memo types a length of 0 counts as null; the length sits 4 bytes into the 10-byte
        // tail.
        return le32(p + f.size - kBlobTail + 4) == 0;
    default:
        return allZero(p, static_cast<std::size_t>(f.size));
    }
}

// The view points into the record buffer and is valid only as long as that is. Text that fills the
// whole width has no terminating zero, so the field size then sets the length.
std::string_view cellAlpha(const Field& f, const std::uint8_t* p)
{
    const auto* end =
        static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(f.size)));
    const std::size_t n =
        end ? static_cast<std::size_t>(end - p) : static_cast<std::size_t>(f.size);
    return {reinterpret_cast<const char*>(p), n};
}

std::int32_t cellInt32(const std::uint8_t* p)
{
    // Integers are big-endian with the sign bit flipped: 0x80000005 is 5 and 0x7FFFFFFF is -1. A
    // real zero is stored as 0x80000000, which leaves all zero bytes free for null.
    return allZero(p, 4) ? 0 : static_cast<std::int32_t>(be32(p) ^ 0x80000000u);
}

std::int32_t cellInteger(const Field& f, const std::uint8_t* p)
{
    if (f.type == FieldType::Short) {
        if (p[0] == 0 && p[1] == 0)
            return 0;
        return static_cast<std::int16_t>(be16(p) ^ 0x8000u);
    }
    return cellInt32(p);
}

double cellDouble(const std::uint8_t* p)
{
    if (allZero(p, 8))
        return 0.0;
    std::uint64_t v = be64(p);
    // Positive numbers are stored with the top bit set, negative ones with all bits inverted. So
    // 0xBFF0000000000000 gives 1.0 and 0x400FFFFFFFFFFFFF gives -1.0.
    if (v & 0x8000000000000000ull)
        v &= ~0x8000000000000000ull;
    else
        v = ~v;
    return std::bit_cast<double>(v);
}

bool cellLogical(const std::uint8_t* p)
{
    // The top bit only says that a value is present: 0x80 is false, 0x81 is true, and a null 0
    // also reads as false.
    return (p[0] & 0x7F) != 0;
}

std::string cellBytes(const Field& f, const std::uint8_t* p)
{
    if (allZero(p, static_cast<std::size_t>(f.size)))
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.size));
}

bool cellBcd(const std::uint8_t* p, std::string& text)
{
    text.clear();
    // Null is a success with empty text; false can only come from decodeBcd().
    if ((p[0] & 0x40) == 0)
        return true;
    return decodeBcd(p, text);
}

void expectType(const Layout& l, const Field& f, std::initializer_list<FieldType> types)
{
    if (std::find(types.begin(), types.end(), f.type) == types.end())
        l.fail("field " + f.name + " has type " + hex(static_cast<unsigned>(f.type)) +
               ", not the one asked for");
}

// Fetches a value from the record itself or from the memo file. Each range is checked against the
// memo file's size before it is read, and the length in the record must agree with the one the
// block holds. row counts from 0 and is shown from 1.
std::string memoValue(const Layout& l, const MemoFile& memo, std::size_t row, const Field& f,
                      const std::uint8_t* p)
{
    const std::size_t leader = static_cast<std::size_t>(f.size) - kBlobTail;
    const std::uint32_t pointer = le32(p + leader);
    const std::uint32_t length = le32(p + leader + 4);
    if (length == 0)
        return {};
    // A value that fits in the leader is complete in the record, so the memo file is not needed,
    // even when it is missing.
    if (length <= leader)
        return std::string(reinterpret_cast<const char*>(p), length);

    const std::string where =
        "the value of field " + f.name + " in record " + std::to_string(row + 1);
    if (!memo.present())
        l.fail(where + " is in the memo file " + MemoFile::nameFor(l.name) + ", which is missing");
    // The low byte is the slot and the rest the block's offset: 0x00002005 means slot 5 of the
    // block at 8192.
    const std::uint64_t blockStart = pointer & 0xFFFFFF00u;
    const unsigned slot = pointer & 0xFFu;
    if (blockStart < kMemoUnit || blockStart + 3 > memo.size())
        l.fail(where + " points outside " + memo.name());
    const std::vector<std::uint8_t> head = memo.read(blockStart, 3);
    const unsigned type = head[0];
    const std::uint64_t blockEnd = blockStart + std::uint64_t{le16(head.data() + 1)} * kMemoUnit;
    std::uint64_t dataStart = 0;

    // A block with one value: a 9-byte head with the length at offset 3, then the data. The slot
    // byte must be 0xFF, as there are no slots to choose from.
    if (type == 2) {
        if (slot != 0xFF)
            l.fail(where + " names slot " + std::to_string(slot) + " of a single-value block");
        if (blockStart + 9 > memo.size())
            l.fail(where + " points outside " + memo.name());
        const std::vector<std::uint8_t> h = memo.read(blockStart, 9);
        if (le32(h.data() + 3) != length)
            l.fail(where + ": its length does not match the block in " + memo.name());
        dataStart = blockStart + 9;
    } else if (type == 3) {
        if (slot >= 64)
            l.fail(where + " names slot " + std::to_string(slot) + " of a sub-allocated block");
        // The slot table starts 12 bytes into the block with 5 bytes per entry, so slot 5 of the
        // block at 8192 has its entry at 8192 + 12 + 25 = 8229.
        const std::uint64_t entryAt = blockStart + 12 + 5 * slot;
        if (entryAt + 5 > memo.size())
            l.fail(where + " points outside " + memo.name());
        const std::vector<std::uint8_t> e = memo.read(entryAt, 5);
        // A zero in e[1] would make the subtraction below wrap around.
        if (e[4] == 0 || e[4] > 16 || e[1] == 0)
            l.fail(where + " names an empty slot in " + memo.name());
        // The length is counted in 16-byte pieces, with e[4] the bytes used in the last one: e[1]
        // = 3 and e[4] = 7 give 2 * 16 + 7 = 39.
        const std::uint32_t slotLength = (std::uint32_t{e[1]} - 1) * 16 + e[4];
        if (slotLength != length)
            l.fail(where + ": its length does not match the slot in " + memo.name());
        dataStart = blockStart + std::uint64_t{e[0]} * 16;
        // The table of 64 entries ends at 12 + 320 = 332, so the smallest start that passes is 21,
        // which is offset 336.
        if (dataStart < blockStart + 12 + 5 * 64)
            l.fail(where + " points into the slot table of a block in " + memo.name());
    } else {
        l.fail(where + " points to a block of type " + std::to_string(type) + " in " + memo.name());
    }
    // The sum is 64 bits wide, so a large length cannot wrap past this check. The next one is
    // still needed, as the block's own size may reach beyond the file.
    if (dataStart + length > blockEnd)
        l.fail(where + " runs past the end of its block in " + memo.name());
    if (dataStart + length > memo.size())
        l.fail(where + " points outside " + memo.name());

    std::size_t skip = 0;
    if (f.type == FieldType::Graphic) {
        if (length < kGraphicExtra)
            l.fail(where + " is too short for a graphic");
        skip = kGraphicExtra;
    }
    const std::vector<std::uint8_t> value = memo.read(dataStart + skip, length - skip);
    return std::string(value.begin(), value.end());
}

// Bytes outside A to Z must match exactly, and with duplicate names the first field wins.
int fieldIndexIn(const std::vector<Field>& fields, std::string_view name)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& n = fields[i].name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return static_cast<int>(i);
    }
    return -1;
}

std::string fileName(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    // A path that ends in a separator has no file name, so the whole path is shown instead.
    return name.empty() ? path : name;
}

// Runs from the outermost cause inwards, so a missing directory is not reported as a missing
// table. The error_code overloads keep the filesystem library from throwing its own exception in
// place of Error.
void failOpen(const std::string& path)
{
    std::error_code ec;
    const fs::path p(path);
    const fs::path dir = p.parent_path();
    if (!dir.empty() && !fs::is_directory(dir, ec))
        throw Error(dir.string() + ": the directory does not exist");
    if (!fs::exists(p, ec))
        throw Error(path + ": the table does not exist");
    if (fs::is_directory(p, ec))
        throw Error(path + ": is a directory, not a table");
    throw Error(path + ": the table cannot be read");
}

namespace {

// Stamp parts (see Table::probe): the .DB's modification time, and the .MB's when it has one.
constexpr std::size_t kStampDbTime = 1;
constexpr std::size_t kStampMemoPresent = 9;
// The highest index used, so one size check against it in modifiedAgo() covers all three.
constexpr std::size_t kStampMemoTime = 11;

// How long ago the newer of the two files was last modified, by its modification time;
// nothing when that time lies ahead of this machine's clock (a share's clock can differ).
std::optional<std::chrono::nanoseconds> modifiedAgo(const ChangeStamp& stamp)
{
    using fs::file_time_type;
    // The count goes back through a signed type, so a time before the file clock's epoch comes out
    // negative and not far in the future.
    auto when = [](std::uint64_t ns) {
        return file_time_type(std::chrono::duration_cast<file_time_type::duration>(
            std::chrono::nanoseconds(static_cast<std::int64_t>(ns))));
    };
    const auto& parts = stamp.parts;
    if (parts.size() <= kStampMemoTime)
        return std::nullopt;
    file_time_type latest = when(parts[kStampDbTime]);
    if (parts[kStampMemoPresent])
        latest = std::max(latest, when(parts[kStampMemoTime]));
    const auto ago = file_time_type::clock::now() - latest;
    if (ago < file_time_type::duration::zero())
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ago);
}

} // namespace

// Calls attempt() only on a state that has been quiet long enough, and returns once it gives true
// and a new probe still matches. Anything attempt() stores may come from a rejected reading, so it
// must start afresh on each call.
void settleLoop(const std::string& path, const std::string& name, const OpenOptions& options,
                const std::function<bool(const ChangeStamp&)>& attempt)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    // The steady clock measures waiting and the deadline, so setting the system time does not
    // disturb them.
    const auto start = Clock::now();
    const auto deadline = start + options.changeBound;
    const auto quiet = std::max(options.quietInterval, milliseconds(0));
    // Delays between readings that overlapped a change: short first (a host that writes one
    // block), longer for a host that keeps writing.
    auto retryDelay = milliseconds(5);
    constexpr auto kMaxRetryDelay = milliseconds(400);
    ChangeStamp seen;            // the last state probed
    Clock::time_point seenSince; // when it was first probed
    // After a fault, quiet counts only as watched: a file being cut short can show its new size
    // with its old modification time for a moment, so the time alone does not prove it still.
    bool watchedOnly = false;
    for (;;) {
        const ChangeStamp before = Table::probe(path);
        const auto now = Clock::now();
        // Any difference restarts the watch, so now - seenSince is how long this exact state has
        // been seen.
        if (before != seen) {
            seen = before;
            seenSince = now;
        }
        // Quiet by the file's own time, or by having watched it stay the same for that long
        // (the only way when its clock is ahead of ours).
        std::chrono::nanoseconds age = now - seenSince;
        // An old file is thus read at once, without waiting. After a fault this shortcut is off
        // for the rest of the loop.
        if (const auto ago = modifiedAgo(before); ago && !watchedOnly)
            age = std::max(age, *ago);
        Clock::duration wait{};
        if (age >= quiet) {
            bool done = false;
            try {
                done = attempt(before);
            } catch (const Changed&) {
                done = false; // a later read saw another state: the file is changing
            } catch (const Error&) {
                // A fault that stays while the file is watched still is damage; one in a
                // changing file may be a passing state of the host's write (a block linked
                // before the header counts it, a file cut short before it is written again).
                const bool still = Table::probe(path) == before;
                // Only a fault in a state watched for the full quiet interval reaches the caller;
                // the first one merely switches to watching.
                if (still && watchedOnly)
                    throw;
                watchedOnly = true;
                if (still)
                    continue; // read again once it has been watched for the quiet interval
            }
            // attempt() may have read parts from before and after a write without noticing; the
            // second probe rejects such a mixture.
            if (done && Table::probe(path) == before)
                return;
            wait = retryDelay;
            // The delays run 5, 10, 20, 40, 80, 160, 320 and then stay at 400 ms.
            retryDelay = std::min(retryDelay * 2, kMaxRetryDelay);
        } else {
            // Sleeps just for the rest of the interval: 30 ms of quiet out of 100 leaves 70.
            wait = std::chrono::duration_cast<Clock::duration>(quiet - age);
        }
        const auto after = Clock::now();
        // Tested only after a pass that brought no result, so a table that is already quiet is
        // read even when changeBound is 0.
        if (after >= deadline)
            throw Error(name + ": the table keeps changing while it is read");
        // Capped at the deadline, which leaves one last pass when it is reached.
        std::this_thread::sleep_for(std::min(wait, deadline - after));
    }
}

} // namespace pdx::detail
