#include "schedule/CurrentRow.h"

CurrentRow::CurrentRow(std::shared_ptr<const SelectedEvents> shown, int row)
    : m_shown(std::move(shown)), m_row(row)
{
    if (!m_shown || row < 0 || std::size_t(row) >= m_shown->size())
        return;
    try {
        m_texts = m_shown->row(std::size_t(row));
        m_when = m_shown->when(std::size_t(row));
    } catch (const pdx::Changed&) {
        // Its texts were not read before the host changed the table.
        m_texts.reset();
    }
}

std::optional<std::size_t>
CurrentRow::findIn(const std::shared_ptr<const SelectedEvents>& now) const
{
    if (!m_texts || !now || now == m_shown)
        return std::nullopt;
    // The rows run from later to earlier, so only the rows of its date and time are compared.
    std::size_t lo = 0, hi = now->size();
    while (lo < hi) { // first row not later than the current event
        const std::size_t mid = lo + (hi - lo) / 2;
        if (now->when(mid) > m_when)
            lo = mid + 1;
        else
            hi = mid;
    }
    const auto old = std::size_t(m_row);
    const auto distance = [old](std::size_t x) { return x > old ? x - old : old - x; };
    std::optional<std::size_t> found;
    for (std::size_t r = lo; r < now->size() && now->when(r) == m_when; ++r) {
        if (now->row(r) != *m_texts)
            continue;
        // Of equal rows, the one nearest the old place.
        if (!found || distance(r) < distance(*found))
            found = r;
    }
    return found;
}
