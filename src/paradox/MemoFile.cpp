/*
 * Fetches the values of memo, blob, OLE and graphic fields from the file beside a table. A
 * MemoFile either holds that file in memory, decrypted once by its constructor, or keeps it open
 * and decrypts just the bytes asked for. Both constructors settle in checkHeader() whether the
 * file is encrypted. openMemoFile() finds and opens the file or says why it cannot; memoValue()
 * then follows a record's pointer through its block to the value, calling read() for each step.
 */
#include "paradox/MemoFile.h"

#include "MemoValue.h"
#include "PositionedRead.h"
#include "paradox/Bytes.h"
#include "paradox/Cipher.h"
#include "paradox/Table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdx {
namespace {

constexpr std::size_t kChunk = 256;
// The unit a memo file is made of, which holds a block's header, its slots and their values:
// what a thread reads at once and keeps for the values after.
constexpr std::size_t kUnit = 4096;

// The last unit a thread read, as it is in the file: the values of one block are read one
// after the other.
struct LastUnit {
    std::uint64_t file = 0; // MemoFile::m_id; 0 for none
    std::uint64_t start = 0;
    std::size_t size = 0;
    std::array<std::uint8_t, kUnit> bytes;
};
thread_local LastUnit t_lastUnit;

// Counted up before use, so ids start at 1. Unlike a descriptor number, an id is not used again,
// which keeps a unit cached from a closed file from passing for one of a later file.
std::atomic<std::uint64_t> g_openFiles{0};

bool looksLikeHeader(const std::uint8_t* chunk)
{
    // Block type 0 (header) with a non-zero count of 4 KiB units.
    return chunk[0] == 0 && le16(chunk + 1) != 0;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

// Members are initialised in the order the class declares them, so m_size must stand before
// m_bytes there: it is the size of the vector that m_bytes then takes over.
MemoFile::MemoFile(std::string name, std::vector<std::uint8_t> bytes, std::uint32_t tableKey)
    : m_present(true), m_name(std::move(name)), m_size(bytes.size()), m_key(tableKey),
      m_bytes(std::move(bytes))
{
    checkHeader(m_bytes.data(), m_bytes.size());
    if (m_encrypted)
        decryptMemoFile(m_bytes.data(), m_bytes.size(), m_key);
    m_encrypted = false; // in memory it is plain from now on
}

struct MemoFile::Descriptor {
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { ::close(fd); }
    // Up to size bytes from offset; fewer only at the end of the file.
    std::size_t read(std::uint8_t* out, std::size_t size, std::uint64_t offset) const
    {
        return detail::readAt(fd, out, size, offset);
    }
    int fd;
};

// Takes over fd: once m_file holds it, an exception from the checks below closes it, so the caller
// must not. Later reads are bounded by size even if the file grows.
MemoFile::MemoFile(std::string name, int fd, std::uint64_t size, std::uint32_t tableKey)
    : m_present(true), m_name(std::move(name)), m_size(size), m_key(tableKey),
      m_file(std::make_shared<const Descriptor>(fd)), m_id(++g_openFiles)
{
    std::array<std::uint8_t, kChunk> first{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunk));
    if (m_file->read(first.data(), n, 0) != n)
        throw Error(m_name + ": the memo file cannot be read");
    checkHeader(first.data(), n);
    if (m_encrypted) {
        // A chunk of zeros decrypts to the mask, one of its own offsets to y ^ mask.
        decryptMemoFile(m_mask.data(), kChunk, m_key);
        // An offset fits in a byte, so the bytes 0 to 255 show where each plain byte is taken
        // from. With y[3] = 200 and mask[3] = 0x5A the decryption gives 200 ^ 0x5A = 0x92, and the
        // XOR below turns that back into 200.
        for (std::size_t x = 0; x < kChunk; ++x)
            m_y[x] = static_cast<std::uint8_t>(x);
        decryptMemoFile(m_y.data(), kChunk, m_key);
        for (std::size_t x = 0; x < kChunk; ++x)
            m_y[x] = static_cast<std::uint8_t>(m_y[x] ^ m_mask[x]);
    }
}

void MemoFile::checkHeader(const std::uint8_t* firstChunk, std::size_t available)
{
    if (available < kChunk)
        throw Error(m_name + ": the memo file is too short (" + std::to_string(available) +
                    " bytes)");
    m_encrypted = headerEncrypted(firstChunk, m_key);
    std::array<std::uint8_t, kChunk> plain;
    std::copy_n(firstChunk, kChunk, plain.begin());
    if (m_encrypted)
        decryptMemoFile(plain.data(), plain.size(), m_key);
    if (!looksLikeHeader(plain.data()))
        throw Error(m_name + ": not a memo file (its first block is not a header)");
}

// A table key does not prove that the memo file is encrypted, so the first chunk is judged both
// ways. It counts as plain only if it looks like a header as stored and not once decrypted; if
// neither form does, checkHeader() throws. firstChunk must hold 256 bytes.
bool MemoFile::headerEncrypted(const std::uint8_t* firstChunk, std::uint32_t tableKey)
{
    if (tableKey == 0)
        return false;
    std::array<std::uint8_t, kChunk> plain;
    std::copy_n(firstChunk, kChunk, plain.begin());
    decryptMemoFile(plain.data(), plain.size(), tableKey);
    return looksLikeHeader(plain.data()) || !looksLikeHeader(firstChunk);
}

std::uint32_t MemoFile::headerCounter(const std::uint8_t* firstChunk, std::uint32_t tableKey)
{
    std::array<std::uint8_t, kChunk> plain;
    std::copy_n(firstChunk, kChunk, plain.begin());
    if (headerEncrypted(firstChunk, tableKey))
        decryptMemoFile(plain.data(), plain.size(), tableKey);
    return le32(plain.data() + 3);
}

std::vector<std::uint8_t> MemoFile::read(std::uint64_t offset, std::size_t length) const
{
    std::vector<std::uint8_t> bytes(length);
    read(offset, length, bytes.data());
    return bytes;
}

void MemoFile::read(std::uint64_t offset, std::size_t length, std::uint8_t* out) const
{
    if (!m_present)
        throw Error(m_name + ": the memo file is missing");
    // Compared by subtraction because offset + length could wrap. With m_size 1000, offset 900
    // leaves 100 bytes, so a length of 200 is refused.
    if (offset > m_size || length > m_size - offset)
        throw Error(m_name + ": a memo points outside the file (offset " + std::to_string(offset) +
                    ", " + std::to_string(length) + " bytes)");
    if (!m_file) {
        std::copy_n(m_bytes.data() + offset, length, out);
        return;
    }

    // Decryption needs the whole 256-byte chunks, counted from the file's start.
    const std::uint64_t first = m_encrypted ? offset / kChunk * kChunk : offset;
    // In an encrypted file, 50 bytes at offset 1000 widen to the range 768 to 1280; the end is
    // capped at m_size where the last chunk is short.
    std::uint64_t last = offset + length;
    if (m_encrypted)
        last = std::min<std::uint64_t>(m_size, (last + kChunk - 1) / kChunk * kChunk);
    const std::uint64_t unit = offset / kUnit * kUnit;
    if (last <= unit + kUnit) {
        LastUnit& u = t_lastUnit;
        // A hit does not look at the file again, so a change on disk goes unnoticed here; memoOf()
        // in Reading.cpp compares the table's state for that. The size test rereads a unit that
        // came back too short.
        if (u.file != m_id || u.start != unit || u.start + u.size < last) {
            u.file = 0;
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(kUnit, m_size - unit));
            u.size = m_file->read(u.bytes.data(), size, unit);
            u.start = unit;
            u.file = m_id;
            if (unit + u.size < last)
                throw Error(m_name + ": the memo file is shorter than when the table was read");
        }
        decrypt(u.bytes.data(), unit, offset, length, out);
        return;
    }
    // A value larger than a unit, read once.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(last - first));
    // Shorter values that cross a unit boundary come here too: 200 bytes at offset 4000 end at
    // 4200, past 4096. The thread's unit stays as it was.
    if (m_file->read(buf.data(), buf.size(), first) != buf.size())
        throw Error(m_name + ": the memo file is shorter than when the table was read");
    decrypt(buf.data(), first, offset, length, out);
}

