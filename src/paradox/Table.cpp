#include "paradox/Table.h"

#include "paradox/Bcd.h"
#include "paradox/Bytes.h"
#include "paradox/Cipher.h"
#include "paradox/MemoFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace pdx {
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
constexpr std::size_t kProbeBytes = 0x80;
constexpr std::uint32_t kSecondWord = 0xFF00FF00;
constexpr std::size_t kBlockHeader = 6;
constexpr std::size_t kMaxBlockSize = 32 * 1024;
// Protected tables above this size are decrypted on several threads before the chain walk.
constexpr std::size_t kParallelDecryptBytes = 8 * 1024 * 1024;
constexpr std::size_t kBlobTail = 10; // offset|slot, length, modification number
constexpr std::size_t kGraphicExtra = 8;
constexpr std::size_t kMemoUnit = 4096;
constexpr int kReadAttempts = 5;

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
        if (nibble || started || shift == 0) {
            out += digits[nibble];
            started = true;
        }
    }
    return out;
}

std::uint64_t nanoseconds(fs::file_time_type t)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// In-record bytes of a field from its descriptor, or 0 when the descriptor is impossible.
int fieldBytes(std::uint8_t type, std::uint8_t size)
{
    switch (static_cast<FieldType>(type)) {
    case FieldType::Alpha:
    case FieldType::Bytes:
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
    return -1;
}

bool isBlobType(FieldType t)
{
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
           t == FieldType::Ole || t == FieldType::Graphic;
}

// The stamp parts that come from the .DB header (absent bytes count as 0).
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
        parts.insert(parts.end(), 3, 0);
    }
}

std::uint32_t encryptionKey(ByteView head)
{
    const std::uint32_t word = head.u32(kEncryption).value_or(0);
    if (word == kSecondWord &&
        hasDataHeader(head.u8(kVersion).value_or(0), head.u8(kFileType).value_or(0)))
        return head.u32(kEncryption2).value_or(0);
    return word;
}

std::string fileName(const std::string& path)
{
    std::string name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

// Throws the error for a path that cannot be opened, naming what is missing.
[[noreturn]] void failOpen(const std::string& path)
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

struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0; // file bytes; the allocation has kMaxBlockSize zeros more
};

Buffer makeBuffer(std::size_t size)
{
    Buffer b;
    b.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size + kMaxBlockSize);
    b.size = size;
    std::memset(b.bytes.get() + size, 0, kMaxBlockSize);
    return b;
}

} // namespace

struct Table::Impl {
    std::string name;
    int version = 0;
    int fileType = 0;
    int codePage = 0;
    int keyFields = 0;
    std::uint32_t key = 0;
    ChangeStamp stamp;
    std::vector<Field> fields;
    Buffer data;
    std::vector<std::uint32_t> rows; // offset of each record in data
    MemoFile memo;

    [[noreturn]] void fail(const std::string& what) const { throw Error(name + ": " + what); }

    bool hasBlobFields() const
    {
        return std::any_of(fields.begin(), fields.end(),
                           [](const Field& f) { return isBlobType(f.type); });
    }

    const std::uint8_t* cell(std::size_t row, int field) const
    {
        if (row >= rows.size())
            fail("record " + std::to_string(row + 1) + " does not exist (" +
                 std::to_string(rows.size()) + " records)");
        if (field < 0 || static_cast<std::size_t>(field) >= fields.size())
            fail("field " + std::to_string(field) + " does not exist");
        return data.bytes.get() + rows[row] + fields[static_cast<std::size_t>(field)].offset;
    }

    const Field& expect(int field, std::initializer_list<FieldType> types) const
    {
        const Field& f = fields[static_cast<std::size_t>(field)];
        if (std::find(types.begin(), types.end(), f.type) == types.end())
            fail("field " + f.name + " has type " + hex(static_cast<unsigned>(f.type)) +
                 ", not the one asked for");
        return f;
    }

    void parse(const OpenOptions& options);
    void decryptAllBlocks(std::size_t headerSize, std::size_t blockSize, std::uint32_t fileBlocks);
    void walkBlocks(std::size_t headerSize, std::size_t blockSize, std::size_t recordSize,
                    std::uint32_t fileBlocks, std::uint32_t firstBlock, std::int32_t numRecords);
    std::string memoValue(std::size_t row, const Field& f, const std::uint8_t* p) const;
};

