#pragma once

// Read-only access to one Paradox data file (.DB) and its memo file (.MB).
// Standard C++ only, so it can be fuzzed and used without Qt.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdx {

// Every failure of the engine: the message names the file and what is wrong,
// e.g. "EVENT.DB: block 12 points outside the file". Never contains a password.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A protected table and none of the passwords given is its own.
class NoMatchingPassword : public Error {
public:
    using Error::Error;
};

// The file is no longer in the state a reading saw: read it again.
class Changed : public Error {
public:
    using Error::Error;
};

enum class FieldType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FmtMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoInc = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct Field {
    std::string name; // bytes in the table's code page, as stored
    FieldType type;
    int size;         // bytes in the record
    int offset;       // from the start of the record
    int decimals = 0; // Bcd: digits after the point (the descriptor's size byte; size is 17)
};

// A field's type as the host's engine names it ("Alpha", "Long Integer", "Logical"...); with
// its length for Alpha ("Alpha(1)").
std::string fieldTypeName(FieldType type);
std::string fieldTypeName(const Field& field);

// The counters of a .DB header that change with the table. What each one counts is not known,
// so a change of any of them is a change; absent bytes and those of 3.x tables count as 0.
struct HeaderCounters {
    std::uint32_t counter2D = 0;
    std::uint32_t counter2E = 0;
    std::uint32_t counter12 = 0;
    std::uint32_t recordCount = 0;
    std::uint32_t updateTime = 0; // 4.x and later
    std::uint32_t counter70 = 0;  // 4.x and later
    std::uint32_t counter74 = 0;  // 4.x and later
    bool operator==(const HeaderCounters&) const = default;
};

// What identifies one state of a table on disk: the .DB's size, modification time and header
// counters, and the same for the .MB when there is one. Two equal stamps mean "unchanged"; the
// table layer re-reads only when they differ. A table read from bytes has no times (the
// epoch).
struct ChangeStamp {
    std::uint64_t dbSize = 0;
    std::filesystem::file_time_type dbTime{};
    HeaderCounters header;
    bool memoPresent = false;
    std::uint64_t memoSize = 0;
    std::filesystem::file_time_type memoTime{};
    std::uint32_t memoCounter = 0; // the .MB header block's modification count
    bool operator==(const ChangeStamp&) const = default;
};

struct OpenOptions {
    // Candidate passwords for protected tables; one must match the table's checksum.
    std::vector<std::string> passwords;
    // Code page used for 3.x tables (which store none) and for a stored code page of 0.
    int defaultCodePage = 1252;
    // A reading counts only when the file was last changed at least this long before it began:
    // the host's engine pauses between the writes of one change (blocks first, header last),
    // and on a slow share for up to a second. A file whose changes this run has seen pause
    // longer is waited for longer (a quarter more than its longest pause). 0 for a file that is
    // known to be complete (one a test has just written).
    std::chrono::milliseconds quietInterval{1250};
    // How long to wait, reading again with growing delays, for a file that keeps changing; at
    // least four times the quiet that the file needs, unless the bound is firm.
    std::chrono::milliseconds changeBound{5000};
    // A reading that nobody waits for (the window's own after a host's save) gives up at
    // changeBound however long the file's learned quiet is, and is tried again later: it would
    // otherwise hold its caller for up to four times that quiet while the host goes on saving.
    bool firmChangeBound = false;
};

class Table {
public:
    // Reads the data file as far as its header addresses it, in one settled state (see
    // OpenOptions: a read that overlaps a change, or that begins too soon after one, is done
    // again). Throws Error for a missing, damaged or locked-out (password) table.
    static Table open(const std::string& path, const OpenOptions& options = {});
    // Same, from bytes in memory (fuzzing, tests). memo may be empty when there is no .MB.
    static Table fromBytes(std::string name, std::vector<std::uint8_t> db,
                           std::vector<std::uint8_t> mb, const OpenOptions& options = {});

    // Cheap check of the file's state (header bytes + stat), for change detection.
    static ChangeStamp probe(const std::string& path);
    // How long the file must have been still before a reading with these options counts: the
    // quiet interval, or longer for a file whose changes were seen to pause longer.
    static std::chrono::milliseconds quietNeeded(const std::string& path,
                                                 const OpenOptions& options = {});

    Table(Table&&) noexcept;
    Table& operator=(Table&&) noexcept;
    ~Table();

    const std::string& name() const; // file name for messages, e.g. "EVENT.DB"
    int version() const;             // byte 0x39 of the header
    int codePage() const;            // effective code page (default applied)
    int keyFieldCount() const;
    bool encrypted() const;
    ChangeStamp stamp() const; // state of the file when it was read

    const std::vector<Field>& fields() const;
    int fieldIndex(std::string_view name) const; // ASCII letter case ignored; -1 when absent

    std::size_t recordCount() const;
    // Raw (decrypted) record bytes; fields()[f].offset / size locate a field.
    const std::uint8_t* record(std::size_t row) const;

    // Typed access; row < recordCount(), field < fields().size(), type as named.
    // NULL values: isNull() is true; the accessors then return 0 / empty.
    bool isNull(std::size_t row, int field) const;
    std::string_view alpha(std::size_t row, int field) const; // up to the first NUL
    std::int32_t integer(std::size_t row, int field) const;   // Short, Long, AutoInc
    double number(std::size_t row, int field) const;          // Number, Currency
    std::int32_t date(std::size_t row, int field) const;      // day 1 = 0001-01-01
    std::int32_t timeMs(std::size_t row, int field) const;    // ms since midnight
    double timestampMs(std::size_t row, int field) const;     // ms, on the date's day numbering
    bool logical(std::size_t row, int field) const;
    std::string bcd(std::size_t row, int field) const;   // decimal text, e.g. "-1.23"
    std::string bytes(std::size_t row, int field) const; // Bytes field, raw
    // Memo, formatted memo, blob, OLE, graphic: the whole value (from the leader or the .MB).
    // open() fails when the table has such fields and no .MB; fromBytes() with an empty memo
    // only fails here, for values that are not in the leader.
    // Graphic values are returned without the 8 extra bytes that the .MB keeps before them.
    std::string blob(std::size_t row, int field) const;

private:
    struct Impl;
    explicit Table(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// Password checksum as stored in the header's encryption word (0 for an empty password).
std::uint32_t passwordChecksum(std::string_view password);

} // namespace pdx
