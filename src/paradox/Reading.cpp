#include "paradox/Reading.h"

#include "CellDecode.h"
#include "Header.h"
#include "MemoValue.h"
#include "PositionedRead.h"
#include "Settle.h"
#include "Vbmi.h"
#include "paradox/Cipher.h"
#include "paradox/MemoFile.h"
#include "paradox/PageMemory.h"
#include "paradox/Parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace pdx {

using namespace detail;

namespace {

// Blocks are read in windows of up to this size: small enough to stay in a core's cache
// between the read that fills a window and the pass that takes its fields.
constexpr std::size_t kWindowBytes = 256 * 1024;
// A table smaller than this is read on one thread.
constexpr std::uint64_t kParallelBytes = 4 * 1024 * 1024;
// A fetch of more records than this is read by several threads.
constexpr std::size_t kParallelRecords = 16384;
// The size from which a protected table's held bytes are decrypted through a gather table.
constexpr std::uint64_t kGatherBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxGatherPerStream = 4096; // bytes held per block

[[noreturn]] void changed(const std::string& name)
{
    throw Changed(name + ": the table has changed since it was read");
}

// A file open for positioned reads, so that several threads can read it at once.
class File {
public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    explicit operator bool() const { return m_fd >= 0; }

    // Up to size bytes from offset; fewer only at the end of the file.
    std::size_t read(std::uint8_t* out, std::size_t size, std::uint64_t offset) const
    {
        return detail::readAt(m_fd, out, size, offset);
    }

private:
    int m_fd;
};

// The held columns' memory, one anonymous mapping for all of them: the threads that fill it
// make its pages present a stretch at a time, in one call each, instead of taking a fault for
// every page they write first (at 10^6 records about 9,000 faults). A big one is asked for on
// huge pages where the system grants them to a mapping that asks: every byte of it is written,
// and each huge page is set up at once instead of as 512 small ones (the window's start at 10^6
// events took about 5 % less processor time).
class HeldMemory {
public:
    HeldMemory() = default;
    explicit HeldMemory(std::size_t size)
        : m_bytes(static_cast<std::uint8_t*>(mapPages(size, size >= kHugeFrom))), m_size(size)
    {
    }
    HeldMemory(HeldMemory&& other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    HeldMemory& operator=(HeldMemory&& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~HeldMemory() { unmapPages(m_bytes, m_size); }
    std::uint8_t* data() const { return m_bytes; }

    // Makes the pages of [from, to) present and writable where the kernel can (an older one
    // leaves them to fault when written, as before).
    void populate(std::size_t from, std::size_t to) const
    {
        static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        from = from / page * page;
        to = std::min(m_size, (to + page - 1) / page * page);
        if (m_bytes && from < to)
            (void)::madvise(m_bytes + from, to - from, MADV_POPULATE_WRITE);
    }

private:
    static constexpr std::size_t kHugeFrom = 4 * 1024 * 1024;
    std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
};

} // namespace

// Where the chosen fields of a record go in a held record; fields adjacent in the file and in
// the held record are copied or decrypted as one range.
struct HeldFields {
    struct Range {
        std::size_t from, count, to;
    };
    std::vector<int> at;       // per field: offset in a held record, -1 when not held
    std::size_t stride = 0;    // bytes of a held record
    std::vector<Range> ranges; // in record order

    HeldFields(const Layout& layout, const std::vector<int>& chosen)
    {
        at.assign(layout.fields.size(), -1);
        std::vector<int> sorted = chosen;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (const int f : sorted) {
            const Field& field = layout.fields[static_cast<std::size_t>(f)];
            at[static_cast<std::size_t>(f)] = static_cast<int>(stride);
            const auto from = static_cast<std::size_t>(field.offset);
            const auto count = static_cast<std::size_t>(field.size);
            if (!ranges.empty() && ranges.back().from + ranges.back().count == from)
                ranges.back().count += count;
            else
                ranges.push_back({from, count, stride});
            stride += count;
        }
    }

    bool holds(int field) const
    {
        return field >= 0 && static_cast<std::size_t>(field) < at.size() &&
               at[static_cast<std::size_t>(field)] >= 0;
    }

    // The held bytes of the record at `record` (offset in the block) of a block as stored,
    // whose bytes from firstByte on are at block.
    void copy(const std::uint8_t* block, std::size_t blockSize, std::size_t record,
              const BlockKeyStream* stream, std::uint8_t* out, std::size_t firstByte = 0) const
    {
        for (const Range& r : ranges) {
            if (stream)
                stream->decrypt(block, blockSize, record + r.from, r.count, out + r.to, firstByte);
            else
                std::memcpy(out + r.to, block + (record + r.from - firstByte), r.count);
        }
    }

