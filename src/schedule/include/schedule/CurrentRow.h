#pragma once

// The grid's current event kept across a new selection, as when the host has changed a table:
// taken from the rows shown before, found again among the rows selected after.

#include "schedule/EventSelection.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class CurrentRow {
public:
    // Row `row` of the rows shown (null: the grid shows no selection; a negative row: none is
    // current). Its texts are read now; when they cannot be (the host changed the table before
    // they were read) or the row lies past the rows (a blank row), nothing is kept.
    CurrentRow(std::shared_ptr<const SelectedEvents> shown, int row);

    // Where the event is among the new rows: a row of its date and time with the same texts, of
    // several such the one nearest the old place. nullopt when it is not there, when nothing
    // was kept or when the rows are the ones it was taken from: the current row stays put.
    std::optional<std::size_t> findIn(const std::shared_ptr<const SelectedEvents>& now) const;

private:
    std::shared_ptr<const SelectedEvents> m_shown;
    int m_row = -1;
    std::optional<GridRow> m_texts;
    std::int64_t m_when = 0;
};