void Table::Impl::parse(const OpenOptions& options)
{
    const ByteView file(data.bytes.get(), data.size);
    if (file.size() < kFixedPart3)
        fail("the file is too short for a Paradox table (" + std::to_string(file.size()) +
             " bytes)");

    const std::uint8_t* h = data.bytes.get();
    const std::size_t recordSize = le16(h + kRecordSize);
    const std::size_t headerSize = le16(h + kHeaderSize);
    fileType = h[kFileType];
    const std::size_t blockSize = std::size_t{h[kBlockSize]} * 1024;
    const auto numRecords = static_cast<std::int32_t>(le32(h + kNumRecords));
    const std::uint32_t fileBlocks = le16(h + kFileBlocks);
    const std::uint32_t firstBlock = le16(h + kFirstBlock);
    const auto numFields = static_cast<std::int16_t>(le16(h + kNumFields));
    keyFields = static_cast<std::int16_t>(le16(h + kKeyFields));
    version = h[kVersion];

    if (version < 3 || version > 12)
        fail("unknown file version " + hex(static_cast<unsigned>(version)));
    if (fileType == 1 || fileType == 4 || fileType == 7)
        fail("this is an index file, not a table");
    if (fileType > 8)
        fail("unknown file type " + std::to_string(fileType));
    const bool dataHeader = hasDataHeader(version, fileType);
    const std::size_t fixedPart = dataHeader ? kFixedPart4 : kFixedPart3;
    if (headerSize < fixedPart)
        fail("the header size " + std::to_string(headerSize) + " is too small");
    if (headerSize > file.size())
        fail("the header (" + std::to_string(headerSize) + " bytes) runs past the end of the file");
    if (blockSize == 0 || blockSize > kMaxBlockSize)
        fail("the block size of " + std::to_string(h[kBlockSize]) + " KiB is impossible");
    if (recordSize == 0 || recordSize + kBlockHeader > blockSize)
        fail("the record size " + std::to_string(recordSize) + " does not fit the " +
             std::to_string(blockSize) + "-byte blocks");
    if (numRecords < 0)
        fail("the record count " + std::to_string(numRecords) + " is negative");

    const std::size_t nameLength = version == 12 ? 261 : 79;
    if (numFields <= 0)
        fail("the field count " + std::to_string(numFields) + " is impossible");
    const auto n = static_cast<std::size_t>(numFields);
    const std::size_t namesStart = fixedPart + n * 2 + 4 + n * 4 + nameLength;
    if (namesStart > headerSize)
        fail(std::to_string(numFields) + " fields do not fit in the " + std::to_string(headerSize) +
             "-byte header");
    if (keyFields < 0 || keyFields > numFields)
        fail("the key field count " + std::to_string(keyFields) + " is impossible");

    key = encryptionKey(ByteView(h, std::min(file.size(), kProbeBytes)));
    codePage = dataHeader ? le16(h + kCodePage) : 0;
    if (codePage == 0)
        codePage = options.defaultCodePage;

    fields.reserve(n);
    std::size_t offset = 0;
    std::size_t namePos = namesStart;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = h[fixedPart + 2 * i];
        const std::uint8_t size = h[fixedPart + 2 * i + 1];
        const int bytes = fieldBytes(type, size);
        if (bytes < 0)
            fail("field " + std::to_string(i + 1) + " has the unknown type " + hex(type));
        if (bytes == 0)
            fail("field " + std::to_string(i + 1) + " has the impossible size " +
                 std::to_string(size) + " for its type " + hex(type));
        const auto* nameBegin = h + namePos;
        const auto* nameEnd =
            static_cast<const std::uint8_t*>(std::memchr(nameBegin, 0, headerSize - namePos));
        if (!nameEnd)
            fail("the name of field " + std::to_string(i + 1) + " runs past the header");
        Field f;
        f.name.assign(reinterpret_cast<const char*>(nameBegin),
                      static_cast<std::size_t>(nameEnd - nameBegin));
        f.type = static_cast<FieldType>(type);
        f.size = bytes;
        f.offset = static_cast<int>(offset);
        f.decimals = f.type == FieldType::Bcd ? size : 0;
        fields.push_back(std::move(f));
        namePos = static_cast<std::size_t>(nameEnd - h) + 1;
        offset += static_cast<std::size_t>(bytes);
    }
    if (offset != recordSize)
        fail("the field sizes add up to " + std::to_string(offset) +
             " bytes but the record size is " + std::to_string(recordSize));

    if (key != 0) {
        const bool known = std::any_of(
            options.passwords.begin(), options.passwords.end(),
            [this](const std::string& p) { return !p.empty() && passwordChecksum(p) == key; });
        if (!known)
            fail("the table is password protected and no matching password was given");
    }

    walkBlocks(headerSize, blockSize, recordSize, fileBlocks, firstBlock, numRecords);
}