    // The bytes of the block that the held bytes of the record at `record` are decrypted from:
    // the whole 256-byte chunks they lie in (the plain tail of a block is read as it stands).
    std::pair<std::size_t, std::size_t> span(std::size_t record, std::size_t blockSize) const
    {
        constexpr std::size_t kChunk = 256;
        if (ranges.empty())
            return {record, record};
        const std::size_t from = record + ranges.front().from;
        const std::size_t to = record + ranges.back().from + ranges.back().count;
        return {from / kChunk * kChunk, std::min(blockSize, (to + kChunk - 1) / kChunk * kChunk)};
    }
};

namespace {

// The records in a block by its header: -1 for a header that no chain block can have.
long recordsInBlock(const Layout& l, const std::uint8_t* head)
{
    const auto addDataSize = static_cast<std::int16_t>(le16(head + 4));
    if (addDataSize == -static_cast<int>(l.recordSize))
        return 0;
    if (addDataSize < 0 || static_cast<std::size_t>(addDataSize) % l.recordSize != 0)
        return -1;
    return static_cast<long>(static_cast<std::size_t>(addDataSize) / l.recordSize + 1);
}

} // namespace

// What a reading and the records fetched from it share: the header, the files and their state.
struct Reading::Shared {
    Layout layout;
    std::string path;
    ChangeStamp stamp;
    std::uint64_t fileSize = 0; // the bytes of the .DB that count (its header addresses them)
    MemoFile memo;
    std::vector<BlockKeyStream> streams; // by the block number's low byte; empty when plain

    bool current() const { return Table::probe(path) == stamp; }
    const BlockKeyStream* stream(std::uint32_t block) const
    {
        return streams.empty() ? nullptr : &streams[block & 0xFF];
    }
};

struct Reading::Impl {
    // A held field's values by record slot, (block - 1) * perBlock + index in the block: each
    // field apart, so that a pass over one field reads only its bytes.
    struct Column {
        std::size_t from = 0, size = 0; // in the record
        // In memory; left unset where no record is (free slots are never read).
        std::size_t at = 0;
        std::uint8_t* bytes = nullptr;
    };
    std::shared_ptr<Shared> shared;
    HeldMemory memory;         // every column's bytes, then the rows' slots
    std::vector<int> columnOf; // per field: its column, -1 when not held
    std::vector<Column> columns;
    std::size_t perBlock = 0; // record slots of a block
    // Per row: block << 16 | index in the block; in `memory` after the columns, as many as the
    // chain's walk put there (one a slot at most).
    struct Slots {
        std::uint32_t* at = nullptr;
        std::size_t count = 0;
        std::size_t size() const { return count; }
        const std::uint32_t* data() const { return at; }
        std::uint32_t operator[](std::size_t row) const { return at[row]; }
    } where;
    std::vector<Reading::HeldColumn> held; // per column: what Reading::cell() reads
    const Layout& layout() const { return shared->layout; }
    const std::uint8_t* heldCell(std::size_t row, int column) const
    {
        const Column& c = columns[static_cast<std::size_t>(column)];
        return heldBytes({c.bytes, c.size}, where[row], perBlock);
    }
};

struct Records::Impl {
    std::shared_ptr<const Reading::Shared> shared;
    std::vector<std::size_t> rows;
    std::optional<HeldFields> held;
    // held.stride bytes per record; left unfilled until read, so that the threads that read
    // the records, not this one, touch its pages first
    std::unique_ptr<std::uint8_t[]> bytes;
};

namespace {

using Choose = std::function<std::vector<int>(const Layout&)>;

// The bytes [start, end) of the file into window (zeros past the addressed end).
void readBytes(const File& file, const Reading::Shared& s, std::uint64_t start, std::uint64_t end,
               std::vector<std::uint8_t>& window)
{
    const auto span = static_cast<std::size_t>(end - start);
    window.resize(span);
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(span, start < s.fileSize ? s.fileSize - start : 0));
    if (file.read(window.data(), want, start) != want)
        changed(s.layout.name); // shorter than the probe said: it is being written
    std::memset(window.data() + want, 0, span - want);
}

// Blocks first .. first + count - 1 as stored, into window (zeros past the addressed end).
void readWindow(const File& file, const Reading::Shared& s, std::uint32_t first,
                std::uint32_t count, std::vector<std::uint8_t>& window)
{
    const std::uint64_t start = s.layout.blockStart(first);
    readBytes(file, s, start, start + std::uint64_t{count} * s.layout.blockSize, window);
}

// For each of the 256 key streams, where every held byte of a block's record slots comes from
// and its key byte, range by range (each range: from, size in the record) and slot by slot: a
// big protected table's held bytes are then decrypted with two reads each, from tables small
// enough to stay in the cache, a column of a block in one run. Empty (perStream 0) when nothing
// is held or they would not be.
//
// On a processor with byte shuffles (AVX-512 VBMI) the same bytes are taken in pieces instead:
// the held bytes of a block in the block's order, record by record, cut where a chunk ends or
// after 32 bytes; a piece is looked up from its chunk's 256 bytes with two shuffles and a blend
// and taken with its 32 key bytes, into a staged block whose records hold only the held bytes,
// from which each column's bytes are then copied: a dozen instructions for up to 32 bytes
// instead of a few for each byte.
std::atomic<bool> heldBytesInPieces{true};

struct HeldGather {
    std::size_t perStream = 0; // record slots of a block * the held bytes of a record
    std::vector<std::uint16_t> from;
    std::vector<std::uint8_t> key;

