#pragma once

// The cells of one state of a table file (private to the table layer).

#include "tables/Session.h"

#include "paradox/Reading.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace detail {

// The fields held for every record are read with the state (the ones a selection tests, orders
// or looks up by); a record's other fields are read from the file when they are first asked
// for, a batch of records at a time, and only while the file is still in that state
// (pdx::Changed otherwise).
class Cells {
public:
    Cells(pdx::Reading reading, pdx::OpenOptions options)
        : m_reading(std::move(reading)), m_options(std::move(options))
    {
    }

    const std::vector<pdx::Field>& fields() const { return m_reading.fields(); }
    std::size_t recordCount() const { return m_reading.recordCount(); }
    int codePage() const { return m_reading.codePage(); }
    int keyFieldCount() const { return m_reading.keyFieldCount(); }
    pdx::ChangeStamp stamp() const { return m_reading.stamp(); }
    const std::string& name() const { return m_reading.name(); }

    bool holds(int field) const { return holder(field) != nullptr; }

    // Every record's value of these fields from now on: a field not held yet is read in one
    // pass over the file, which must still be in this state.
    void hold(const std::vector<int>& wanted, const std::string& path) const;

    // Reads the given fields (every field that is not held when none is given) of these rows
    // now, for the cells asked for next.
    void fetch(std::vector<std::size_t> rows, std::vector<int> wanted = {}) const;

    // Whether cell() answers without reading the file.
    bool available(std::size_t row, int field) const
    {
        if (holds(field))
            return true;
        const auto it = m_fetched.find(static_cast<std::uint32_t>(row));
        return it != m_fetched.end() && batchOf(it->second).records.holds(field);
    }

    pdx::Records fetchRecords(const std::vector<std::size_t>& rows,
                              const std::vector<int>& wanted) const
    {
        return m_reading.fetch(rows, wanted);
    }

    pdx::Cell cell(std::size_t row, int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->cell(row, field);
        const auto [records, i] = fetched(row, field);
        return records->cell(i, field);
    }

    // Every record's value of a Date or Time field that is held, 0 for a blank one.
    std::vector<std::int32_t> dateTimeValues(int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->dateTimeValues(field);
        throw EngineError(name() + ": field " + std::to_string(field) + " is not held");
    }

    // The same of the given rows only, one value a row into out.
    void dateTimeValues(int field, const std::uint32_t* rows, std::size_t count,
                        std::int32_t* out) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->dateTimeValues(field, rows, count, out);
        throw EngineError(name() + ": field " + std::to_string(field) + " is not held");
    }

    bool isNull(std::size_t row, int field) const { return cell(row, field).isNull(); }
    std::string_view alpha(std::size_t row, int field) const { return cell(row, field).alpha(); }
    std::int32_t integer(std::size_t row, int field) const { return cell(row, field).integer(); }
    double number(std::size_t row, int field) const { return cell(row, field).number(); }
    std::int32_t date(std::size_t row, int field) const { return cell(row, field).date(); }
    std::int32_t timeMs(std::size_t row, int field) const { return cell(row, field).timeMs(); }
    double timestampMs(std::size_t row, int field) const { return cell(row, field).timestampMs(); }
    bool logical(std::size_t row, int field) const { return cell(row, field).logical(); }
    std::string bcd(std::size_t row, int field) const { return cell(row, field).bcd(); }
    std::string bytes(std::size_t row, int field) const { return cell(row, field).bytes(); }
    std::string blob(std::size_t row, int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->blob(row, field);
        const auto [records, i] = fetched(row, field);
        return records->blob(i, field);
    }

private:
    static constexpr std::size_t kBatches = 4;
    // Records read for a cell that no batch holds: this one and the ones after it in the file.
    static constexpr std::size_t kNeighbours = 64;

    struct Batch {
        std::uint64_t serial;
        pdx::Records records;
    };
    struct Where {
        std::uint64_t batch;
        std::uint32_t index;
    };

    const Batch& batchOf(const Where& w) const
    {
        return m_batches[static_cast<std::size_t>(w.batch - m_batches.front().serial)];
    }

    const pdx::Reading* holder(int field) const
    {
        if (m_reading.holds(field))
            return &m_reading;
        for (const pdx::Reading& r : m_more)
            if (r.holds(field))
                return &r;
        return nullptr;
    }

    std::pair<const pdx::Records*, std::size_t> fetched(std::size_t row, int field) const;

    pdx::Reading m_reading;
    pdx::OpenOptions m_options;
    mutable std::vector<pdx::Reading> m_more;
    mutable std::deque<Batch> m_batches;
    mutable std::unordered_map<std::uint32_t, Where> m_fetched;
    mutable std::uint64_t m_nextBatch = 0;
};

} // namespace detail
