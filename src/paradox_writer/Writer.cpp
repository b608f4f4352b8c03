/*
 * Builds a Paradox table in memory and writes it out as a .DB file, with a .MB beside it when the
 * table has memo or blob fields. The constructor checks the layout and fixes the record and block
 * sizes on which later address arithmetic rests. Each added record is encoded straight into zeroed
 * block memory, and a new block is counted and linked only after its first record has been
 * accepted. Values too long for a field's leader go to a memo buffer on the way. Writing derives
 * the header from the counters kept so far and encrypts copies, so the records in memory stay
 * plain and more can be added afterwards.
 */
#include "paradox_writer/Writer.h"

#include "paradox/Cipher.h"
#include "paradox_writer/WriterMemo.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

namespace pdx {
namespace {

// Three 16-bit words open a block: the next block's number, the previous block's number and the
// offset of the last record.
constexpr std::size_t kBlockHeader = 6;
// Block numbers are stored in 16 bits and start at 1, because 0 in a link means no block.
constexpr std::size_t kMaxBlocks = 0xFFFF;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kHeaderUnit = 0x800;
constexpr std::uint32_t kDataHeaderMark = 0xFF00FF00;
constexpr int kMaxFields = 255;
// One byte for sign and decimals, then 32 digits packed two to a byte.
constexpr int kBcdBytes = 17;
constexpr int kBcdDigits = 32;
// The tail of a blob field: a 4-byte position in the memo file, a 4-byte length and a 2-byte
// number.
constexpr std::size_t kMemoPointer = 10;
// What the host's engine puts before a graphic's data in the memo file.
constexpr std::string_view kGraphicPrefixStart{"\x01\x00\x00\x01", 4};

bool isBlob(FieldType type)
{
    switch (type) {
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return true;
    default:
        return false;
    }
}

const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
        return "alpha";
    case FieldType::Date:
        return "date";
    case FieldType::Short:
        return "short";
    case FieldType::Long:
        return "long";
    case FieldType::Currency:
        return "currency";
    case FieldType::Number:
        return "number";
    case FieldType::Logical:
        return "logical";
    case FieldType::Memo:
        return "memo";
    case FieldType::Blob:
        return "blob";
    case FieldType::FmtMemo:
        return "formatted memo";
    case FieldType::Ole:
        return "OLE";
    case FieldType::Graphic:
        return "graphic";
    case FieldType::Time:
        return "time";
    case FieldType::Timestamp:
        return "timestamp";
    case FieldType::AutoInc:
        return "autoincrement";
    case FieldType::Bcd:
        return "BCD";
    case FieldType::Bytes:
        return "bytes";
    }
    // Reached only by a value outside the enum; the constructor needs a name even then, for its
    // "unknown type code" error.
    return "unknown";
}

// The first version byte whose tables know the type: 3.x has A D S N $, 4.x adds the memo
// and blob types, 5.x the rest. Returns 0 for a code that is no field type.
int firstVersion(FieldType type)
{
    switch (type) {
    case FieldType::Alpha:
    case FieldType::Date:
    case FieldType::Short:
    case FieldType::Currency:
    case FieldType::Number:
        return 3;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        return 5;
    case FieldType::Long:
    case FieldType::Logical:
    case FieldType::Time:
    case FieldType::Timestamp:
    case FieldType::AutoInc:
    case FieldType::Bcd:
    case FieldType::Bytes:
        return 10;
    }
    return 0;
}

// Bytes in the record; 0 when the field's size is out of range.
int recordBytes(const WriterField& field)
{
    // The size given by the caller counts only for text, bytes, blob and BCD fields; the other
    // types have a fixed width and ignore it.
    switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        return field.size >= 1 && field.size <= 255 ? field.size : 0;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        // The size includes the 10-byte pointer, so a field of 10 has no leader and one of 30
        // keeps up to 20 bytes of the value in the record.
        return field.size >= static_cast<int>(kMemoPointer) && field.size <= 255 ? field.size : 0;
    case FieldType::Logical:
        return 1;
    case FieldType::Short:
        return 2;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoInc:
        return 4;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp:
        return 8;
    case FieldType::Bcd:
        // For BCD the size is the number of decimals, 0 to 32, and the record always takes 17
        // bytes. putBcd relies on this range when it subtracts the decimals from 32.
        return field.size >= 0 && field.size <= kBcdDigits ? kBcdBytes : 0;
    }
    return 0;
}