    struct Piece {
        std::uint16_t chunk;  // where its chunk starts in the block
        std::uint16_t staged; // where its bytes go in the staged block
    };
    static constexpr std::size_t kPieceBytes = 32;
    std::vector<Piece> pieces;         // the same for every stream; empty: the tables above
    std::vector<std::uint8_t> lanes;   // per stream, per piece: 32 indexes in its chunk, 32 keys
    std::size_t stagedRecord = 0;      // the held bytes of a record
    std::vector<std::size_t> stagedAt; // per range: where its bytes lie in a staged record

    HeldGather(const Reading::Shared& s, std::size_t perBlock,
               const std::vector<std::pair<std::size_t, std::size_t>>& ranges)
    {
        const Layout& l = s.layout;
        std::size_t perRecord = 0;
        for (const auto& r : ranges)
            perRecord += r.second;
        perStream = perBlock * perRecord;
        if (s.streams.empty() || l.blockSize > 65536 || perStream == 0 ||
            perStream > kMaxGatherPerStream) {
            perStream = 0;
            return;
        }
        if (shuffles() && l.blockSize % 256 == 0) {
            makePieces(s, perBlock, ranges);
            return;
        }
        from.resize(256 * perStream);
        key.resize(256 * perStream);
        inParallel(256, 1, [&](std::size_t first, std::size_t last) {
            for (std::size_t n = first; n < last; ++n) {
                std::size_t k = n * perStream;
                for (const auto& [at, size] : ranges)
                    for (std::size_t slot = 0; slot < perBlock; ++slot)
                        for (std::size_t j = 0; j < size; ++j, ++k) {
                            const auto source = s.streams[n].source(
                                l.blockSize, kBlockHeader + slot * l.recordSize + at + j);
                            from[k] = source.from;
                            key[k] = source.key;
                        }
            }
        });
    }

    // Whether this processor takes the held bytes in pieces.
    static bool shuffles()
    {
#ifdef VANTREL_VBMI_X86
        static const bool has = BlockKeyStream::paths().back() == BlockKeyStream::Path::Vbmi;
        return has && heldBytesInPieces.load(std::memory_order_relaxed);
#else
        return false;
#endif
    }

private:
    void makePieces(const Reading::Shared& s, std::size_t perBlock,
                    const std::vector<std::pair<std::size_t, std::size_t>>& ranges)
    {
        const Layout& l = s.layout;
        // The ranges in the record's order, as a block holds them.
        std::vector<std::size_t> order(ranges.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return ranges[a].first < ranges[b].first; });
        stagedAt.assign(ranges.size(), 0);
        for (const std::size_t k : order) {
            stagedAt[k] = stagedRecord;
            stagedRecord += ranges[k].second;
        }
        std::vector<std::size_t> positions; // of the held bytes in the block, staged order
        positions.reserve(perStream);
        for (std::size_t slot = 0; slot < perBlock; ++slot)
            for (const std::size_t k : order)
                for (std::size_t j = 0; j < ranges[k].second; ++j)
                    positions.push_back(kBlockHeader + slot * l.recordSize + ranges[k].first + j);
        std::vector<std::size_t> firstOf; // per piece: its first position's index
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (pieces.empty() || positions[i] / 256 * 256 != pieces.back().chunk ||
                i - firstOf.back() == kPieceBytes) {
                pieces.push_back({static_cast<std::uint16_t>(positions[i] / 256 * 256),
                                  static_cast<std::uint16_t>(i)});
                firstOf.push_back(i);
            }
        firstOf.push_back(positions.size());
        lanes.assign(256 * pieces.size() * 2 * kPieceBytes, 0);
        inParallel(256, 1, [&](std::size_t first, std::size_t last) {
            for (std::size_t n = first; n < last; ++n)
                for (std::size_t p = 0; p < pieces.size(); ++p) {
                    std::uint8_t* at = lanes.data() + (n * pieces.size() + p) * 2 * kPieceBytes;
                    for (std::size_t i = firstOf[p]; i < firstOf[p + 1]; ++i) {
                        const auto source = s.streams[n].source(l.blockSize, positions[i]);
                        at[i - firstOf[p]] =
                            static_cast<std::uint8_t>(source.from - pieces[p].chunk);
                        at[kPieceBytes + i - firstOf[p]] = source.key;
                    }
                }
        });
    }
};

#ifdef VANTREL_VBMI_X86
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The pieces of one block, decrypted into staged (32 bytes of room past its end): lanes are
// the block's stream's.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
stagePieces(const std::uint8_t* block, const HeldGather::Piece* pieces, std::size_t count,
            const std::uint8_t* lanes, std::uint8_t* staged)
{
    std::size_t chunk = ~std::size_t{0};
    __m512i t[4] = {};
    for (std::size_t i = 0; i < count; ++i, lanes += 2 * HeldGather::kPieceBytes) {
        if (pieces[i].chunk != chunk) {
            chunk = pieces[i].chunk;
            for (int q = 0; q < 4; ++q)
                t[q] = _mm512_loadu_si512(block + chunk + 64 * q);
        }
        const __m512i index =
            _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes)));
        const __m512i bytes = detail::lookup256(t, index);
        const __m256i plain =
            _mm256_xor_si256(_mm512_castsi512_si256(bytes),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(staged + pieces[i].staged), plain);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Reads the held fields of every block of [first, last) into impl's slots and the blocks'
