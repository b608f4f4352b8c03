/*
 * Reads table fields that were not loaded with the state, in two ways. hold() adds whole columns
 * for good as further readings, while fetch() keeps a few batches of records, indexed by row, and
 * drops the oldest. fetched() looks in that index first and calls fetch() on a miss.
 */
#include "CellStore.h"

#include <algorithm>

namespace detail {

void Cells::hold(const std::vector<int>& wanted, const std::string& path) const
{
    std::vector<int> missing;
    for (const int f : wanted)
        if (f >= 0 && !holds(f))
            missing.push_back(f);
    if (missing.empty())
        return;
    // Fields are matched by offset and name because the filter is given a field, not its index.
    pdx::Reading more = pdx::Reading::openHolding(
        path,
        [&](const pdx::Field& f) {
            return std::any_of(missing.begin(), missing.end(), [&](int m) {
                const pdx::Field& mine = fields()[static_cast<std::size_t>(m)];
                return f.offset == mine.offset && f.name == mine.name;
            });
        },
        m_options);
    // Cells of both readings are looked up by the same row number, so they must come from one
    // state of the file.
    if (more.stamp() != stamp())
        throw pdx::Changed(name() + ": the table has changed since it was read");
    m_more.push_back(std::move(more));
}

void Cells::fetch(std::vector<std::size_t> rows, std::vector<int> wanted) const
{
    if (wanted.empty()) {
        for (std::size_t f = 0; f < fields().size(); ++f)
            if (!holds(static_cast<int>(f)))
                wanted.push_back(static_cast<int>(f));
    } else {
        std::erase_if(wanted, [&](int f) { return holds(f); });
    }
    // Also reached when all the requested fields are held already, which must not turn into a
    // request for every field.
    if (wanted.empty() || rows.empty())
        return;
    pdx::Records records = m_reading.fetch(rows, wanted);
    // Numbered only after the read has succeeded, so serials have no gaps. batchOf() relies on
    // this: with serial 3 in front, batch 5 is at index 2.
    const std::uint64_t serial = m_nextBatch++;
    // The newest batches are kept: what is drawn now and what was drawn just before.
    while (m_batches.size() >= kBatches) {
        const Batch& oldest = m_batches.front();
        for (std::size_t i = 0; i < oldest.records.size(); ++i) {
            const auto it = m_fetched.find(static_cast<std::uint32_t>(oldest.records.row(i)));
            // A row read again since then points to a newer batch, and that entry must stay.
            if (it != m_fetched.end() && it->second.batch == oldest.serial)
                m_fetched.erase(it);
        }
        m_batches.pop_front();
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        m_fetched[static_cast<std::uint32_t>(records.row(i))] = {serial,
                                                                 static_cast<std::uint32_t>(i)};
    m_batches.push_back({serial, std::move(records)});
}

std::pair<const pdx::Records*, std::size_t> Cells::fetched(std::size_t row, int field) const
{
    // The first round may miss and read, the second finds what was read. With 130 records, a miss
    // on row 100 reads rows 100 to 129.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const auto it = m_fetched.find(static_cast<std::uint32_t>(row));
            it != m_fetched.end()) {
            const Batch& b = batchOf(it->second);
            if (b.records.holds(field))
                return {&b.records, it->second.index};
        }
        if (row >= recordCount())
            (void)m_reading.cell(row, field); // throws: no such record
        std::vector<std::size_t> rows;
        for (std::size_t r = row; r < std::min(recordCount(), row + kNeighbours); ++r)
            rows.push_back(r);
        fetch(std::move(rows));
    }
    throw EngineError(name() + ": record " + std::to_string(row + 1) + " could not be read");
}

} // namespace detail
