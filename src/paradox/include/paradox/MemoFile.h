#pragma once

// The memo file (.MB) beside a table: values of memo, blob, OLE and graphic fields that do not
// fit in the record's leader. Read on demand, every read checked against the file's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdx {

class MemoFile {
public:
    // No memo file.
    MemoFile() = default;
    // Whole content in memory (decrypted here when tableKey says the table is encrypted).
    MemoFile(std::string name, std::vector<std::uint8_t> bytes, std::uint32_t tableKey);
    // An open file descriptor, which the memo file closes; size as seen when the table was read.
    MemoFile(std::string name, int fd, std::uint64_t size, std::uint32_t tableKey);

    bool present() const { return m_present; }
    const std::string& name() const { return m_name; }
    std::uint64_t size() const { return m_size; }

    // length bytes from offset; throws Error naming the file when the range is outside it.
    // Threads may read at once.
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const;
    // The same into `out`, which has room for length bytes.
    void read(std::uint64_t offset, std::size_t length, std::uint8_t* out) const;

    // The .MB beside a .DB: same base name, extension "MB" in any letter case.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& dbPath);
    // The memo file's name for a table name ("EVENT.DB" -> "EVENT.MB", "memo.db" -> "memo.mb").
    static std::string nameFor(const std::string& tableName);
    // Why the memo file of the table at dbPath cannot be used: missing, not a regular file, or
    // the system's reason it cannot be opened. Only for the error message.
    static std::string unavailable(const std::filesystem::path& dbPath,
                                   const std::string& tableName);
    // Whether the first 256 bytes of a memo file are encrypted with the table's key: the
    // original engine encrypts the whole file, other writers leave it plain.
    static bool headerEncrypted(const std::uint8_t* firstChunk, std::uint32_t tableKey);
    // The header block's modification count (after decryption), for change detection.
    static std::uint32_t headerCounter(const std::uint8_t* firstChunk, std::uint32_t tableKey);

private:
    void checkHeader(const std::uint8_t* firstChunk, std::size_t available);
    void decrypt(const std::uint8_t* raw, std::uint64_t rawStart, std::uint64_t offset,
                 std::size_t length, std::uint8_t* out) const;

    bool m_present = false;
    std::string m_name;
    std::uint64_t m_size = 0;
    bool m_encrypted = false;
    std::uint32_t m_key = 0;
    std::vector<std::uint8_t> m_bytes;
    // Positioned reads, which need no lock between threads.
    struct Descriptor;
    std::shared_ptr<const Descriptor> m_file;
    std::uint64_t m_id = 0; // which open file a thread's last unit read came from
    // Each chunk of an encrypted memo file decrypts alike: plain[x] = chunk[y[x]] ^ mask[x].
    std::array<std::uint8_t, 256> m_y{}, m_mask{};
};

} // namespace pdx