// headers into heads, in windows of blocks read into one reused buffer.
void readBlocks(const File& file, Reading::Impl& impl, std::uint32_t first, std::uint32_t last,
                std::vector<std::array<std::uint8_t, kBlockHeader>>& heads,
                const HeldGather* gather)
{
    const Reading::Shared& s = *impl.shared;
    const Layout& l = s.layout;
    const std::size_t perWindow = std::max<std::size_t>(1, kWindowBytes / l.blockSize);
    std::vector<std::uint8_t> window;
    // A block's held bytes, record by record, when they are decrypted in pieces.
    std::vector<std::uint8_t> staged;
    if (gather && !gather->pieces.empty())
        staged.resize(impl.perBlock * gather->stagedRecord + HeldGather::kPieceBytes);
    // The columns' bytes of this run, made present a stretch ahead of the blocks that fill them.
    constexpr std::size_t kPopulateBytes = 256 * 1024;
    const std::size_t runEnd = (std::size_t{last} - 1) * impl.perBlock;
    std::vector<std::size_t> present(impl.columns.size(), (std::size_t{first} - 1) * impl.perBlock);
    for (std::uint32_t n = first; n < last;) {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(perWindow, last - n));
        const std::size_t windowEnd = (std::size_t{n} - 1 + count) * impl.perBlock;
        for (std::size_t k = 0; k < impl.columns.size(); ++k) {
            const Reading::Impl::Column& c = impl.columns[k];
            if (present[k] >= windowEnd)
                continue;
            const std::size_t to =
                std::min(runEnd, std::max(windowEnd, present[k] + kPopulateBytes / c.size));
            impl.memory.populate(c.at + present[k] * c.size, c.at + to * c.size);
            present[k] = to;
        }
        readWindow(file, s, n, count, window);
        for (std::uint32_t i = 0; i < count; ++i, ++n) {
            const std::uint8_t* block = window.data() + std::size_t{i} * l.blockSize;
            const BlockKeyStream* stream = s.stream(n);
            std::array<std::uint8_t, kBlockHeader>& head = heads[n];
            if (stream)
                stream->decrypt(block, l.blockSize, 0, kBlockHeader, head.data());
            else
                std::memcpy(head.data(), block, kBlockHeader);
            // Only a chain block's records count; the walk checks the count again.
            const auto records = static_cast<std::size_t>(
                std::max<long>(0, std::min<long>(recordsInBlock(l, head.data()),
                                                 static_cast<long>(impl.perBlock))));
            const std::size_t firstSlot = (std::size_t{n} - 1) * impl.perBlock;
#ifdef VANTREL_VBMI_X86
            if (stream && gather && !gather->pieces.empty()) {
                const std::size_t pieces = gather->pieces.size();
                stagePieces(block, gather->pieces.data(), pieces,
                            gather->lanes.data() +
                                (n & 0xFF) * pieces * 2 * HeldGather::kPieceBytes,
                            staged.data());
                for (std::size_t k = 0; k < impl.columns.size(); ++k) {
                    const Reading::Impl::Column& c = impl.columns[k];
                    std::uint8_t* out = c.bytes + firstSlot * c.size;
                    const std::uint8_t* in = staged.data() + gather->stagedAt[k];
                    for (std::size_t r = 0; r < records;
                         ++r, out += c.size, in += gather->stagedRecord)
                        copyFew(out, in, c.size);
                }
                continue;
            }
#endif
            if (stream && gather && gather->perStream != 0) {
                const std::uint16_t* from = gather->from.data() + (n & 0xFF) * gather->perStream;
                const std::uint8_t* key = gather->key.data() + (n & 0xFF) * gather->perStream;
                // A column's records lie side by side in the tables and in the column.
                for (Reading::Impl::Column& c : impl.columns) {
                    std::uint8_t* out = c.bytes + firstSlot * c.size;
                    const std::size_t bytes = records * c.size;
                    for (std::size_t k = 0; k < bytes; ++k)
                        out[k] = static_cast<std::uint8_t>(block[from[k]] ^ key[k]);
                    from += impl.perBlock * c.size;
                    key += impl.perBlock * c.size;
                }
                continue;
            }
            for (Reading::Impl::Column& c : impl.columns) {
                std::uint8_t* out = c.bytes + firstSlot * c.size;
                for (std::size_t r = 0; r < records; ++r, out += c.size) {
                    const std::size_t from = kBlockHeader + r * l.recordSize + c.from;
                    if (stream)
                        stream->decrypt(block, l.blockSize, from, c.size, out);
                    else
                        copyFew(out, block + from, c.size); // a few bytes: no call each
                }
            }
        }
    }
}

