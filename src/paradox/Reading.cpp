#include "paradox/Reading.h"

#include "Layout.h"
#include "paradox/Cipher.h"
#include "paradox/MemoFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace pdx {

using namespace detail;

namespace {

namespace fs = std::filesystem;

// Sequential runs of blocks are read in windows that grow up to this size.
constexpr std::size_t kWindowBytes = 1024 * 1024;

[[noreturn]] void changed(const std::string& name)
{
    throw Changed(name + ": the table has changed since it was read");
}

// Blocks of one open file, read into a reused buffer: a window of blocks that doubles while the
// chain runs through the file in order, and shrinks to one block where it jumps.
class BlockWindow {
public:
    BlockWindow(std::ifstream& in, const Layout& layout, std::uint64_t fileSize)
        : m_in(in), m_layout(layout), m_fileSize(fileSize),
          m_maxBlocks(std::max<std::size_t>(1, kWindowBytes / layout.blockSize))
    {
    }

    // The block's bytes as stored (blockSize of them, zeros past the end of the file).
    const std::uint8_t* block(std::uint32_t n)
    {
        if (n >= m_first && n < m_first + m_count)
            return m_buffer.data() + std::size_t{n - m_first} * m_layout.blockSize;
        m_grow = n == m_first + m_count ? std::min(m_grow * 2, m_maxBlocks) : 1;
        const std::size_t count = std::min<std::size_t>(m_grow, m_layout.fileBlocks - n + 1);
        const std::size_t span = count * m_layout.blockSize;
        m_buffer.resize(span);
        const std::uint64_t start = m_layout.blockStart(n);
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(span, start < m_fileSize ? m_fileSize - start : 0));
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(start));
        m_in.read(reinterpret_cast<char*>(m_buffer.data()), static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(m_in.gcount()) != want)
            changed(m_layout.name); // shorter than the probe said: it is being written
        std::memset(m_buffer.data() + want, 0, span - want);
        m_first = n;
        m_count = static_cast<std::uint32_t>(count);
        return m_buffer.data();
    }

private:
    std::ifstream& m_in;
    const Layout& m_layout;
    std::uint64_t m_fileSize;
    std::size_t m_maxBlocks;
    std::size_t m_grow = 1;
    std::vector<std::uint8_t> m_buffer;
    std::uint32_t m_first = 0;
    std::uint32_t m_count = 0;
};

} // namespace

// What a reading and the records fetched from it share: the header, the files and their state.
struct Reading::Shared {
    Layout layout;
    std::string path;
    ChangeStamp stamp;
    std::uint64_t fileSize = 0; // the bytes of the .DB that count (its header addresses them)
    MemoFile memo;

    bool current() const { return Table::probe(path) == stamp; }
};

struct Reading::Impl {
    std::shared_ptr<Shared> shared;
    std::vector<int> heldAt;          // per field: offset in a held record, -1 when not held
    std::size_t stride = 0;           // bytes of one held record
    std::vector<std::uint8_t> held;   // the held fields of every record, in row order
    std::vector<std::uint32_t> where; // per row: block << 16 | index in the block
    const Layout& layout() const { return shared->layout; }
};

struct Records::Impl {
    std::shared_ptr<const Reading::Shared> shared;
    std::vector<std::size_t> rows;
    std::vector<std::uint8_t> bytes; // recordSize bytes per record
};

