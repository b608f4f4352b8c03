#pragma once

// Writes Paradox data files (.DB, with a .MB for memo fields) as the host's engine does:
// for the sample installation, benchmarks and test fixtures. Never used on the host's tables.

#include "paradox/Table.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pdx {

struct WriterField {
    std::string name; // bytes in the table's code page
    FieldType type;
    int size = 0; // Alpha/Bytes: 1..255; Memo etc.: leader size + 10 ... as stored;
                  // Bcd: the number of decimals (0..32; the field has 17 bytes); others: ignored
};

// The fields of a layout given as records with name, type and size (e.g. a host table's).
template <class Layout> std::vector<WriterField> writerFields(const Layout& layout)
{
    std::vector<WriterField> fields;
    for (const auto& f : layout)
        fields.push_back({std::string(f.name), f.type, f.size});
    return fields;
}

struct Null {};
// Alpha, Bytes, Bcd (decimal text), Memo/Blob/...: std::string
// Short, Long, AutoInc, Date (day number, 1 = 0001-01-01), Time (ms): std::int32_t
// Number, Currency, Timestamp (ms): double; Logical: bool
using Value = std::variant<Null, std::string, std::int32_t, double, bool>;

struct WriterOptions {
    int version = 12;     // header byte 0x39: 3 = 3.0 ... 12 = 7
    int blockSizeKiB = 4; // 1, 2, 3, 4 or 16 (16 only for version 12)
    int codePage = 1252;  // stored in the data header (versions >= 5)
    int keyFields = 0;    // > 0 writes a keyed table (file type 0); records are written as given
    std::string password; // non-empty: the .DB blocks and the whole .MB are encrypted
    std::uint32_t updateTime = 0; // Unix seconds stored at 0x60 (versions >= 5)
    // The written files' modification time is set this far back: the reader waits for a table
    // changed less than its quiet interval ago, and tables written for tests, tools and
    // benchmarks are complete when written. 0 keeps the time of the write.
    std::chrono::milliseconds settledFor{5000};
};

class TableWriter {
public:
    TableWriter(std::vector<WriterField> fields, WriterOptions options = {});
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // One value per field. Throws Error on a type mismatch or a value the field cannot hold;
    // the table is then as it was before the call.
    void addRecord(const std::vector<Value>& values);
    std::size_t recordCount() const;

    // Writes path (.DB) and, when there are memo/blob fields, the .MB beside it
    // (same base name, extension "MB" in the same letter case as the .DB's extension).
    void write(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pdx