std::optional<std::unique_ptr<Reading::Impl>>
readOnce(const std::string& path, const std::string& name, const Choose& choose,
         const OpenOptions& options, const ChangeStamp& before)
{
    std::optional<std::unique_ptr<Reading::Impl>> none;
    const File file(path);
    if (!file)
        failOpen(path);
    std::vector<std::uint8_t> header(kProbeBytes);
    header.resize(file.read(header.data(), header.size(), 0));
    const std::uint64_t fileSize = std::min<std::uint64_t>(
        before.dbSize, addressedBytes(ByteView(header.data(), header.size())));
    // The whole header (up to 64 KiB) is read; of the blocks only what the fields need is kept.
    const std::size_t headerSize =
        header.size() >= 4 ? static_cast<std::size_t>(le16(header.data() + 2)) : 0;
    const auto headerBytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(headerSize, header.size()), fileSize));
    if (headerBytes > header.size()) {
        const std::size_t had = header.size();
        header.resize(headerBytes);
        if (file.read(header.data() + had, headerBytes - had, had) != headerBytes - had)
            return none;
    }
    if (headerCounters(ByteView(header.data(), std::min(header.size(), kProbeBytes))) !=
        before.header)
        return none;

    auto shared = std::make_shared<Reading::Shared>();
    shared->path = path;
    shared->stamp = before;
    shared->fileSize = fileSize;
    shared->layout = parseLayout(name, ByteView(header.data(), header.size()), fileSize, options);
    const Layout& layout = shared->layout;
    if (layout.key != 0) {
        shared->streams.reserve(256);
        for (std::uint32_t n = 0; n < 256; ++n)
            shared->streams.emplace_back(layout.key, n);
    }

    auto impl = std::make_unique<Reading::Impl>();
    impl->shared = shared;
    impl->columnOf.assign(layout.fields.size(), -1);
    for (const int f : choose(layout)) {
        int& column = impl->columnOf[static_cast<std::size_t>(f)];
        if (column >= 0)
            continue;
        column = static_cast<int>(impl->columns.size());
        const Field& field = layout.fields[static_cast<std::size_t>(f)];
        impl->columns.push_back(
            {static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.size), {}});
    }
    impl->perBlock =
        layout.blockSize > kBlockHeader ? (layout.blockSize - kBlockHeader) / layout.recordSize : 0;
    // The blocks that lie in the addressed part of the file; the walk fails on any other.
    const std::uint32_t blocks =
        fileSize > layout.headerSize
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(
                  layout.fileBlocks,
                  (fileSize - layout.headerSize + layout.blockSize - 1) / layout.blockSize))
            : 0;
    // Each column from a page of its own, so that the threads fill and populate apart.
    constexpr std::size_t kColumnAlign = 4096;
    std::size_t held = 0;
    for (Reading::Impl::Column& c : impl->columns) {
        c.at = held;
        held += (std::size_t{blocks} * impl->perBlock * c.size + kColumnAlign - 1) / kColumnAlign *
                kColumnAlign;
    }
    const std::size_t whereAt = held;
    held += std::size_t{blocks} * impl->perBlock * sizeof(std::uint32_t);
    impl->memory = HeldMemory(held);
    for (Reading::Impl::Column& c : impl->columns)
        c.bytes = impl->memory.data() + c.at;
    impl->where.at = reinterpret_cast<std::uint32_t*>(impl->memory.data() + whereAt);
    std::vector<std::array<std::uint8_t, kBlockHeader>> heads(std::size_t{blocks} + 1);

    // A big table is read by several threads, each its own run of blocks.
    std::optional<HeldGather> gather;
    if (fileSize >= kGatherBytes) {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        for (const Reading::Impl::Column& c : impl->columns)
            ranges.emplace_back(c.from, c.size);
        gather.emplace(*shared, impl->perBlock, ranges);
    }
    inParallel(blocks, std::max<std::size_t>(1, kParallelBytes / layout.blockSize),
               [&](std::size_t from, std::size_t to) {
                   readBlocks(file, *impl, static_cast<std::uint32_t>(1 + from),
                              static_cast<std::uint32_t>(1 + to), heads,
                              gather ? &*gather : nullptr);
               });

    const std::size_t maxRecords =
        fileSize > layout.headerSize
            ? static_cast<std::size_t>((fileSize - layout.headerSize) / layout.recordSize)
            : 0;
    // The walk visits each block once and fails on a block that claims more records than fit
    // in it, so the rows take a slot each at most.
    const std::size_t rows = std::min({static_cast<std::size_t>(std::max(layout.numRecords, 0)),
                                       maxRecords, std::size_t{blocks} * impl->perBlock});
    impl->memory.populate(whereAt, whereAt + rows * sizeof(std::uint32_t));
    walkChain(
        layout, fileSize, [&](std::uint32_t block) { return heads[block]; },
        [&](std::uint32_t block, std::uint64_t, std::size_t count) {
            std::uint32_t* at = impl->where.at + impl->where.count;
            for (std::size_t r = 0; r < count; ++r)
                at[r] = block << 16 | static_cast<std::uint32_t>(r);
            impl->where.count += count;
        });

    if (layout.hasBlobFields())
        shared->memo = openMemoFile(path, layout);
    return impl;
}