namespace {

std::optional<std::unique_ptr<Reading::Impl>>
readOnce(const std::string& path, const std::string& name, const std::vector<std::string>& names,
         const OpenOptions& options, const ChangeStamp& before)
{
    std::optional<std::unique_ptr<Reading::Impl>> none;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        failOpen(path);
    std::vector<std::uint8_t> header(kProbeBytes);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(in.gcount()));
    const std::uint64_t fileSize = std::min<std::uint64_t>(
        before.parts[0], addressedBytes(ByteView(header.data(), header.size())));
    // The whole header (up to 64 KiB) is read; of the blocks only what the fields need is kept.
    const std::size_t headerSize =
        header.size() >= 4 ? static_cast<std::size_t>(le16(header.data() + 2)) : 0;
    const auto headerBytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(headerSize, header.size()), fileSize));
    if (headerBytes > header.size()) {
        const std::size_t had = header.size();
        header.resize(headerBytes);
        in.read(reinterpret_cast<char*>(header.data() + had),
                static_cast<std::streamsize>(headerBytes - had));
        if (static_cast<std::size_t>(in.gcount()) != headerBytes - had)
            return none;
    }
    std::vector<std::uint64_t> parts;
    headerParts(ByteView(header.data(), std::min(header.size(), kProbeBytes)), parts);
    if (!std::equal(parts.begin(), parts.end(), before.parts.begin() + 2))
        return none;

    auto impl = std::make_unique<Reading::Impl>();
    impl->shared = std::make_shared<Reading::Shared>();
    Reading::Shared& shared = *impl->shared;
    shared.path = path;
    shared.stamp = before;
    shared.fileSize = fileSize;
    shared.layout = parseLayout(name, ByteView(header.data(), header.size()), fileSize, options);
    const Layout& layout = shared.layout;

    // Where each held field goes in a held record; adjacent fields of the record are decrypted
    // as one range.
    impl->heldAt.assign(layout.fields.size(), -1);
    for (const std::string& wanted : names) {
        const int f = fieldIndexIn(layout.fields, wanted);
        if (f < 0)
            layout.fail("the table has no field " + wanted);
        if (impl->heldAt[static_cast<std::size_t>(f)] < 0) {
            impl->heldAt[static_cast<std::size_t>(f)] = static_cast<int>(impl->stride);
            impl->stride +=
                static_cast<std::size_t>(layout.fields[static_cast<std::size_t>(f)].size);
        }
    }
    struct Range {
        std::size_t from, count, to;
    };
    std::vector<Range> ranges;
    for (std::size_t f = 0; f < layout.fields.size(); ++f) {
        if (impl->heldAt[f] < 0)
            continue;
        const Field& field = layout.fields[f];
        const auto to = static_cast<std::size_t>(impl->heldAt[f]);
        const auto from = static_cast<std::size_t>(field.offset);
        const auto count = static_cast<std::size_t>(field.size);
        if (!ranges.empty() && ranges.back().from + ranges.back().count == from &&
            ranges.back().to + ranges.back().count == to)
            ranges.back().count += count;
        else
            ranges.push_back({from, count, to});
    }

    const std::size_t maxRecords =
        fileSize > layout.headerSize
            ? static_cast<std::size_t>((fileSize - layout.headerSize) / layout.recordSize)
            : 0;
    const std::size_t expected =
        std::min<std::size_t>(static_cast<std::size_t>(layout.numRecords), maxRecords);
    impl->held.reserve(expected * impl->stride);
    impl->where.reserve(expected);

    std::vector<BlockKeyStream> streams;
    if (layout.key != 0) {
        streams.reserve(256);
        for (std::uint32_t n = 0; n < 256; ++n)
            streams.emplace_back(layout.key, n);
    }
    BlockWindow window(in, layout, fileSize);
    const std::uint8_t* current = nullptr;
    walkChain(
        layout, fileSize,
        [&](std::uint32_t block) {
            current = window.block(block);
            std::array<std::uint8_t, kBlockHeader> head;
            if (layout.key != 0)
                streams[block & 0xFF].decrypt(current, layout.blockSize, 0, kBlockHeader,
                                              head.data());
            else
                std::memcpy(head.data(), current, kBlockHeader);
            return head;
        },
        [&](std::uint32_t block, std::uint64_t, std::size_t count) {
            const std::size_t first = impl->held.size();
            impl->held.resize(first + count * impl->stride);
            std::uint8_t* out = impl->held.data() + first;
            for (std::size_t r = 0; r < count; ++r, out += impl->stride) {
                const std::size_t record = kBlockHeader + r * layout.recordSize;
                for (const Range& range : ranges) {
                    if (layout.key != 0)
                        streams[block & 0xFF].decrypt(current, layout.blockSize,
                                                      record + range.from, range.count,
                                                      out + range.to);
                    else
                        std::memcpy(out + range.to, current + record + range.from, range.count);
                }
                impl->where.push_back(block << 16 | static_cast<std::uint32_t>(r));
            }
        });

    if (layout.hasBlobFields()) {
        const auto memoPath = MemoFile::locate(path);
        std::unique_ptr<std::ifstream> memoStream;
        std::error_code ec;
        std::uint64_t memoSize = 0;
        if (memoPath) {
            memoStream = std::make_unique<std::ifstream>(*memoPath, std::ios::binary);
            memoSize = fs::file_size(*memoPath, ec);
        }
        if (!memoPath || !*memoStream || ec)
            layout.fail(MemoFile::unavailable(path, name));
        shared.memo =
            MemoFile(memoPath->filename().string(), std::move(memoStream), memoSize, layout.key);
    }
    return impl;
}

} // namespace