void Table::Impl::decryptAllBlocks(std::size_t headerSize, std::size_t blockSize,
                                   std::uint32_t fileBlocks)
{
    std::uint8_t* base = data.bytes.get();
    if (data.size <= headerSize)
        return;
    // Blocks that start inside the file; the spare zero bytes after it cover a short last one.
    const std::uint32_t blocks = static_cast<std::uint32_t>(
        std::min<std::size_t>(fileBlocks, (data.size - headerSize + blockSize - 1) / blockSize));
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    auto decryptRange = [=, this](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t block = from; block < to; ++block)
            decryptBlock(base + headerSize + std::size_t{block} * blockSize, blockSize, key,
                         block + 1);
    };
    std::vector<std::thread> threads;
    const std::uint32_t share = (blocks + workers - 1) / workers;
    for (unsigned w = 1; w < workers && w * share < blocks; ++w)
        threads.emplace_back(decryptRange, w * share, std::min(blocks, (w + 1) * share));
    decryptRange(0, std::min(blocks, share));
    for (std::thread& t : threads)
        t.join();
}

void Table::Impl::walkBlocks(std::size_t headerSize, std::size_t blockSize, std::size_t recordSize,
                             std::uint32_t fileBlocks, std::uint32_t firstBlock,
                             std::int32_t numRecords)
{
    // Each block is visited (and decrypted) once: a chain that comes back is damage.
    std::vector<bool> seen(std::size_t{fileBlocks} + 1);
    const std::size_t maxRecords = (data.size - headerSize) / recordSize;
    rows.reserve(std::min<std::size_t>(static_cast<std::size_t>(numRecords), maxRecords));
    std::uint8_t* base = data.bytes.get();

    // Decryption is most of the work of opening a big protected table, and blocks are
    // independent of each other, so a big file's blocks are decrypted on several cores first.
    const bool decryptAhead = key != 0 && data.size > kParallelDecryptBytes;
    if (decryptAhead)
        decryptAllBlocks(headerSize, blockSize, fileBlocks);

    for (std::uint32_t block = firstBlock, previous = 0; block != 0;) {
        auto where = [&] { return "block " + std::to_string(block); };
        if (block > fileBlocks)
            fail(where() + (previous ? " (after block " + std::to_string(previous) + ")" : "") +
                 " is beyond the " + std::to_string(fileBlocks) + " blocks of the table");
        if (seen[block])
            fail("the block chain loops back to " + where());
        seen[block] = true;
        const std::size_t start = headerSize + (std::size_t{block} - 1) * blockSize;
        if (start >= data.size || data.size - start < kBlockHeader)
            fail(where() + " points outside the file");
        // The allocation has kMaxBlockSize spare zero bytes, so a short last block decrypts.
        if (key != 0 && !decryptAhead)
            decryptBlock(base + start, blockSize, key, block);
        const std::uint8_t* b = base + start;
        const std::uint32_t next = le16(b);
        const auto addDataSize = static_cast<std::int16_t>(le16(b + 4));
        std::size_t count = 0;
        if (addDataSize != -static_cast<int>(recordSize)) {
            if (addDataSize < 0 || static_cast<std::size_t>(addDataSize) % recordSize != 0)
                fail(where() + " has an impossible record count (addDataSize " +
                     std::to_string(addDataSize) + ")");
            count = static_cast<std::size_t>(addDataSize) / recordSize + 1;
        }
        const std::size_t used = kBlockHeader + count * recordSize;
        if (used > blockSize)
            fail(where() + " claims " + std::to_string(count) + " records, more than fit in it");
        if (used > data.size - start)
            fail(where() + " is cut short by the end of the file");
        for (std::size_t r = 0; r < count; ++r)
            rows.push_back(static_cast<std::uint32_t>(start + kBlockHeader + r * recordSize));
        previous = block;
        block = next;
    }
    if (rows.size() != static_cast<std::size_t>(numRecords))
        fail("the blocks hold " + std::to_string(rows.size()) + " records but the header says " +
             std::to_string(numRecords));
}