Reading openChosen(const std::string& path, const Choose& choose, const OpenOptions& options)
{
    const std::string name = fileName(path);
    return Reading::fromImpl(settledRead<std::unique_ptr<Reading::Impl>>(
        path, name, options,
        [&](const ChangeStamp& before) { return readOnce(path, name, choose, options, before); }));
}

// A memo value of a cell of a reading's state: Changed when the files have moved on (checked
// here unless the caller checks once for many values).
std::string memoOf(const Reading::Shared& s, std::size_t row, const Cell& c, bool check = true)
{
    expectType(
        s.layout, c.field(),
        {FieldType::Memo, FieldType::Blob, FieldType::FmtMemo, FieldType::Ole, FieldType::Graphic});
    std::string value;
    try {
        value = memoValue(s.layout, s.memo, row, c.field(), c.data());
    } catch (const Error&) {
        if (!s.current())
            changed(s.layout.name);
        throw;
    }
    if (check && !s.current())
        changed(s.layout.name);
    return value;
}

} // namespace

void detail::takeHeldBytesInPieces(bool allowed)
{
    heldBytesInPieces.store(allowed, std::memory_order_relaxed);
}

Reading::Reading(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
    for (const Impl::Column& c : d->columns)
        d->held.push_back({c.bytes, c.size});
    const Layout& l = d->layout();
    m_held = {&l,
              l.fields.data(),
              d->columnOf.data(),
              d->columnOf.size(),
              d->held.data(),
              d->where.data(),
              d->where.size(),
              d->perBlock};
}
Reading::Reading(Reading&&) noexcept = default;
Reading& Reading::operator=(Reading&&) noexcept = default;
Reading::~Reading() = default;

Reading Reading::fromImpl(std::unique_ptr<Impl> impl)
{
    return Reading(std::move(impl));
}

Reading Reading::open(const std::string& path, const std::vector<std::string>& fields,
                      const OpenOptions& options)
{
    return openChosen(
        path,
        [&](const Layout& layout) {
            std::vector<int> chosen;
            for (const std::string& wanted : fields) {
                const int f = fieldIndexIn(layout.fields, wanted);
                if (f < 0)
                    layout.fail("the table has no field " + wanted);
                chosen.push_back(f);
            }
            return chosen;
        },
        options);
}

