#include "paradox/Table.h"

#include "CellDecode.h"
#include "Header.h"
#include "MemoValue.h"
#include "Settle.h"
#include "paradox/Bytes.h"
#include "paradox/Cipher.h"
#include "paradox/MemoFile.h"
#include "paradox/Parallel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pdx {

using namespace detail;

namespace {

namespace fs = std::filesystem;

// Protected tables above this size are decrypted on several threads before the chain walk.
constexpr std::size_t kParallelDecryptBytes = 8 * 1024 * 1024;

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
    Layout layout;
    ChangeStamp stamp;
    Buffer data;
    std::vector<std::uint32_t> rows; // offset of each record in data
    MemoFile memo;

    [[noreturn]] void fail(const std::string& what) const { layout.fail(what); }

    const std::uint8_t* cell(std::size_t row, int field) const
    {
        if (row >= rows.size())
            fail("record " + std::to_string(row + 1) + " does not exist (" +
                 std::to_string(rows.size()) + " records)");
        if (field < 0 || static_cast<std::size_t>(field) >= layout.fields.size())
            fail("field " + std::to_string(field) + " does not exist");
        return data.bytes.get() + rows[row] + layout.fields[static_cast<std::size_t>(field)].offset;
    }

    const Field& expect(int field, std::initializer_list<FieldType> types) const
    {
        const Field& f = layout.fields[static_cast<std::size_t>(field)];
        expectType(layout, f, types);
        return f;
    }

    void parse(std::string name, const OpenOptions& options);
    void decryptAllBlocks();
    void walkBlocks();
};

void Table::Impl::parse(std::string name, const OpenOptions& options)
{
    layout =
        parseLayout(std::move(name), ByteView(data.bytes.get(), data.size), data.size, options);
    walkBlocks();
}

void Table::Impl::decryptAllBlocks()
{
    std::uint8_t* base = data.bytes.get();
    const std::size_t headerSize = layout.headerSize;
    const std::size_t blockSize = layout.blockSize;
    if (data.size <= headerSize)
        return;
    // Blocks that start inside the file; the spare zero bytes after it cover a short last one.
    const std::uint32_t blocks = static_cast<std::uint32_t>(std::min<std::size_t>(
        layout.fileBlocks, (data.size - headerSize + blockSize - 1) / blockSize));
    const std::uint32_t key = layout.key;
    // Only a big file is decrypted ahead, so its blocks are always shared out.
    inParallel(blocks, 1, [=](std::size_t from, std::size_t to) {
        for (std::size_t block = from; block < to; ++block)
            decryptBlock(base + headerSize + block * blockSize, blockSize, key,
                         static_cast<std::uint32_t>(block + 1));
    });
}

void Table::Impl::walkBlocks()
{
    const std::size_t maxRecords = (data.size - layout.headerSize) / layout.recordSize;
    rows.reserve(std::min<std::size_t>(static_cast<std::size_t>(layout.numRecords), maxRecords));
    std::uint8_t* base = data.bytes.get();

    // Decryption is most of the work of opening a big protected table, and blocks are
    // independent of each other, so a big file's blocks are decrypted on several cores first.
    const bool decryptAhead = layout.key != 0 && data.size > kParallelDecryptBytes;
    if (decryptAhead)
        decryptAllBlocks();

    walkChain(
        layout, data.size,
        [&](std::uint32_t block) {
            std::uint8_t* b = base + layout.blockStart(block);
            // The allocation has kMaxBlockSize spare zero bytes, so a short last block decrypts.
            if (layout.key != 0 && !decryptAhead)
                decryptBlock(b, layout.blockSize, layout.key, block);
            std::array<std::uint8_t, kBlockHeader> head;
            std::memcpy(head.data(), b, kBlockHeader);
            return head;
        },
        [&](std::uint32_t, std::uint64_t start, std::size_t count) {
            for (std::size_t r = 0; r < count; ++r)
                rows.push_back(
                    static_cast<std::uint32_t>(start + kBlockHeader + r * layout.recordSize));
        });
}

