/*
 * Reads and checks the header of a Paradox table and walks its chain of data blocks. parseLayout
 * turns the header into a Layout and rejects one whose sizes, names or password don't fit.
 * walkChain then relies on those checked values to follow the blocks in order and hand each one to
 * a callback. addressedBytes, headerCounters and encryptionKey need just the start of the file and
 * accept a short view, reading absent bytes as 0. The rest are helpers for type names, field
 * lookup and error messages.
 */
#include "Header.h"

#include "paradox/Bcd.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pdx::detail {
namespace {

namespace fs = std::filesystem;

// Header offsets.
constexpr std::size_t kRecordSize = 0x00;
constexpr std::size_t kHeaderSize = 0x02;
constexpr std::size_t kFileType = 0x04;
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
constexpr std::size_t kFixedPart3 = 0x58; // 3.x and index files
constexpr std::size_t kFixedPart4 = 0x78; // 4.x and later .DB/.Xnn (with the data header)
// Found at kEncryption in place of a key, this value says that the real key is at kEncryption2.
constexpr std::uint32_t kSecondWord = 0xFF00FF00;

// Decides whether the bytes from kFixedPart3 up to kFixedPart4 are header fields. The second key
// word, the update time, the code page and the last two counters are read only when this holds; in
// other files the field descriptors start there.
bool hasDataHeader(int version, int fileType)
{
    const bool tableLike = fileType == 0 || fileType == 2 || fileType == 3 || fileType == 5 ||
                           fileType == 6 || fileType == 8;
    return version >= 5 && tableLike;
}

// In-record bytes of a field from its descriptor, or 0 when the descriptor is impossible.
int fieldBytes(std::uint8_t type, std::uint8_t size)
{
    switch (static_cast<FieldType>(type)) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        // A size of 0 falls out as impossible too, so no field takes up zero bytes in a record.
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
        return size >= kBlobTail ? size : 0;
    }
    // An unknown type is kept apart from the 0 of an impossible size, so that parseLayout can
    // report the two differently.
    return -1;
}

} // namespace

std::string hex(unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "0x";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned nibble = (value >> shift) & 0xF;
        // Drops leading zeros but keeps the last digit, so 10 gives 0xa and 0 gives 0x0.
        if (nibble || started || shift == 0) {
            out += digits[nibble];
            started = true;
        }
    }
    return out;
}

} // namespace pdx::detail

namespace pdx {

std::string fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return "Alpha";
    case FieldType::Date:
        return "Date";
    case FieldType::Short:
        return "Short";
    case FieldType::Long:
        return "Long Integer";
    case FieldType::Currency:
        return "Money";
    case FieldType::Number:
        return "Number";
    case FieldType::Logical:
        return "Logical";
    case FieldType::Memo:
        return "Memo";
    case FieldType::Blob:
        return "Binary";
    case FieldType::FmtMemo:
        return "Formatted Memo";
    case FieldType::Ole:
        return "OLE";
    case FieldType::Graphic:
        return "Graphic";
    case FieldType::Time:
        return "Time";
    case FieldType::Timestamp:
        return "Timestamp";
    case FieldType::AutoInc:
        return "Autoincrement";
    case FieldType::Bcd:
        return "BCD";
    case FieldType::Bytes:
        return "Bytes";
    }
    // Reached by a value outside the enumeration, which a cast from a raw byte can produce.
    return "type " + detail::hex(static_cast<unsigned>(type));
}

std::string fieldTypeName(const Field& field)
{
    if (field.type == FieldType::Alpha)
        return "Alpha(" + std::to_string(field.size) + ")";
    return fieldTypeName(field.type);
}

} // namespace pdx