Reading Reading::openHolding(const std::string& path, const std::function<bool(const Field&)>& hold,
                             const OpenOptions& options)
{
    return openChosen(
        path,
        [&](const Layout& layout) {
            std::vector<int> chosen;
            for (std::size_t f = 0; f < layout.fields.size(); ++f)
                if (hold(layout.fields[f]))
                    chosen.push_back(static_cast<int>(f));
            return chosen;
        },
        options);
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
bool Reading::current() const
{
    return d->shared->current();
}

void Reading::noSuchCell(std::size_t row, int field) const
{
    const Layout& l = d->layout();
    if (row >= d->where.size())
        l.fail("record " + std::to_string(row + 1) + " does not exist (" +
               std::to_string(d->where.size()) + " records)");
    l.fail("field " + std::to_string(field) + " was not read");
}

std::vector<std::int32_t> Reading::dateTimeValues(int field) const
{
    const Layout& l = d->layout();
    if (!holds(field))
        l.fail("field " + std::to_string(field) + " was not read");
    const Field& f = l.fields[static_cast<std::size_t>(field)];
    expectType(l, f, {FieldType::Date, FieldType::Time});
    const int column = d->columnOf[static_cast<std::size_t>(field)];
    std::vector<std::int32_t> values(d->where.size());
    // A pass over every record of a big table: shared by several threads, each its own rows.
    inParallel(values.size(), kParallelRecords, [&](std::size_t from, std::size_t to) {
        for (std::size_t row = from; row < to; ++row)
            values[row] = cellInt32(d->heldCell(row, column));
    });
    return values;
}

void Reading::dateTimeValues(int field, const std::uint32_t* rows, std::size_t count,
                             std::int32_t* out) const
{
    const Layout& l = d->layout();
    if (!holds(field))
        l.fail("field " + std::to_string(field) + " was not read");
    expectType(l, l.fields[static_cast<std::size_t>(field)], {FieldType::Date, FieldType::Time});
    const int column = d->columnOf[static_cast<std::size_t>(field)];
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i] >= d->where.size())
            l.fail("record " + std::to_string(std::size_t{rows[i]} + 1) + " does not exist (" +
                   std::to_string(d->where.size()) + " records)");
    // The rows of a day lie far apart in the file: each value is two reads from wherever its
    // row lies (its slot, then its bytes), so both are asked for a few rows ahead, the slot
    // first.
    constexpr std::size_t kSlotAhead = 16, kValueAhead = 8;
    const std::uint32_t* where = d->where.data();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kSlotAhead < count)
            __builtin_prefetch(where + rows[i + kSlotAhead]);
        if (i + kValueAhead < count)
            __builtin_prefetch(d->heldCell(rows[i + kValueAhead], column));
        out[i] = cellInt32(d->heldCell(rows[i], column));
    }
}

std::string Reading::blob(std::size_t row, int field) const
{
    return memoOf(*d->shared, row, cell(row, field));
}