// The size byte of the field descriptor: the decimals for BCD, else the bytes in the record.
int descriptorSize(const WriterField& field)
{
    return field.type == FieldType::Bcd ? field.size : recordBytes(field);
}

void putU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void putU32(std::uint8_t* p, std::uint32_t v)
{
    putU16(p, v & 0xFFFF);
    putU16(p + 2, v >> 16);
}

// Integers are big-endian with the top bit flipped, so that 0 is distinct from NULL.
void putFlipped(std::uint8_t* p, std::uint32_t v, int bytes)
{
    // For a Short, 5 becomes 80 05 and -1 (FF FF) becomes 7F FF, so comparing the bytes from left
    // to right gives numeric order. Only the lowest value of the type turns into all zeros, and
    // encodeValue refuses it.
    v ^= 1u << (bytes * 8 - 1);
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
}

void putDouble(std::uint8_t* p, double value)
{
    // Setting the sign bit of positive values and inverting every bit of negative ones makes byte
    // order follow numeric order: 1.0 starts with BF F0, -1.0 with 40 0F. 0.0 is stored as 80 and
    // seven zero bytes, which keeps it apart from NULL.
    auto bits = std::bit_cast<std::uint64_t>(value);
    if ((bits >> 63) != 0)
        bits = ~bits;
    else
        bits |= std::uint64_t{1} << 63;
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
}

// Decimal text ("-12.50") as a BCD field with the given decimals; false when the text is no
// plain decimal number or has more digits than the field holds.
bool putBcd(std::uint8_t* p, std::string_view text, int decimals)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
    // Digits on one side of the point are enough: "5." and ".5" pass, while "", "-" and "." are
    // refused.
    if (whole.empty() && fraction.empty())
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return false;
    // Zeros that carry no value are dropped before the digits are counted, so "007.500" fits a
    // field with one decimal.
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    const auto decimalCount = static_cast<std::size_t>(decimals);
    if (whole.size() > kBcdDigits - decimalCount || fraction.size() > decimalCount)
        return false;
    // "-0.00" is stored as plain zero, so zero has a single stored form.
    if (whole.empty() && fraction.empty())
        negative = false;

    std::uint8_t nibbles[kBcdDigits] = {};
    // The point is not stored; its place follows from the decimals. With 2 decimals the fraction
    // starts at nibble 30, so "-12.50" puts 1 and 2 in nibbles 28 and 29 and 5 and 0 in 30 and 31.
    const std::size_t firstFraction = kBcdDigits - decimalCount;
    for (std::size_t i = 0; i < whole.size(); ++i)
        nibbles[firstFraction - whole.size() + i] = static_cast<std::uint8_t>(whole[i] - '0');
    for (std::size_t i = 0; i < fraction.size(); ++i)
        nibbles[firstFraction + i] = static_cast<std::uint8_t>(fraction[i] - '0');
    // The top bit is set for values that are not negative, and the low bits hold the decimals.
    // With 2 decimals the byte is C2 for 12.50 and 42 for -12.50.
    p[0] = static_cast<std::uint8_t>((negative ? 0x00 : 0x80) | 0x40 | decimals);
    for (std::size_t i = 0; i < kBcdDigits; i += 2) {
        auto hi = nibbles[i];
        auto lo = nibbles[i + 1];
        // Negative digits are stored as their complement to 15, padding zeros included, so a
        // larger magnitude sorts lower. The last two bytes of 12.50 are 12 50, those of -12.50 are
        // ED AF.
        if (negative) {
            hi = static_cast<std::uint8_t>(0x0F - hi);
            lo = static_cast<std::uint8_t>(0x0F - lo);
        }
        p[1 + i / 2] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return true;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The .MB beside path, its extension in the letter case of the .DB's.
std::string memoPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot in a directory name is no extension: "dir.d/EVENT" becomes "dir.d/EVENT.MB".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".MB";
    const std::string ext = path.substr(dot + 1);
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    std::string mb = "MB";
    for (std::size_t i = 0; i < mb.size(); ++i) {
        // Each letter of the new extension follows the letter at the same place: "Db" gives "Mb".
        // A shorter extension lends its last letter to the rest, so "d" gives "mb", and an empty
        // one gives upper case.
        const char model = i < ext.size() ? ext[i] : (ext.empty() ? 'A' : ext.back());
        if (lower(model))
            mb[i] = static_cast<char>(mb[i] - 'A' + 'a');
    }
    return path.substr(0, dot + 1) + mb;
}