// raw holds the file from rawStart on and, when encrypted, must cover the whole chunks around the
// value, since plain byte x comes from place m_y[x] of its chunk. With m_size 1000, 100 bytes at
// offset 700 are 68 decrypted from the chunk at 512 and 32 copied from the plain tail at 768.
void MemoFile::decrypt(const std::uint8_t* raw, std::uint64_t rawStart, std::uint64_t offset,
                       std::size_t length, std::uint8_t* out) const
{
    const std::uint8_t* from = raw + (offset - rawStart);
    if (!m_encrypted) {
        std::copy_n(from, length, out);
        return;
    }
    // Only whole chunks are encrypted: a shorter tail of the file is plain. Only the bytes
    // asked for are decrypted.
    const std::uint64_t encrypted = m_size / kChunk * kChunk;
    const std::uint64_t end = offset + length;
    std::uint64_t p = offset;
    while (p < end && p < encrypted) {
        const std::uint64_t base = p / kChunk * kChunk;
        const std::uint64_t stop = std::min<std::uint64_t>(end, base + kChunk);
        const std::uint8_t* chunk = raw + (base - rawStart);
        for (auto x = static_cast<std::size_t>(p - base); x < stop - base; ++x)
            *out++ = static_cast<std::uint8_t>(chunk[m_y[x]] ^ m_mask[x]);
        p = stop;
    }
    std::copy_n(raw + (p - rawStart), static_cast<std::size_t>(end - p), out);
}