Table::Table(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Table Table::open(const std::string& path, const OpenOptions& options)
{
    const std::string name = fileName(path);
    return settledRead<Table>(path, name, options, [&](const ChangeStamp& before) {
        std::optional<Table> result;
        auto impl = std::make_unique<Impl>();
        std::ifstream in(path, std::ios::binary);
        if (!in)
            failOpen(path);
        // Only the part of the file that the header addresses: a long (or sparse) tail past the
        // last block is never read.
        const std::uint64_t fileSize = before.dbSize;
        std::array<std::uint8_t, kProbeBytes> head{};
        in.read(reinterpret_cast<char*>(head.data()), head.size());
        const auto gotHead = static_cast<std::size_t>(in.gcount());
        const std::uint64_t wanted =
            std::min(fileSize, addressedBytes(ByteView(head.data(), gotHead)));
        impl->data = makeBuffer(static_cast<std::size_t>(wanted));
        std::memcpy(impl->data.bytes.get(), head.data(), std::min<std::size_t>(gotHead, wanted));
        if (wanted > gotHead) {
            in.read(reinterpret_cast<char*>(impl->data.bytes.get() + gotHead),
                    static_cast<std::streamsize>(wanted - gotHead));
            if (static_cast<std::uint64_t>(in.gcount()) != wanted - gotHead)
                return result; // shrunk while read
        }
        // The bytes read must be the state the probe saw (its counters follow size and time).
        if (headerCounters(ByteView(impl->data.bytes.get(),
                                    std::min<std::size_t>(wanted, kProbeBytes))) != before.header)
            return result;

        impl->parse(name, options);
        if (impl->layout.hasBlobFields())
            impl->memo = openMemoFile(path, impl->layout);
        impl->stamp = before;
        result.emplace(Table(std::move(impl)));
        return result;
    });
}

Table Table::fromBytes(std::string name, std::vector<std::uint8_t> db, std::vector<std::uint8_t> mb,
                       const OpenOptions& options)
{
    auto impl = std::make_unique<Impl>();
    impl->data = makeBuffer(db.size());
    std::copy(db.begin(), db.end(), impl->data.bytes.get());
    ChangeStamp& stamp = impl->stamp;
    stamp.dbSize = db.size();
    stamp.header = headerCounters(ByteView(db.data(), std::min(db.size(), kProbeBytes)));
    db = {};
    impl->parse(std::move(name), options);
    stamp.memoPresent = !mb.empty();
    stamp.memoSize = mb.size();
    stamp.memoCounter = mb.size() >= 256 ? MemoFile::headerCounter(mb.data(), impl->layout.key) : 0;
    if (!mb.empty() && impl->layout.hasBlobFields())
        impl->memo =
            MemoFile(MemoFile::nameFor(impl->layout.name), std::move(mb), impl->layout.key);
    return Table(std::move(impl));
}

ChangeStamp Table::probe(const std::string& path)
{
    ChangeStamp stamp;
    std::error_code ec;
    stamp.dbSize = fs::file_size(path, ec);
    if (ec)
        failOpen(path);
    stamp.dbTime = fs::last_write_time(path, ec);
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
    stamp.header = headerCounters(view);

    if (const auto memoPath = MemoFile::locate(path)) {
        const auto size = fs::file_size(*memoPath, ec);
        const auto time = ec ? fs::file_time_type{} : fs::last_write_time(*memoPath, ec);
        if (!ec) {
            stamp.memoPresent = true;
            stamp.memoSize = size;
            stamp.memoTime = time;
            std::array<std::uint8_t, 256> chunk{};
            std::ifstream in(*memoPath, std::ios::binary);
            in.read(reinterpret_cast<char*>(chunk.data()), chunk.size());
            if (in.gcount() == static_cast<std::streamsize>(chunk.size()))
                stamp.memoCounter = MemoFile::headerCounter(chunk.data(), encryptionKey(view));
        }
    }
    noteProbed(path, stamp, stamp.dbSize >= addressedBytes(view));
    return stamp;
}

std::chrono::milliseconds Table::quietNeeded(const std::string& path, const OpenOptions& options)
{
    return std::chrono::ceil<std::chrono::milliseconds>(requiredQuiet(path, options));
}

const std::string& Table::name() const
{
    return d->layout.name;
}
int Table::version() const
{
    return d->layout.version;
}
int Table::codePage() const
{
    return d->layout.codePage;
}
int Table::keyFieldCount() const
{
    return d->layout.keyFields;
}
bool Table::encrypted() const
{
    return d->layout.key != 0;
}
ChangeStamp Table::stamp() const
{
    return d->stamp;
}
const std::vector<Field>& Table::fields() const
{
    return d->layout.fields;
}
std::size_t Table::recordCount() const
{
    return d->rows.size();
}

int Table::fieldIndex(std::string_view name) const
{
    return fieldIndexIn(d->layout.fields, name);
}

const std::uint8_t* Table::record(std::size_t row) const
{
    if (row >= d->rows.size())
        d->fail("record " + std::to_string(row + 1) + " does not exist (" +
                std::to_string(d->rows.size()) + " records)");
    return d->data.bytes.get() + d->rows[row];
}

bool Table::isNull(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    return cellIsNull(d->layout.fields[static_cast<std::size_t>(field)], p);
}

std::string_view Table::alpha(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    return cellAlpha(d->expect(field, {FieldType::Alpha}), p);
}

std::int32_t Table::integer(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    return cellInteger(d->expect(field, {FieldType::Short, FieldType::Long, FieldType::AutoInc}),
                       p);
}

double Table::number(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Number, FieldType::Currency});
    return cellDouble(p);
}

std::int32_t Table::date(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Date});
    return cellInt32(p);
}

std::int32_t Table::timeMs(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Time});
    return cellInt32(p);
}

double Table::timestampMs(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Timestamp});
    return cellDouble(p);
}

bool Table::logical(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    d->expect(field, {FieldType::Logical});
    return cellLogical(p);
}

std::string Table::bcd(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Bcd});
    std::string text;
    if (!cellBcd(p, text))
        d->fail("the value of field " + f.name + " in record " + std::to_string(row + 1) +
                " is not a valid BCD number");
    return text;
}

std::string Table::bytes(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    return cellBytes(d->expect(field, {FieldType::Bytes}), p);
}

std::string Table::blob(std::size_t row, int field) const
{
    const std::uint8_t* p = d->cell(row, field);
    const Field& f = d->expect(field, {FieldType::Memo, FieldType::Blob, FieldType::FmtMemo,
                                       FieldType::Ole, FieldType::Graphic});
    return memoValue(d->layout, d->memo, row, f, p);
}

} // namespace pdx