// A file written in a few large pieces; the error names the file.
class OutputFile {
public:
    OutputFile(const std::string& path, std::string name) : m_name(std::move(name))
    {
        // An existing file of that name is emptied at this point.
        m_file = std::fopen(path.c_str(), "wb");
        if (m_file == nullptr)
            throw Error(m_name + ": cannot create the file: " + std::strerror(errno));
    }
    ~OutputFile()
    {
        // Reached with an open file only when an exception skipped close(); the result is ignored
        // because a destructor must not throw here.
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void put(const std::uint8_t* data, std::size_t size)
    {
        if (std::fwrite(data, 1, size, m_file) != size)
            throw Error(m_name + ": cannot write the file: " + std::strerror(errno));
    }
    // Must be called after the last put: buffered data may reach the disk only in fclose, so a
    // full disk can show up as late as this.
    void close()
    {
        // The member is cleared first, so the destructor does not close the file a second time
        // when the error below is thrown.
        std::FILE* file = std::exchange(m_file, nullptr);
        if (std::fclose(file) != 0)
            throw Error(m_name + ": cannot write the file: " + std::strerror(errno));
    }

private:
    std::string m_name;
    std::FILE* m_file = nullptr;
};

} // namespace

struct TableWriter::Impl {
    std::vector<WriterField> fields;
    WriterOptions options;
    // offsets and sizes run parallel to fields and are filled once, by the constructor.
    std::vector<int> offsets;
    std::vector<int> sizes;
    std::size_t recordSize = 0;
    std::size_t blockBytes = 0;
    std::size_t recordsPerBlock = 0;
    std::size_t blocksPerChunk = 0;
    bool hasBlobs = false;

    // Blocks live in chunks from calloc: fresh pages are zero already, and NULL is zero.
    struct FreeChunk {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    // Blocks are allocated many at a time and never move: when this vector grows, only the owning
    // pointers are relocated, so a record pointer from nextRecord stays valid.
    std::vector<std::unique_ptr<std::uint8_t[], FreeChunk>> chunks;
    // Counts linked blocks only; a block that nextRecord has prepared is not in it yet.
    std::size_t blockCount = 0;
    std::size_t inLastBlock = 0;
    std::size_t records = 0;
    // The highest autoincrement value accepted so far, at least 0; it goes into the header.
    std::int32_t lastAutoInc = 0;
    WriterMemoFile memo;

    [[noreturn]] void failField(std::size_t f, const std::string& what) const
    {
        throw Error("table writer: field \"" + fields[f].name + "\" (" + typeName(fields[f].type) +
                    "): " + what);
    }

    // The index counts from 0, while the numbers in the file count from 1. With 4 KiB blocks a
    // chunk holds 256, so index 300 is block 44 of the second chunk.
    std::uint8_t* block(std::size_t index) const
    {
        return chunks[index / blocksPerChunk].get() + (index % blocksPerChunk) * blockBytes;
    }