Records Reading::fetch(const std::vector<std::size_t>& rows, const std::vector<int>& fields) const
{
    const Shared& s = *d->shared;
    const Layout& l = s.layout;
    for (std::size_t row : rows)
        if (row >= d->where.size())
            l.fail("record " + std::to_string(row + 1) + " does not exist (" +
                   std::to_string(d->where.size()) + " records)");
    std::vector<int> chosen = fields;
    if (chosen.empty())
        for (std::size_t f = 0; f < l.fields.size(); ++f)
            chosen.push_back(static_cast<int>(f));
    for (const int f : chosen)
        if (f < 0 || static_cast<std::size_t>(f) >= l.fields.size())
            l.fail("field " + std::to_string(f) + " does not exist");
    if (!s.current())
        changed(l.name);

    Records out;
    out.d->shared = d->shared;
    out.d->rows = rows;
    const HeldFields& held = out.d->held.emplace(l, chosen);
    out.d->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(rows.size() * held.stride);
    // Each block once, in file order (a counting sort by block), so that records close
    // together in the file are read in one read.
    const std::uint32_t blocks = l.fileBlocks + 1;
    std::vector<std::uint32_t> starts(std::size_t{blocks} + 1, 0);
    for (const std::size_t row : rows)
        ++starts[(d->where[row] >> 16) + 1];
    for (std::uint32_t b = 0; b < blocks; ++b)
        starts[b + 1] += starts[b];
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[starts[d->where[rows[i]] >> 16]++] = static_cast<std::uint32_t>(i);

    const File file(s.path);
    if (!file)
        changed(l.name);
    // Where in the file the bytes that the k-th record in file order is read from lie.
    const auto bytesOf = [&](std::size_t k) {
        const std::uint32_t at = d->where[rows[order[k]]];
        const std::uint64_t start = l.blockStart(at >> 16);
        const auto [from, to] =
            held.span(kBlockHeader + (at & 0xFFFF) * std::size_t{l.recordSize}, l.blockSize);
        return std::pair<std::uint64_t, std::uint64_t>(start + from, start + to);
    };
    // The records from the k-th on that lie in its block (they come in no order): where the
    // next block's begin, and the bytes they are read from, first and last.
    struct Group {
        std::size_t end;
        std::uint64_t from, to;
    };
    const auto groupOf = [&](std::size_t k, std::size_t last) {
        const std::uint32_t block = d->where[rows[order[k]]] >> 16;
        Group g{k + 1, 0, 0};
        std::tie(g.from, g.to) = bytesOf(k);
        for (; g.end < last && d->where[rows[order[g.end]]] >> 16 == block; ++g.end) {
            const auto [from, to] = bytesOf(g.end);
            g.from = std::min(g.from, from);
            g.to = std::max(g.to, to);
        }
        return g;
    };
    const auto readRun = [&](std::size_t first, std::size_t last) {
        // Blocks close together are read in one read, blocks far apart each on its own, and of
        // a block only the bytes from its first record to its last: a few records of a big
        // table are read without copying the blocks between them, nor the rest of their own.
        constexpr std::uint64_t kGapBytes = 4096;
        std::vector<std::uint8_t> window;
        std::uint64_t windowStart = 0, windowEnd = 0;
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t i = order[k];
            const std::uint32_t at = d->where[rows[i]];
            const std::uint32_t n = at >> 16;
            const auto [from, to] = bytesOf(k);
            if (from < windowStart || to > windowEnd) {
                Group g = groupOf(k, last);
                windowStart = g.from;
                windowEnd = g.to;
                while (g.end < last) {
                    g = groupOf(g.end, last);
                    const std::uint64_t start = std::min(windowStart, g.from);
                    const std::uint64_t end = std::max(windowEnd, g.to);
                    if (g.from > windowEnd + kGapBytes || end - start > kWindowBytes)
                        break;
                    windowStart = start;
                    windowEnd = end;
                }
                readBytes(file, s, windowStart, windowEnd, window);
            }
            const std::uint64_t blockStart = l.blockStart(n);
            const std::uint8_t* bytes = window.data();
            std::size_t firstByte = 0;
            if (windowStart >= blockStart)
                firstByte = static_cast<std::size_t>(windowStart - blockStart);
            else
                bytes += blockStart - windowStart;
            held.copy(bytes, l.blockSize, kBlockHeader + (at & 0xFFFF) * l.recordSize, s.stream(n),
                      out.d->bytes.get() + i * held.stride, firstByte);
        }
    };
    // Many records are read by several threads, each its own run of the file.
    inParallel(order.size(), kParallelRecords, readRun);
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
bool Records::holds(int field) const
{
    return d->held && d->held->holds(field);
}

Cell Records::cell(std::size_t i, int field) const
{
    const Layout& l = d->shared->layout;
    if (i >= d->rows.size())
        l.fail("fetched record " + std::to_string(i) + " does not exist");
    if (!holds(field))
        l.fail("field " + std::to_string(field) + " was not fetched");
    const Field& f = l.fields[static_cast<std::size_t>(field)];
    return Cell(&l, &f,
                d->bytes.get() + i * d->held->stride +
                    static_cast<std::size_t>(d->held->at[static_cast<std::size_t>(field)]),
                d->rows[i]);
}

Records::Column Records::column(int field) const
{
    const Layout& l = d->shared->layout;
    if (!holds(field))
        l.fail("field " + std::to_string(field) + " was not fetched");
    return {d->bytes.get() + d->held->at[static_cast<std::size_t>(field)], d->held->stride,
            &l.fields[static_cast<std::size_t>(field)]};
}

std::string Records::blob(std::size_t i, int field) const
{
    return memoOf(*d->shared, d->rows.at(i), cell(i, field));
}

std::string Records::blobUnchecked(std::size_t i, int field) const
{
    return memoOf(*d->shared, d->rows.at(i), cell(i, field), false);
}

bool Records::current() const
{
    return d->shared->current();
}

bool Cell::isNullOfOtherType() const
{
    return cellIsNull(*m_field, m_data);
}
void Cell::wrongType() const
{
    m_layout->fail("field " + m_field->name + " has type " +
                   hex(static_cast<unsigned>(m_field->type)) + ", not the one asked for");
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
double Cell::timestampMs() const
{
    expectType(*m_layout, *m_field, {FieldType::Timestamp});
    return cellDouble(m_data);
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
