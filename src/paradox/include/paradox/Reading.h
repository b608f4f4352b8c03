#pragma once

// A reading of a table that holds only the fields asked for, decrypted, of every record, each
// field apart, and reads other fields of some records later from the file (text drawn, printed
// or listed) while the file is still in the state the reading saw. The table's other bytes are
// never held: blocks are read in windows into reused buffers (a big table by several threads,
// each its own run of blocks) and only the asked-for byte ranges are decrypted.

#include "paradox/CellValue.h"
#include "paradox/Table.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdx {

namespace detail {
struct Layout;
// Whether the readings opened from now on take a big protected table's held bytes in pieces
// with byte shuffles where the processor has them (the default), or through gather tables as
// on other processors: tests run both paths on one machine.
void takeHeldBytesInPieces(bool allowed);
} // namespace detail

// One field of one record, decoded on request. Valid while the Reading or Records it came from
// lives. The accessors check the field's type as Table's do; NULL gives 0 / empty.
// The accessors that passes over many records use are inline: a cell of a held field is then
// found and decoded without a call.
class Cell {
public:
    const Field& field() const { return *m_field; }
    const std::uint8_t* data() const { return m_data; } // the field's decrypted bytes
    bool isNull() const
    {
        if (m_field->type == FieldType::Alpha || m_field->type == FieldType::Logical)
            return m_data[0] == 0;
        return isNullOfOtherType();
    }
    std::string_view alpha() const
    {
        if (m_field->type != FieldType::Alpha)
            wrongType();
        return detail::cellAlpha(*m_field, m_data);
    }
    std::int32_t integer() const; // Short, Long, AutoInc
    double number() const;        // Number, Currency
    std::int32_t date() const
    {
        if (m_field->type != FieldType::Date)
            wrongType();
        return detail::cellInt32(m_data);
    }
    std::int32_t timeMs() const
    {
        if (m_field->type != FieldType::Time)
            wrongType();
        return detail::cellInt32(m_data);
    }
    double timestampMs() const;
    bool logical() const
    {
        if (m_field->type != FieldType::Logical)
            wrongType();
        return detail::cellLogical(m_data);
    }
    std::string bcd() const;
    std::string bytes() const;

private:
    bool isNullOfOtherType() const;
    [[noreturn]] void wrongType() const;

    friend class Reading;
    friend class Records;
    Cell(const detail::Layout* layout, const Field* field, const std::uint8_t* data,
         std::size_t row)
        : m_layout(layout), m_field(field), m_data(data), m_row(row)
    {
    }
    const detail::Layout* m_layout;
    const Field* m_field;
    const std::uint8_t* m_data;
    std::size_t m_row;
};

class Records;

class Reading {
public:
    // Reads the header and the named fields (ASCII letter case ignored) of every record, in one
    // settled state of the file (see OpenOptions). A name the table does not have is an error
    // naming it, as is everything Table::open() reports.
    static Reading open(const std::string& path, const std::vector<std::string>& fields,
                        const OpenOptions& options = {});
    // The same with the fields that `hold` picks (none, some or all).
    static Reading openHolding(const std::string& path,
                               const std::function<bool(const Field&)>& hold,
                               const OpenOptions& options = {});

    Reading(Reading&&) noexcept;
    Reading& operator=(Reading&&) noexcept;
    ~Reading();

    const std::string& name() const;
    int version() const;
    int codePage() const;
    int keyFieldCount() const;
    bool encrypted() const;
    ChangeStamp stamp() const; // the state of the files this reading saw

    const std::vector<Field>& fields() const; // every field of the table
    int fieldIndex(std::string_view name) const;
    bool holds(int field) const // read by open(), so cell() answers for it
    {
        return field >= 0 && static_cast<std::size_t>(field) < m_held.fieldCount &&
               m_held.columnOf[field] >= 0;
    }
    std::size_t recordCount() const { return m_held.rows; }

    // A held field of a record (row < recordCount()); throws Error for a field not held.
    Cell cell(std::size_t row, int field) const
    {
        if (row >= m_held.rows || !holds(field))
            noSuchCell(row, field);
        return Cell(
            m_held.layout, &m_held.fields[field],
            heldBytes(m_held.columns[m_held.columnOf[field]], m_held.where[row], m_held.perBlock),
            row);
    }