    std::uint8_t* nextRecord();
    void appendBlock();
    void encodeValue(std::size_t f, const Value& value, std::uint8_t* dst, std::int32_t& autoInc);
    void encodeBlob(std::size_t f, const std::string& value, std::uint8_t* dst);
    std::vector<std::uint8_t> header(const std::string& tableName, std::uint32_t key) const;
};

TableWriter::TableWriter(std::vector<WriterField> fields, WriterOptions options)
    : d(std::make_unique<Impl>())
{
    // The numbers needed below are copied into locals, because options is moved from before the
    // last checks use them.
    const int version = options.version;
    if (version < 3 || version > 12)
        throw Error("table writer: version byte " + std::to_string(version) + " is not 3 to 12");
    const int kib = options.blockSizeKiB;
    if (!(kib >= 1 && kib <= 4) && !(kib == 16 && version == 12))
        throw Error("table writer: blocks of " + std::to_string(kib) +
                    " KiB are not possible in version " + std::to_string(version));
    if (fields.empty() || fields.size() > static_cast<std::size_t>(kMaxFields))
        throw Error("table writer: a table has 1 to 255 fields, not " +
                    std::to_string(fields.size()));
    if (options.keyFields < 0 || static_cast<std::size_t>(options.keyFields) > fields.size())
        throw Error("table writer: " + std::to_string(options.keyFields) +
                    " key fields in a table of " + std::to_string(fields.size()));
    // The header has 16 bits for the code page.
    if (options.codePage < 0 || options.codePage > 0xFFFF)
        throw Error("table writer: code page " + std::to_string(options.codePage));

    d->fields = std::move(fields);
    d->options = std::move(options);
    for (std::size_t f = 0; f < d->fields.size(); ++f) {
        const WriterField& field = d->fields[f];
        // Names are stored one after another, each ended by a NUL, so a NUL inside one would shift
        // all the names after it.
        if (field.name.find('\0') != std::string::npos)
            throw Error("table writer: field " + std::to_string(f + 1) + ": NUL in the name");
        const int first = firstVersion(field.type);
        if (first == 0)
            d->failField(f, "unknown type code");
        if (version < first)
            d->failField(f, "not in tables of version " + std::to_string(version));
        const int bytes = recordBytes(field);
        if (bytes == 0)
            d->failField(f, "size " + std::to_string(field.size) + " out of range");
        if (isBlob(field.type)) {
            d->hasBlobs = true;
            // The key consists of the first keyFields fields of the table, so the position alone
            // tells whether a field belongs to it.
            if (static_cast<int>(f) < d->options.keyFields)
                d->failField(f, "cannot be a key field");
        }
        d->offsets.push_back(static_cast<int>(d->recordSize));
        d->sizes.push_back(bytes);
        d->recordSize += static_cast<std::size_t>(bytes);
    }
    d->blockBytes = static_cast<std::size_t>(kib) * 1024;
    // At least one record must fit. This keeps recordsPerBlock from being 0, which nextRecord and
    // addRecord depend on.
    if (d->recordSize + kBlockHeader > d->blockBytes)
        throw Error("table writer: records of " + std::to_string(d->recordSize) +
                    " bytes do not fit blocks of " + std::to_string(kib) + " KiB");
    // Records do not span blocks: with 100-byte records a 4 KiB block holds (4096 - 6) / 100 = 40,
    // and the last 90 bytes stay unused.
    d->recordsPerBlock = (d->blockBytes - kBlockHeader) / d->recordSize;
    d->blocksPerChunk = std::max<std::size_t>(1, kChunkBytes / d->blockBytes);
}

TableWriter::~TableWriter() = default;

std::size_t TableWriter::recordCount() const
{
    return d->records;
}

// Where the next record goes: the last block, or the block after it (its memory made
// ready, but not linked until the record is accepted).
std::uint8_t* TableWriter::Impl::nextRecord()
{
    if (blockCount > 0 && inLastBlock < recordsPerBlock)
        return block(blockCount - 1) + kBlockHeader + inLastBlock * recordSize;
    if (blockCount == kMaxBlocks)
        throw Error("table writer: more than 65535 blocks; the table needs larger blocks");
    // True only when every allocated block is in use. After a refused record the prepared block is
    // still there, and the next call returns the same place without allocating.
    if (blockCount == chunks.size() * blocksPerChunk) {
        auto* chunk = static_cast<std::uint8_t*>(std::calloc(blocksPerChunk, blockBytes));
        if (chunk == nullptr)
            throw std::bad_alloc();
        chunks.emplace_back(chunk);
    }
    return block(blockCount) + kBlockHeader;
}

void TableWriter::Impl::appendBlock()
{
    const std::size_t index = blockCount++;
    std::uint8_t* b = block(index);
    // No next block yet; the link is filled in when another block is appended.
    putU16(b, 0);
    // Because index counts from 0, it equals the file's number for the block before, and is 0 for
    // the first block.
    putU16(b + 2, static_cast<std::uint32_t>(index)); // the previous block's number
    // An empty block has its last record one record before the start: FFCE for 50-byte records.
    // addRecord overwrites this as soon as it has called appendBlock.
    putU16(b + 4, static_cast<std::uint32_t>(-static_cast<int>(recordSize)) & 0xFFFF);
    if (index > 0)
        putU16(block(index - 1), static_cast<std::uint32_t>(index + 1));
    inLastBlock = 0;
}

void TableWriter::Impl::encodeValue(std::size_t f, const Value& value, std::uint8_t* dst,
                                    std::int32_t& autoInc)
{
    const WriterField& field = fields[f];
    if (std::holds_alternative<Null>(value))
        return; // NULL is all zero bytes in every type
    const auto* text = std::get_if<std::string>(&value);
    const auto* integer = std::get_if<std::int32_t>(&value);
    const auto* real = std::get_if<double>(&value);
    const auto* flag = std::get_if<bool>(&value);
    const auto size = static_cast<std::size_t>(sizes[f]);
    // Each case checks the value's type before writing. The destination is zero on entry, so cases
    // that write fewer bytes than the field has need no padding.
    switch (field.type) {
    case FieldType::Alpha:
    case FieldType::Bytes:
        if (text == nullptr)
            failField(f, "expects text");
        if (text->size() > size)
            failField(f,
                      std::to_string(text->size()) + " bytes do not fit " + std::to_string(size));
        std::memcpy(dst, text->data(), text->size());
        return;
    case FieldType::Short:
        if (integer == nullptr)
            failField(f, "expects an integer");
        // -32768 would be stored as the NULL pattern.
        if (*integer < -32767 || *integer > 32767)
            failField(f, std::to_string(*integer) + " out of range");
        putFlipped(dst, static_cast<std::uint32_t>(*integer) & 0xFFFF, 2);
        return;
    case FieldType::Long:
    case FieldType::AutoInc:
    case FieldType::Date:
    case FieldType::Time:
        if (integer == nullptr)
            failField(f, "expects an integer");
        if (*integer == std::numeric_limits<std::int32_t>::min())
            failField(f, "-2147483648 would read back as NULL");
        putFlipped(dst, static_cast<std::uint32_t>(*integer), 4);
        // The maximum goes to the caller's copy, not to lastAutoInc, so that a record refused at a
        // later field does not raise the counter.
        if (field.type == FieldType::AutoInc)
            autoInc = std::max(autoInc, *integer);
        return;
    case FieldType::Number:
    case FieldType::Currency:
    case FieldType::Timestamp:
        if (real == nullptr)
            failField(f, "expects a floating-point number");
        putDouble(dst, *real);
        return;
    case FieldType::Logical:
        if (flag == nullptr)
            failField(f, "expects a truth value");
        // The top bit marks a value as present; without it, false would read as NULL.
        dst[0] = *flag ? 0x81 : 0x80;
        return;
    case FieldType::Bcd:
        if (text == nullptr)
            failField(f, "expects decimal text");
        if (!putBcd(dst, *text, field.size))
            failField(f, "\"" + *text + "\" is no decimal number that fits");
        return;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        if (text == nullptr)
            failField(f, "expects text");
        return; // stored by encodeBlob once every other field has been accepted
    }
}

// The leader keeps the value when it fits, else its first bytes; the rest goes to the .MB.
void TableWriter::Impl::encodeBlob(std::size_t f, const std::string& value, std::uint8_t* dst)
{
    if (value.empty())
        return; // length 0 is NULL
    // The margin leaves room for the 8-byte graphic prefix, so that prefix plus length below
    // cannot overflow 32 bits.
    if (value.size() > std::numeric_limits<std::uint32_t>::max() - 16)
        failField(f, "value too long");
    const std::size_t leader = static_cast<std::size_t>(sizes[f]) - kMemoPointer;
    std::uint8_t* pointer = dst + leader;
    const auto length = static_cast<std::uint32_t>(value.size());
    if (value.size() <= leader) {
        std::memcpy(dst, value.data(), value.size());
        // Position 0 says that the value is complete in the leader. Such a graphic gets no prefix,
        // and its length is that of the value alone.
        putU32(pointer, 0);
        putU32(pointer + 4, length);
        putU16(pointer + 8, 0);
        return;
    }
    // The leader gets a copy of the first bytes, while memo.store below is handed the whole value
    // and not just the remainder.
    std::memcpy(dst, value.data(), leader);
    std::string prefix;
    if (fields[f].type == FieldType::Graphic) {
        prefix.assign(kGraphicPrefixStart);
        // Bytes 4 to 7 of the prefix hold the length of the graphic itself.
        prefix.resize(8);
        putU32(reinterpret_cast<std::uint8_t*>(prefix.data()) + 4, length);
    }
    putU32(pointer, memo.store(prefix, value));
    // The stored length includes the prefix: a 1000-byte graphic is entered as 1008, a 1000-byte
    // memo as 1000.
    putU32(pointer + 4, static_cast<std::uint32_t>(prefix.size()) + length);
    putU16(pointer + 8, 1);
}

void TableWriter::addRecord(const std::vector<Value>& values)
{
    Impl& w = *d;
    if (values.size() != w.fields.size())
        throw Error("table writer: " + std::to_string(values.size()) + " values for " +
                    std::to_string(w.fields.size()) + " fields");
    std::uint8_t* record = w.nextRecord();
    std::int32_t autoInc = w.lastAutoInc;
    try {
        // The first pass encodes every plain field and checks the type of blob values too. Blobs
        // wait for the second pass, so that a wrong value in a plain field is found before
        // anything is added to the memo buffer.
        for (std::size_t f = 0; f < values.size(); ++f)
            w.encodeValue(f, values[f], record + w.offsets[f], autoInc);
        if (w.hasBlobs) {
            for (std::size_t f = 0; f < values.size(); ++f) {
                // std::get cannot fail here, because encodeValue has already refused a blob value
                // that is neither NULL nor text.
                if (isBlob(w.fields[f].type) && !std::holds_alternative<Null>(values[f]))
                    w.encodeBlob(f, std::get<std::string>(values[f]), record + w.offsets[f]);
            }
        }
    } catch (...) {
        // The same bytes are handed out again for the next record, and the encoders count on
        // finding zeros there.
        std::memset(record, 0, w.recordSize); // a refused record leaves no trace
        throw;
    }
    // This is the exact opposite of the first test in nextRecord, so the block linked here is the
    // one that the record was written to. The two conditions must change together.
    if (w.blockCount == 0 || w.inLastBlock == w.recordsPerBlock)
        w.appendBlock();
    // The offset of the last record, counted from the end of the block header and taken before the
    // counter goes up: 0 for one record, 100 for three records of 50 bytes.
    putU16(w.block(w.blockCount - 1) + 4, static_cast<std::uint32_t>(w.inLastBlock * w.recordSize));
    ++w.inLastBlock;
    ++w.records;
    w.lastAutoInc = autoInc;
}

std::vector<std::uint8_t> TableWriter::Impl::header(const std::string& tableName,
                                                    std::uint32_t key) const
{
    const int version = options.version;
    const bool dataHeader = version >= 5;
    const std::size_t nameBytes = version == 12 ? 261 : 79;
    // From here end walks through the layout and each part notes its start. In version 12 with
    // fields "ID" and "Name", the descriptors start at 120, the table name at 136, the field names
    // at 397 and the field numbers at 405; the end is 415, rounded up to a header of 2048 bytes.
    std::size_t end = dataHeader ? 0x78 : 0x58;
    const std::size_t descriptors = end;
    end += 2 * fields.size() + 4 + 4 * fields.size();
    const std::size_t tableNameAt = end;
    end += nameBytes;
    const std::size_t fieldNamesAt = end;
    for (const WriterField& field : fields)
        end += field.name.size() + 1;
    const std::size_t numbersAt = end;
    static constexpr std::string_view kSortOrder{"ascii\0", 6};
    if (dataHeader)
        end += 2 * fields.size() + kSortOrder.size();

    // 3.0 headers end right after the names; later ones fill whole 2 KiB units.
    const std::size_t size =
        version == 3 ? end : (end + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit;
    // The header's size is itself stored in 16 bits, at offset 2.
    if (size > 0xFFFF)
        throw Error(tableName + ": the header would need " + std::to_string(size) + " bytes");
    // The zero fill also provides the gaps that are not written below and the NUL after each name.
    std::vector<std::uint8_t> h(size, 0);
    std::uint8_t* p = h.data();
    const auto blocks = static_cast<std::uint32_t>(blockCount);
    putU16(p + 0x00, static_cast<std::uint32_t>(recordSize));
    putU16(p + 0x02, static_cast<std::uint32_t>(size));
    p[0x04] = options.keyFields > 0 ? 0 : 2;
    p[0x05] = static_cast<std::uint8_t>(options.blockSizeKiB);
    putU32(p + 0x06, static_cast<std::uint32_t>(records));
    // Blocks are numbered in the order they were filled, so the count is also the number of the
    // last block.
    putU16(p + 0x0A, blocks);
    putU16(p + 0x0C, blocks);
    putU16(p + 0x0E, blocks > 0 ? 1 : 0);
    putU16(p + 0x10, blocks);
    putU16(p + 0x21, static_cast<std::uint32_t>(fields.size()));
    putU16(p + 0x23, static_cast<std::uint32_t>(options.keyFields));
    // The password checksum sits here in versions 3 and 4. From 5 on this place holds a fixed
    // mark, and the checksum moves to 0x5C.
    putU32(p + 0x25, dataHeader ? kDataHeaderMark : key);
    p[0x29] = 0; // sort order "ascii"
    p[0x39] = static_cast<std::uint8_t>(version);
    putU16(p + 0x3A, blocks);
    putU16(p + 0x3E, key == 0 ? 0x0F1F : 0);
    putU32(p + 0x49, static_cast<std::uint32_t>(lastAutoInc));
    if (dataHeader) {
        // The used length before rounding, 415 in the example above.
        putU16(p + 0x51, static_cast<std::uint32_t>(end));
        putU16(p + 0x56, 0x20);
        putU16(p + 0x58, 0x0100u | static_cast<std::uint32_t>(version));
        putU16(p + 0x5A, 0x0100u | static_cast<std::uint32_t>(version));
        putU32(p + 0x5C, key);
        putU32(p + 0x60, options.updateTime);
        putU16(p + 0x64, static_cast<std::uint32_t>(fields.size() + 1));
        putU16(p + 0x6A, static_cast<std::uint32_t>(options.codePage));
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
        p[descriptors + 2 * f] = static_cast<std::uint8_t>(fields[f].type);
        p[descriptors + 2 * f + 1] = static_cast<std::uint8_t>(descriptorSize(fields[f]));
    }
    // A longer name is cut so that at least one NUL remains before the field names.
    const std::string stored = tableName.substr(0, nameBytes - 1);
    std::memcpy(p + tableNameAt, stored.data(), stored.size());
    std::size_t at = fieldNamesAt;
    for (const WriterField& field : fields) {
        std::memcpy(p + at, field.name.data(), field.name.size());
        at += field.name.size() + 1;
    }
    if (dataHeader) {
        for (std::size_t f = 0; f < fields.size(); ++f)
            putU16(p + numbersAt + 2 * f, static_cast<std::uint32_t>(f + 1));
        std::memcpy(p + numbersAt + 2 * fields.size(), kSortOrder.data(), kSortOrder.size());
    }
    return h;
}

void TableWriter::write(const std::string& path) const
{
    const Impl& w = *d;
    const std::string name = baseName(path);
    const std::uint32_t key = passwordChecksum(w.options.password);

    // Decided by the fields, not by the values: Table::open refuses a table with such fields and
    // no .MB, so one is written even when every value is NULL. It is finished before the .DB is
    // opened, so a failure here leaves an existing .DB as it was.
    if (w.hasBlobs) {
        const std::string mbPath = memoPath(path);
        OutputFile mb(mbPath, baseName(mbPath));
        const std::vector<std::uint8_t>& plain = w.memo.bytes();
        if (key == 0) {
            mb.put(plain.data(), plain.size());
        } else {
            // Encryption works in place, so it gets a copy; the memo buffer must stay plain for
            // later records and later writes.
            std::vector<std::uint8_t> sealed = plain;
            encryptMemoFile(sealed.data(), sealed.size(), key);
            mb.put(sealed.data(), sealed.size());
        }
        mb.close();
    }

    OutputFile db(path, name);
    const std::vector<std::uint8_t> head = w.header(name, key);
    db.put(head.data(), head.size());
    std::vector<std::uint8_t> sealed;
    for (std::size_t c = 0; c < w.chunks.size(); ++c) {
        const std::size_t first = c * w.blocksPerChunk;
        // The last chunk is usually only partly used. The count is 0 when a chunk was allocated
        // for a record that was then refused, and put accepts that. The subtraction cannot wrap,
        // because a chunk is added only once all earlier ones are full.
        const std::size_t count = std::min(w.blocksPerChunk, w.blockCount - first);
        const std::uint8_t* data = w.chunks[c].get();
        const std::size_t bytes = count * w.blockBytes;
        if (key == 0) {
            db.put(data, bytes);
            continue;
        }
        sealed.assign(data, data + bytes);
        // Each block is encrypted with its own number, counted from 1 across all chunks like the
        // links in the block headers.
        for (std::size_t i = 0; i < count; ++i)
            encryptBlock(sealed.data() + i * w.blockBytes, w.blockBytes, key,
                         static_cast<std::uint32_t>(first + i + 1));
        db.put(sealed.data(), sealed.size());
    }
    db.close();

    // Moves the modification time back, so that a reader that waits for a quiet file accepts this
    // one at once: 2000 ms is beyond the default quietInterval of 1250 ms. It has to follow
    // close(), since flushing the last data would set the time anew.
    if (w.options.settledFor > std::chrono::milliseconds(0)) {
        namespace fs = std::filesystem;
        const auto when =
            fs::file_time_type::clock::now() -
            std::chrono::duration_cast<fs::file_time_type::duration>(w.options.settledFor);
        // With an error code the calls do not throw; the table is already complete, and a time
        // that cannot be set does not make the write fail.
        std::error_code ec;
        if (w.hasBlobs)
            fs::last_write_time(memoPath(path), when, ec);
        fs::last_write_time(path, when, ec);
    }
}

} // namespace pdx