// Tries two spellings before it lists the directory for any other mix of letter case. Filesystem
// errors land in ec and end as nothing found, not as exceptions.
std::optional<std::filesystem::path> MemoFile::locate(const std::filesystem::path& dbPath)
{
    namespace fs = std::filesystem;
    const std::string stem = dbPath.stem().string();
    fs::path dir = dbPath.parent_path();
    if (dir.empty())
        dir = ".";
    std::error_code ec;
    for (const char* ext : {".MB", ".mb"}) {
        fs::path candidate = dir / (stem + ext);
        if (fs::is_regular_file(candidate, ec))
            return candidate;
    }
    const std::string wanted = lower(stem + ".mb");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (lower(it->path().filename().string()) == wanted && it->is_regular_file(ec))
            return it->path();
    }
    return std::nullopt;
}

// Words the reason after opening has failed. Unlike locate(), the search accepts an entry of any
// kind, so a directory of that name is reported as not a regular file instead of missing.
std::string MemoFile::unavailable(const std::filesystem::path& dbPath, const std::string& tableName)
{
    namespace fs = std::filesystem;
    fs::path dir = dbPath.parent_path();
    if (dir.empty())
        dir = ".";
    const std::string wanted = lower(dbPath.stem().string() + ".mb");
    std::error_code ec;
    std::optional<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (lower(it->path().filename().string()) == wanted) {
            found = it->path();
            break;
        }
    }
    if (!found)
        return "the memo file " + nameFor(tableName) + " is missing";
    const std::string shown = found->filename().string();
    if (!fs::is_regular_file(*found, ec))
        return "the memo file " + shown + " is not a regular file";
    errno = 0;
    if (std::FILE* f = std::fopen(found->c_str(), "rb")) {
        std::fclose(f);
        return "cannot read the memo file " + shown;
    }
    // Saved at once, since building the message may change errno.
    const int error = errno;
    return "cannot read the memo file " + shown +
           (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

// The extension follows the case of the first letter of the table's own: event.db gives event.mb,
// while EVENT.DB and a bare EVENT give EVENT.MB.
std::string MemoFile::nameFor(const std::string& tableName)
{
    const auto dot = tableName.rfind('.');
    const std::string stem = dot == std::string::npos ? tableName : tableName.substr(0, dot);
    const bool lowerCase = dot != std::string::npos && dot + 1 < tableName.size() &&
                           tableName[dot + 1] >= 'a' && tableName[dot + 1] <= 'z';
    return stem + (lowerCase ? ".mb" : ".MB");
}

namespace detail {
namespace {

constexpr std::size_t kMemoUnit = 4096;
constexpr std::size_t kGraphicExtra = 8;

} // namespace

MemoFile openMemoFile(const std::string& dbPath, const Layout& layout)
{
    if (const auto path = MemoFile::locate(dbPath)) {
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // Type and size are asked of the open descriptor, so they belong to the very file that is
        // read, even if the path is replaced meanwhile.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            return MemoFile(path->filename().string(), fd, static_cast<std::uint64_t>(st.st_size),
                            layout.key);
        if (fd >= 0)
            ::close(fd);
    }
    layout.fail(MemoFile::unavailable(dbPath, layout.name));
}

std::string memoValue(const Layout& l, const MemoFile& memo, std::size_t row, const Field& f,
                      const std::uint8_t* p)
{
    // f.size counts the tail and must be at least kBlobTail. A field of 20 bytes has a leader of
    // 10, so a value of 7 bytes comes from the record without the memo file, and one of 11 is
    // looked up there.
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
        l.fail(where + " is in the memo file " + MemoFile::nameFor(l.name) + ", which is missing");
    // The low byte is the slot and the rest the block's offset: 0x3005 means slot 5 of the block
    // at 0x3000. The first unit holds the file's header, so a pointer into it is refused.
    const std::uint64_t blockStart = pointer & 0xFFFFFF00u;
    const unsigned slot = pointer & 0xFFu;
    if (blockStart < kMemoUnit || blockStart + 3 > memo.size())
        l.fail(where + " points outside " + memo.name());
    std::array<std::uint8_t, 9> head{};
    memo.read(blockStart, 3, head.data());
    const unsigned type = head[0];
    const std::uint64_t blockEnd = blockStart + std::uint64_t{le16(head.data() + 1)} * kMemoUnit;
    std::uint64_t dataStart = 0;

    if (type == 2) {
        if (slot != 0xFF)
            l.fail(where + " names slot " + std::to_string(slot) + " of a single-value block");
        if (blockStart + 9 > memo.size())
            l.fail(where + " points outside " + memo.name());
        memo.read(blockStart, 9, head.data());
        if (le32(head.data() + 3) != length)
            l.fail(where + ": its length does not match the block in " + memo.name());
        dataStart = blockStart + 9;
    } else if (type == 3) {
        if (slot >= 64)
            l.fail(where + " names slot " + std::to_string(slot) + " of a sub-allocated block");
        const std::uint64_t entryAt = blockStart + 12 + 5 * slot;
        if (entryAt + 5 > memo.size())
            l.fail(where + " points outside " + memo.name());
        std::array<std::uint8_t, 5> e{};
        memo.read(entryAt, 5, e.data());
        // e[0] is the data's start and e[1] its length, both in steps of 16 bytes; e[4] is the
        // bytes used of the last step. A zero e[1] must fail here, or the subtraction below would
        // wrap. With e[1] = 3 and e[4] = 5 the length is 2 * 16 + 5 = 37.
        if (e[4] == 0 || e[4] > 16 || e[1] == 0)
            l.fail(where + " names an empty slot in " + memo.name());
        const std::uint32_t slotLength = (std::uint32_t{e[1]} - 1) * 16 + e[4];
        if (slotLength != length)
            l.fail(where + ": its length does not match the slot in " + memo.name());
        dataStart = blockStart + std::uint64_t{e[0]} * 16;
        // The 64 entries end at byte 332, so the smallest e[0] let through is 21, which gives 336.
        if (dataStart < blockStart + 12 + 5 * 64)
            l.fail(where + " points into the slot table of a block in " + memo.name());
    } else {
        l.fail(where + " points to a block of type " + std::to_string(type) + " in " + memo.name());
    }
    if (dataStart + length > blockEnd)
        l.fail(where + " runs past the end of its block in " + memo.name());
    if (dataStart + length > memo.size())
        l.fail(where + " points outside " + memo.name());

    std::size_t skip = 0;
    // length includes the extra bytes in front of a graphic; without the check, length - skip
    // would wrap for a shorter value.
    if (f.type == FieldType::Graphic) {
        if (length < kGraphicExtra)
            l.fail(where + " is too short for a graphic");
        skip = kGraphicExtra;
    }
    std::string value(length - skip, '\0');
    memo.read(dataStart + skip, value.size(), reinterpret_cast<std::uint8_t*>(value.data()));
    return value;
}

} // namespace detail
} // namespace pdx