std::string Table::Impl::memoValue(std::size_t row, const Field& f, const std::uint8_t* p) const
{
    const std::size_t leader = static_cast<std::size_t>(f.size) - kBlobTail;
    const std::uint32_t pointer = le32(p + leader);
    const std::uint32_t length = le32(p + leader + 4);
    if (length == 0)
        return {};
    if (length <= leader)
        return std::string(reinterpret_cast<const char*>(p), length);

    const std::string where =
        "the value of field " + f.name + " in record " + std::to_string(row + 1);
    if (!memo.present())
        fail(where + " is in the memo file " + MemoFile::nameFor(name) + ", which is missing");
    const std::uint64_t blockStart = pointer & 0xFFFFFF00u;
    const unsigned slot = pointer & 0xFFu;
    if (blockStart < kMemoUnit || blockStart + 3 > memo.size())
        fail(where + " points outside " + memo.name());
    const std::vector<std::uint8_t> head = memo.read(blockStart, 3);
    const unsigned type = head[0];
    const std::uint64_t blockEnd = blockStart + std::uint64_t{le16(head.data() + 1)} * kMemoUnit;
    std::uint64_t dataStart = 0;

    if (type == 2) {
        if (slot != 0xFF)
            fail(where + " names slot " + std::to_string(slot) + " of a single-value block");
        if (blockStart + 9 > memo.size())
            fail(where + " points outside " + memo.name());
        const std::vector<std::uint8_t> h = memo.read(blockStart, 9);
        if (le32(h.data() + 3) != length)
            fail(where + ": its length does not match the block in " + memo.name());
        dataStart = blockStart + 9;
    } else if (type == 3) {
        if (slot >= 64)
            fail(where + " names slot " + std::to_string(slot) + " of a sub-allocated block");
        const std::uint64_t entryAt = blockStart + 12 + 5 * slot;
        if (entryAt + 5 > memo.size())
            fail(where + " points outside " + memo.name());
        const std::vector<std::uint8_t> e = memo.read(entryAt, 5);
        if (e[4] == 0 || e[4] > 16 || e[1] == 0)
            fail(where + " names an empty slot in " + memo.name());
        const std::uint32_t slotLength = (std::uint32_t{e[1]} - 1) * 16 + e[4];
        if (slotLength != length)
            fail(where + ": its length does not match the slot in " + memo.name());
        dataStart = blockStart + std::uint64_t{e[0]} * 16;
        if (dataStart < blockStart + 12 + 5 * 64)
            fail(where + " points into the slot table of a block in " + memo.name());
    } else {
        fail(where + " points to a block of type " + std::to_string(type) + " in " + memo.name());
    }
    if (dataStart + length > blockEnd)
        fail(where + " runs past the end of its block in " + memo.name());
    if (dataStart + length > memo.size())
        fail(where + " points outside " + memo.name());

    std::size_t skip = 0;
    if (f.type == FieldType::Graphic) {
        if (length < kGraphicExtra)
            fail(where + " is too short for a graphic");
        skip = kGraphicExtra;
    }
    const std::vector<std::uint8_t> value = memo.read(dataStart + skip, length - skip);
    return std::string(value.begin(), value.end());
}