namespace pdx::detail {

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

// Works out how much of the file the header and its blocks take up, but at least kProbeBytes. A
// 2048-byte header with 10 blocks of 4 KiB gives 2048 + 40960 = 43008. Nothing has been checked at
// this point, so the sum is done in 64 bits.
std::uint64_t addressedBytes(ByteView head)
{
    const std::uint64_t headerSize = head.u16(kHeaderSize).value_or(0);
    const std::uint64_t blockSize = std::uint64_t{head.u8(kBlockSize).value_or(0)} * 1024;
    const std::uint64_t blocks = head.u16(kFileBlocks).value_or(0);
    // An impossible block size fails the header check; the header is all that is read then.
    if (blockSize > kMaxBlockSize)
        return std::max<std::uint64_t>(headerSize, kProbeBytes);
    return std::max<std::uint64_t>(headerSize + blocks * blockSize, kProbeBytes);
}

HeaderCounters headerCounters(ByteView head)
{
    HeaderCounters c;
    c.counter2D = head.u8(kCounter2D).value_or(0);
    c.counter2E = head.u8(kCounter2E).value_or(0);
    c.counter12 = head.u16(kCounter12).value_or(0);
    c.recordCount = head.u32(kNumRecords).value_or(0);
    // For other files these offsets belong to the field descriptors, so the three values stay as
    // HeaderCounters initializes them.
    if (hasDataHeader(head.u8(kVersion).value_or(0), head.u8(kFileType).value_or(0))) {
        c.updateTime = head.u32(kUpdateTime).value_or(0);
        c.counter70 = head.u32(kCounter70).value_or(0);
        c.counter74 = head.u32(kCounter74).value_or(0);
    }
    return c;
}

// Returns 0 for a table without encryption. The word at kEncryption is the key itself unless it
// holds the marker and the file has the longer header, in which case the key is read from
// kEncryption2.
std::uint32_t encryptionKey(ByteView head)
{
    const std::uint32_t word = head.u32(kEncryption).value_or(0);
    if (word == kSecondWord &&
        hasDataHeader(head.u8(kVersion).value_or(0), head.u8(kFileType).value_or(0)))
        return head.u32(kEncryption2).value_or(0);
    return word;
}

// Checks come before the reads that depend on them, and the code after each check relies on fail
// not returning. On return the fields fill the record exactly, and a record with the block header
// fits in a block. file may hold less than fileSize bytes, but it must hold the whole header.
Layout parseLayout(std::string name, ByteView file, std::uint64_t fileSize,
                   const OpenOptions& options)
{
    Layout l;
    l.name = std::move(name);
    // Covers the fixed offsets read directly below, the last of which is the version byte at 0x39.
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
    // Read as signed, so a count of 0x8000 or more turns negative and is rejected below.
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
    // Both limits are needed: fileSize is the size of the file, while file.size() is how much of
    // it can be read here.
    if (l.headerSize > fileSize || l.headerSize > file.size())
        l.fail("the header (" + std::to_string(l.headerSize) +
               " bytes) runs past the end of the file");
    if (l.blockSize == 0 || l.blockSize > kMaxBlockSize)
        l.fail("the block size of " + std::to_string(h[kBlockSize]) + " KiB is impossible");
    if (l.recordSize == 0 || l.recordSize + kBlockHeader > l.blockSize)
        l.fail("the record size " + std::to_string(l.recordSize) + " does not fit the " +
               std::to_string(l.blockSize) + "-byte blocks");
    if (l.numRecords < 0)
        l.fail("the record count " + std::to_string(l.numRecords) + " is negative");

    // The room that the table name takes up in the header depends on the version, and the field
    // names start right after it.
    const std::size_t nameLength = l.version == 12 ? 261 : 79;
    if (numFields <= 0)
        l.fail("the field count " + std::to_string(numFields) + " is impossible");
    const auto n = static_cast<std::size_t>(numFields);
    // Two descriptor bytes per field, 4 bytes, 4 more per field, then the table name. For 10
    // fields of a version 7 table that is 120 + 20 + 4 + 40 + 79 = 263.
    const std::size_t namesStart = fixedPart + n * 2 + 4 + n * 4 + nameLength;
    if (namesStart > l.headerSize)
        l.fail(std::to_string(numFields) + " fields do not fit in the " +
               std::to_string(l.headerSize) + "-byte header");
    if (l.keyFields < 0 || l.keyFields > numFields)
        l.fail("the key field count " + std::to_string(l.keyFields) + " is impossible");

    l.key = encryptionKey(ByteView(h, std::min(file.size(), kProbeBytes)));
    // kCodePage lies beyond the shorter fixed part, so it is read only after the header is known
    // to have the longer one. A code page of 0 counts as not given.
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
        // The search stops at the end of the header. If the previous name ended exactly there, the
        // length is 0 and the search finds nothing, which fails like any other unfinished name.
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
        f.size = bytes;
        f.offset = static_cast<int>(offset);
        // For BCD the size byte of the descriptor goes here, since the field's own size is fixed
        // at kBcdBytes.
        f.decimals = f.type == FieldType::Bcd ? size : 0;
        l.fields.push_back(std::move(f));
        // Steps over the terminating zero to the next name.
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
    // Makes sure that each field's offset and size stay within the record, which the cell decoders
    // need because they get no length to check.
    if (offset != l.recordSize)
        l.fail("the field sizes add up to " + std::to_string(offset) +
               " bytes but the record size is " + std::to_string(l.recordSize));

    // A password matches when its checksum equals the key. The separate exception type lets a
    // caller tell a missing password from a damaged file.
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

// Follows the chain from firstBlock, with blocks numbered from 1 and 0 as its end, and calls
// onBlock with the number, file position and record count of each block. Blocks are reported as
// they are checked, so an error may be thrown after onBlock has already run for earlier ones.
void walkChain(
    const Layout& l, std::uint64_t fileSize,
    const std::function<std::array<std::uint8_t, kBlockHeader>(std::uint32_t)>& blockHead,
    const std::function<void(std::uint32_t, std::uint64_t, std::size_t)>& onBlock)
{
    // Each block is visited once: a chain that comes back is damage.
    std::vector<bool> seen(std::size_t{l.fileBlocks} + 1);
    std::size_t total = 0;
    for (std::uint32_t block = l.firstBlock, previous = 0; block != 0;) {
        auto where = [&] { return "block " + std::to_string(block); };
        if (block > l.fileBlocks)
            l.fail(where() + (previous ? " (after block " + std::to_string(previous) + ")" : "") +
                   " is beyond the " + std::to_string(l.fileBlocks) + " blocks of the table");
        if (seen[block])
            l.fail("the block chain loops back to " + where());
        seen[block] = true;
        const std::uint64_t start = l.blockStart(block);
        // The first test keeps the unsigned subtraction from wrapping when the block starts past
        // the end of the file.
        if (start >= fileSize || fileSize - start < kBlockHeader)
            l.fail(where() + " points outside the file");
        const std::array<std::uint8_t, kBlockHeader> b = blockHead(block);
        const std::uint32_t next = le16(b.data());
        const auto addDataSize = static_cast<std::int16_t>(le16(b.data() + 4));
        std::size_t count = 0;
        // addDataSize is the offset of the last record in the block, not a length. With 50-byte
        // records, 100 means 100 / 50 + 1 = 3 records, and -50 marks an empty block.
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
        // Tested before onBlock runs, so a callback that fills storage sized for numRecords is not
        // handed more than that.
        if (total > static_cast<std::size_t>(l.numRecords))
            l.fail("the blocks hold more records than the " + std::to_string(l.numRecords) +
                   " the header says");
        onBlock(block, start, count);
        previous = block;
        block = next;
    }
    // Catches the opposite case, a chain that ends too early. It can only be known after the last
    // block has been reported.
    if (total != static_cast<std::size_t>(l.numRecords))
        l.fail("the blocks hold " + std::to_string(total) + " records but the header says " +
               std::to_string(l.numRecords));
}

// Returns the index of the first field with that name, or -1. Case is ignored for the letters A to
// Z alone; other bytes, such as accented letters in the table's code page, must match exactly.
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
    // A path that ends in a separator has no file name part, so the whole path is used in messages
    // instead.
    return name.empty() ? path : name;
}

// Called to explain why a table could not be opened, and ends in a throw on each way through. The
// causes are tried from the outside in, directory first, so the message names the first thing that
// is wrong. The error_code overloads keep the checks themselves from throwing a different
// exception.
void failOpen(const std::string& path)
{
    std::error_code ec;
    const fs::path p(path);
    const fs::path dir = p.parent_path();
    // A bare file name has no parent path, so there is no directory to test.
    if (!dir.empty() && !fs::is_directory(dir, ec))
        throw Error(dir.string() + ": the directory does not exist");
    if (!fs::exists(p, ec))
        throw Error(path + ": the table does not exist");
    if (fs::is_directory(p, ec))
        throw Error(path + ": is a directory, not a table");
    throw Error(path + ": the table cannot be read");
}

} // namespace pdx::detail