Reading::Reading(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Reading::Reading(Reading&&) noexcept = default;
Reading& Reading::operator=(Reading&&) noexcept = default;
Reading::~Reading() = default;

Reading Reading::open(const std::string& path, const std::vector<std::string>& fields,
                      const OpenOptions& options)
{
    const std::string name = fileName(path);
    return Reading(
        settledRead<std::unique_ptr<Impl>>(path, name, options, [&](const ChangeStamp& before) {
            return readOnce(path, name, fields, options, before);
        }));
}

const std::string& Reading::name() const
{
    return d->layout().name;
}
int Reading::version() const
{
    return d->layout().version;
}
int Reading::codePage() const
{
    return d->layout().codePage;
}
int Reading::keyFieldCount() const
{
    return d->layout().keyFields;
}
bool Reading::encrypted() const
{
    return d->layout().key != 0;
}
ChangeStamp Reading::stamp() const
{
    return d->shared->stamp;
}
const std::vector<Field>& Reading::fields() const
{
    return d->layout().fields;
}
int Reading::fieldIndex(std::string_view name) const
{
    return fieldIndexIn(d->layout().fields, name);
}
bool Reading::holds(int field) const
{
    return field >= 0 && static_cast<std::size_t>(field) < d->heldAt.size() &&
           d->heldAt[static_cast<std::size_t>(field)] >= 0;
}
std::size_t Reading::recordCount() const
{
    return d->where.size();
}
bool Reading::current() const
{
    return d->shared->current();
}

Cell Reading::cell(std::size_t row, int field) const
{
    const Layout& l = d->layout();
    if (row >= d->where.size())
        l.fail("record " + std::to_string(row + 1) + " does not exist (" +
               std::to_string(d->where.size()) + " records)");
    if (!holds(field))
        l.fail("field " + std::to_string(field) + " was not read");
    const auto f = static_cast<std::size_t>(field);
    return Cell(&l, &l.fields[f],
                d->held.data() + row * d->stride + static_cast<std::size_t>(d->heldAt[f]), row);
}

Records Reading::fetch(const std::vector<std::size_t>& rows) const
{
    const Shared& s = *d->shared;
    const Layout& l = s.layout;
    for (std::size_t row : rows)
        if (row >= d->where.size())
            l.fail("record " + std::to_string(row + 1) + " does not exist (" +
                   std::to_string(d->where.size()) + " records)");
    if (!s.current())
        changed(l.name);

    Records out;
    out.d->shared = d->shared;
    out.d->rows = rows;
    out.d->bytes.resize(rows.size() * l.recordSize);
    // Each block once, in file order.
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return d->where[rows[a]] < d->where[rows[b]]; });
    std::ifstream in(s.path, std::ios::binary);
    if (!in)
        changed(l.name);
    std::vector<std::uint8_t> block(l.blockSize);
    std::uint32_t loaded = 0;
    for (std::size_t i : order) {
        const std::uint32_t at = d->where[rows[i]];
        const std::uint32_t n = at >> 16;
        if (n != loaded) {
            const std::uint64_t start = l.blockStart(n);
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(l.blockSize, start < s.fileSize ? s.fileSize - start : 0));
            in.seekg(static_cast<std::streamoff>(start));
            in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(want));
            if (static_cast<std::size_t>(in.gcount()) != want)
                changed(l.name);
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(want), block.end(), 0);
            if (l.key != 0)
                decryptBlock(block.data(), block.size(), l.key, n);
            loaded = n;
        }
        std::memcpy(out.d->bytes.data() + i * l.recordSize,
                    block.data() + kBlockHeader + (at & 0xFFFF) * l.recordSize, l.recordSize);
    }
    if (!s.current())
        changed(l.name);
    return out;
}