Table::Table(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Table Table::open(const std::string& path, const OpenOptions& options)
{
    const std::string name = fileName(path);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const ChangeStamp before = probe(path);

        auto impl = std::make_unique<Impl>();
        impl->name = name;
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
                failOpen(path);
            std::error_code ec;
            const auto size = fs::file_size(path, ec);
            if (ec)
                failOpen(path);
            impl->data = makeBuffer(static_cast<std::size_t>(size));
            in.read(reinterpret_cast<char*>(impl->data.bytes.get()),
                    static_cast<std::streamsize>(size));
            if (static_cast<std::uintmax_t>(in.gcount()) != size)
                continue; // shrunk while read
        }
        std::unique_ptr<std::ifstream> memoStream;
        std::string memoName;
        std::uint64_t memoSize = 0;
        if (const auto memoPath = MemoFile::locate(path)) {
            memoStream = std::make_unique<std::ifstream>(*memoPath, std::ios::binary);
            std::error_code ec;
            memoSize = fs::file_size(*memoPath, ec);
            memoName = memoPath->filename().string();
            if (!*memoStream || ec)
                memoStream.reset();
        }

        const ChangeStamp after = probe(path);
        if (before != after)
            continue;
        std::vector<std::uint64_t> parts;
        headerParts(ByteView(impl->data.bytes.get(), std::min(impl->data.size, kProbeBytes)),
                    parts);
        // The bytes read must be the state both probes saw (parts follow size and mtime).
        if (!std::equal(parts.begin(), parts.end(), after.parts.begin() + 2) ||
            after.parts[0] != impl->data.size)
            continue;

        impl->parse(options);
        if (impl->hasBlobFields()) {
            if (!memoStream)
                impl->fail("the memo file " + MemoFile::nameFor(name) + " is missing");
            impl->memo = MemoFile(memoName, std::move(memoStream), memoSize, impl->key);
        }
        impl->stamp = after;
        return Table(std::move(impl));
    }
    throw Error(name + ": the table keeps changing while it is read");
}

Table Table::fromBytes(std::string name, std::vector<std::uint8_t> db, std::vector<std::uint8_t> mb,
                       const OpenOptions& options)
{
    auto impl = std::make_unique<Impl>();
    impl->name = std::move(name);
    impl->data = makeBuffer(db.size());
    std::copy(db.begin(), db.end(), impl->data.bytes.get());
    auto& parts = impl->stamp.parts;
    parts.push_back(db.size());
    parts.push_back(0);
    headerParts(ByteView(db.data(), std::min(db.size(), kProbeBytes)), parts);
    db = {};
    impl->parse(options);
    parts.push_back(mb.empty() ? 0 : 1);
    parts.push_back(mb.size());
    parts.push_back(0);
    parts.push_back(mb.size() >= 256 ? MemoFile::headerCounter(mb.data(), impl->key) : 0);
    if (!mb.empty() && impl->hasBlobFields())
        impl->memo = MemoFile(MemoFile::nameFor(impl->name), std::move(mb), impl->key);
    return Table(std::move(impl));
}

ChangeStamp Table::probe(const std::string& path)
{
    ChangeStamp stamp;
    auto& parts = stamp.parts;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        failOpen(path);
    const auto mtime = fs::last_write_time(path, ec);
    if (ec)
        failOpen(path);
    std::array<std::uint8_t, kProbeBytes> head{};
    std::size_t got = 0;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            failOpen(path);
        in.read(reinterpret_cast<char*>(head.data()), head.size());
        got = static_cast<std::size_t>(in.gcount());
    }
    const ByteView view(head.data(), got);
    parts.push_back(size);
    parts.push_back(nanoseconds(mtime));
    headerParts(view, parts);

    std::uint64_t memoPresent = 0, memoSize = 0, memoTime = 0, memoCounter = 0;
    if (const auto memoPath = MemoFile::locate(path)) {
        const auto ms = fs::file_size(*memoPath, ec);
        const auto mt = ec ? fs::file_time_type{} : fs::last_write_time(*memoPath, ec);
        if (!ec) {
            memoPresent = 1;
            memoSize = ms;
            memoTime = nanoseconds(mt);
            std::array<std::uint8_t, 256> chunk{};
            std::ifstream in(*memoPath, std::ios::binary);
            in.read(reinterpret_cast<char*>(chunk.data()), chunk.size());
            if (in.gcount() == static_cast<std::streamsize>(chunk.size()))
                memoCounter = MemoFile::headerCounter(chunk.data(), encryptionKey(view));
        }
    }
    parts.push_back(memoPresent);
    parts.push_back(memoSize);
    parts.push_back(memoTime);
    parts.push_back(memoCounter);
    return stamp;
}