    // A held Date or Time field of every record at once, as Cell::date() or timeMs() give it
    // (0 for a blank one): for passes over the whole table.
    std::vector<std::int32_t> dateTimeValues(int field) const;
    // The same of the given rows only, one value a row into out: for a pass over a few.
    void dateTimeValues(int field, const std::uint32_t* rows, std::size_t count,
                        std::int32_t* out) const;

    // A held memo, blob, OLE or graphic field's value, as Table::blob(); read from the memo file
    // now, so this throws Changed when the files have changed since the reading.
    std::string blob(std::size_t row, int field) const;

    // Whether the files are still in the state this reading saw (a stat and the header bytes).
    bool current() const;

    // The given fields (every field when none is given) of the given rows, read from the file
    // now: each block once, in file order, and only the fields' bytes decrypted. Throws Changed
    // when the files are no longer in this reading's state: the caller reads the table again.
    Records fetch(const std::vector<std::size_t>& rows, const std::vector<int>& fields = {}) const;

    // Internal: what the reading holds, and what it shares with the records fetched from it.
    struct Impl;
    struct Shared;
    static Reading fromImpl(std::unique_ptr<Impl> impl);
    // Internal: a held column's values by record slot.
    struct HeldColumn {
        const std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
    };

private:
    explicit Reading(std::unique_ptr<Impl> impl);
    [[noreturn]] void noSuchCell(std::size_t row, int field) const;
    // A held cell's bytes in its column: the slot of the record at `at` (block << 16 | index in
    // the block), blocks counted from 1.
    static const std::uint8_t* heldBytes(const HeldColumn& c, std::uint32_t at,
                                         std::size_t perBlock)
    {
        return c.bytes + ((std::size_t{at >> 16} - 1) * perBlock + (at & 0xFFFF)) * c.size;
    }
    std::unique_ptr<Impl> d;
    // Where cell() finds a held cell: in d, which a move of the reading does not move.
    struct Held {
        const detail::Layout* layout = nullptr;
        const Field* fields = nullptr;
        const int* columnOf = nullptr; // per field: its column, -1 when not held
        std::size_t fieldCount = 0;
        const HeldColumn* columns = nullptr;
        const std::uint32_t* where = nullptr; // per row: block << 16 | index in the block
        std::size_t rows = 0;
        std::size_t perBlock = 0;
    } m_held;
};

// Whole records fetched by Reading::fetch(), in the order asked for.
class Records {
public:
    Records(Records&&) noexcept;
    Records& operator=(Records&&) noexcept;
    ~Records();

    std::size_t size() const;
    std::size_t row(std::size_t i) const; // the reading's row of the i-th record
    bool holds(int field) const;          // fetched, so cell() answers for it
    Cell cell(std::size_t i, int field) const;
    // A fetched field of every record at once, for a pass over many: record i's bytes (as
    // cell(i, field).data() gives them) are at base + i * stride, field->size of them.
    struct Column {
        const std::uint8_t* base = nullptr;
        std::size_t stride = 0;
        const Field* field = nullptr;
        const std::uint8_t* at(std::size_t i) const { return base + i * stride; }
        // A Date, Time, Long or AutoInc value of record i as cell() gives it, for a pass that
        // has checked the field's type: none for NULL (its four bytes zero).
        std::optional<std::int32_t> int32(std::size_t i) const
        {
            const std::uint8_t* p = at(i);
            const std::uint32_t v = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                    std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
            if (v == 0)
                return std::nullopt;
            return static_cast<std::int32_t>(v ^ 0x80000000u);
        }
    };
    Column column(int field) const; // throws Error for a field not fetched
    // Memo, blob, OLE, graphic values as Table::blob(); read from the memo file now, so this
    // too throws Changed when the files have changed since the reading.
    std::string blob(std::size_t i, int field) const;
    // The same without that check, for a pass over many values that makes it once, with
    // current(), after the last: a value read while the files changed is then refused with
    // the rest. Throws Changed for a damage that a change explains.
    std::string blobUnchecked(std::size_t i, int field) const;
    // Whether the files are still in the state of the reading these records came from.
    bool current() const;

private:
    friend class Reading;
    Records();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pdx