Records::Records() : d(std::make_unique<Impl>()) {}
Records::Records(Records&&) noexcept = default;
Records& Records::operator=(Records&&) noexcept = default;
Records::~Records() = default;

std::size_t Records::size() const
{
    return d->rows.size();
}
std::size_t Records::row(std::size_t i) const
{
    return d->rows.at(i);
}

Cell Records::cell(std::size_t i, int field) const
{
    const Layout& l = d->shared->layout;
    if (i >= d->rows.size())
        l.fail("fetched record " + std::to_string(i) + " does not exist");
    if (field < 0 || static_cast<std::size_t>(field) >= l.fields.size())
        l.fail("field " + std::to_string(field) + " does not exist");
    const Field& f = l.fields[static_cast<std::size_t>(field)];
    return Cell(&l, &f, d->bytes.data() + i * l.recordSize + static_cast<std::size_t>(f.offset),
                d->rows[i]);
}

std::string Records::blob(std::size_t i, int field) const
{
    const Cell c = cell(i, field);
    const Reading::Shared& s = *d->shared;
    expectType(
        s.layout, c.field(),
        {FieldType::Memo, FieldType::Blob, FieldType::FmtMemo, FieldType::Ole, FieldType::Graphic});
    std::string value;
    try {
        value = memoValue(s.layout, s.memo, d->rows[i], c.field(), c.data());
    } catch (const Error&) {
        if (!s.current())
            changed(s.layout.name);
        throw;
    }
    if (!s.current())
        changed(s.layout.name);
    return value;
}

bool Cell::isNull() const
{
    return cellIsNull(*m_field, m_data);
}
std::string_view Cell::alpha() const
{
    expectType(*m_layout, *m_field, {FieldType::Alpha});
    return cellAlpha(*m_field, m_data);
}
std::int32_t Cell::integer() const
{
    expectType(*m_layout, *m_field, {FieldType::Short, FieldType::Long, FieldType::AutoInc});
    return cellInteger(*m_field, m_data);
}
double Cell::number() const
{
    expectType(*m_layout, *m_field, {FieldType::Number, FieldType::Currency});
    return cellDouble(m_data);
}
std::int32_t Cell::date() const
{
    expectType(*m_layout, *m_field, {FieldType::Date});
    return cellInt32(m_data);
}
std::int32_t Cell::timeMs() const
{
    expectType(*m_layout, *m_field, {FieldType::Time});
    return cellInt32(m_data);
}
double Cell::timestampMs() const
{
    expectType(*m_layout, *m_field, {FieldType::Timestamp});
    return cellDouble(m_data);
}
bool Cell::logical() const
{
    expectType(*m_layout, *m_field, {FieldType::Logical});
    return cellLogical(m_data);
}
std::string Cell::bcd() const
{
    expectType(*m_layout, *m_field, {FieldType::Bcd});
    std::string text;
    if (!cellBcd(m_data, text))
        m_layout->fail("the value of field " + m_field->name + " in record " +
                       std::to_string(m_row + 1) + " is not a valid BCD number");
    return text;
}
std::string Cell::bytes() const
{
    expectType(*m_layout, *m_field, {FieldType::Bytes});
    return cellBytes(*m_field, m_data);
}

} // namespace pdx