const std::string& Table::name() const
{
    return d->name;
}
int Table::version() const
{
    return d->version;
}
int Table::codePage() const
{
    return d->codePage;
}
int Table::keyFieldCount() const
{
    return d->keyFields;
}
bool Table::encrypted() const
{
    return d->key != 0;
}
ChangeStamp Table::stamp() const
{
    return d->stamp;
}
const std::vector<Field>& Table::fields() const
{
    return d->fields;
}
std::size_t Table::recordCount() const
{
    return d->rows.size();
}

int Table::fieldIndex(std::string_view name) const
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < d->fields.size(); ++i) {
        const std::string& n = d->fields[i].name;
        if (n.size() == name.size() &&
            std::equal(n.begin(), n.end(), name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return static_cast<int>(i);
    }
    return -1;
}

const std::uint8_t* Table::record(std::size_t row) const
{
    if (row >= d->rows.size())
        d->fail("record " + std::to_string(row + 1) + " does not exist (" +
                std::to_string(d->rows.size()) + " records)");
    return d->data.bytes.get() + d->rows[row];
}

namespace {

bool allZero(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

double decodeDouble(const std::uint8_t* p)
{
    std::uint64_t v = be64(p);
    if (v & 0x8000000000000000ull)
        v &= ~0x8000000000000000ull;
    else
        v = ~v;
    return std::bit_cast<double>(v);
}

std::int32_t decodeInt32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(be32(p) ^ 0x80000000u);
}

} // namespace

bool Table::isNull(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->fields[static_cast<std::size_t>(field)];
    switch (f.type) {
    case FieldType::Alpha:
    case FieldType::Logical:
        return p[0] == 0;
    case FieldType::Bcd:
        return (p[0] & 0x40) == 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return le32(p + f.size - kBlobTail + 4) == 0;
    default:
        return allZero(p, static_cast<std::size_t>(f.size));
    }
}

std::string_view Table::alpha(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Alpha});
    const auto* end =
        static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(f.size)));
    const std::size_t n =
        end ? static_cast<std::size_t>(end - p) : static_cast<std::size_t>(f.size);
    return {reinterpret_cast<const char*>(p), n};
}

std::int32_t Table::integer(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Short, FieldType::Long, FieldType::AutoInc});
    if (f.type == FieldType::Short) {
        if (p[0] == 0 && p[1] == 0)
            return 0;
        return static_cast<std::int16_t>(be16(p) ^ 0x8000u);
    }
    return allZero(p, 4) ? 0 : decodeInt32(p);
}

double Table::number(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Number, FieldType::Currency});
    return allZero(p, 8) ? 0.0 : decodeDouble(p);
}

std::int32_t Table::date(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Date});
    return allZero(p, 4) ? 0 : decodeInt32(p);
}

std::int32_t Table::timeMs(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Time});
    return allZero(p, 4) ? 0 : decodeInt32(p);
}

double Table::timestampMs(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Timestamp});
    return allZero(p, 8) ? 0.0 : decodeDouble(p);
}

bool Table::logical(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Logical});
    return (p[0] & 0x7F) != 0;
}

std::string Table::bcd(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Bcd});
    if ((p[0] & 0x40) == 0)
        return {};
    std::string text;
    if (!decodeBcd(p, text))
        d->fail("the value of field " + f.name + " in record " + std::to_string(row + 1) +
                " is not a valid BCD number");
    return text;
}

std::string Table::bytes(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Bytes});
    if (allZero(p, static_cast<std::size_t>(f.size)))
        return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(f.size));
}

std::string Table::blob(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Memo, FieldType::Blob, FieldType::FmtMemo,
                                       FieldType::Ole, FieldType::Graphic});
    return d->memoValue(row, f, p);
}

} // namespace pdx
