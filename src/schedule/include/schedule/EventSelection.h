#pragma once

// The rule that picks the events shown in the grid and printed: not completed, within the
// period, of the chosen user, whose contact lies in one of the chosen databases.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "schedule/EventQuery.h"
#include "tables/Tables.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using GridRow =
    std::array<QString, 7>; // Database/Who, Date, Time, Type, Company, Last Name, Summary

// The events that a selection found, in grid order. Holds the table states that it read and
// makes a row's texts only when they are asked for, so a big selection costs no texts until it
// is shown, printed or listed, and only for the rows that are.
class SelectedEvents {
public:
    static constexpr int Columns = 7;

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    QString cell(std::size_t row, int column) const;
    GridRow row(std::size_t row) const;
    std::vector<GridRow> rows() const; // every row's texts at once
    // Reads the texts of every row now, in one pass over each table, so that the rows read
    // after it come from the tables' state of the selection: pdx::Changed when a table has
    // changed since (select again). Without it the texts are read a window of rows at a time.
    void fetchAll() const;
    // Rows from..to as lines of a listing, each ended by a newline: the texts that row() gives,
    // in UTF-8, each escaped as a cell (pdx::appendCell), joined by tabs. A text stored as ASCII
    // goes in as stored, without making a QString of it.
    void appendLines(std::size_t from, std::size_t to, std::string& out) const;
    // The same lines cut into pieces of rowsPerPiece rows, pieces[k] from row from +
    // k * rowsPerPiece on (pieces is resized to their number). After fetchAll they are made
    // on several threads.
    void linesInPieces(std::size_t from, std::size_t to, std::size_t rowsPerPiece,
                       std::vector<std::string>& pieces) const;
    // EventDate and EventTime of a row as one number that orders the rows (later first).
    std::int64_t when(std::size_t row) const;
    // The table states that the rows come from, and a row's records in them: the event's and
    // the contact's that its Recno finds.
    const TableState& eventState() const { return m_events; }
    const TableState& contactState() const { return m_contacts; }
    std::uint32_t eventRecord(std::size_t row) const { return m_rows[row].event; }
    std::uint32_t contactRecord(std::size_t row) const { return m_rows[row].contact; }

private:
    friend class EventSelection;
    struct Found {
        std::uint32_t event, contact; // record numbers
    };
    TableState m_events, m_contacts;
    int m_who = -1, m_date = -1, m_time = -1, m_type = -1, m_summary = -1;
    int m_db = -1, m_company = -1, m_lastName = -1;
    std::vector<Found> m_rows;

    // The fields that the tables do not hold, of the rows from..to: read together.
    static constexpr std::size_t kFetchRows = 64;
    struct Texts {
        std::size_t from = 0, to = 0;
        std::optional<pdx::Records> events, contacts;
        std::vector<std::uint32_t> contactAt; // per row: its record in contacts
    };
    mutable Texts m_texts;
    void fetchTexts(std::size_t from, std::size_t to) const;
    void readWindowOf(std::size_t row) const; // the window of kFetchRows rows it lies in
    void appendLine(std::size_t row, std::string& out) const;
    // The lines of the rows from `row` on (up to `to`) whose texts are read already; false when
    // the row's are not. `row` ends after the last one written.
    bool appendReadLines(std::size_t& row, std::size_t to, std::string& out) const;
    bool linesFromReadTexts(std::size_t row) const; // what appendReadLines needs of the row's
    QString eventText(std::size_t row, int field) const;
    QString contactText(std::size_t row, int field) const;
    // A text field's stored bytes when they are ASCII; nullopt for others (make the text).
    std::optional<std::string_view> eventAscii(std::size_t row, int field) const;
    std::optional<std::string_view> contactAscii(std::size_t row, int field) const;
};

// What the selection reads of the window.
struct SelectionState {
    bool all = false;      // the previous-dates box (CBAll)
    int userIndex = 0;     // ComboUsers.ItemIndex; 0 or less = every user
    QString userText;      // the selected entry's text
    QStringList databases; // ListBox1's entries
};

// What the selection writes of the window.
class SelectionTarget {
public:
    virtual ~SelectionTarget() = default;
    virtual void clearRows() = 0; // blank every data cell, keep the row count
    virtual void setRows(std::vector<GridRow> rows) = 0; // row count = max(2, rows + 1), then fill
    // The same with the rows' texts made when needed; by default made at once for setRows.
    virtual void setSelectedRows(std::shared_ptr<const SelectedEvents> rows)
    {
        setRows(rows->rows());
    }
    virtual void setCaption(const QString& caption) = 0; // the status line
    virtual void setDefaultCursor() = 0;
};

class EventSelection {
public:
    EventSelection(TwwTable& events, TTable& contacts) : m_events(events), m_contacts(contacts) {}

    // Restricts the events (index, range, filter lines left in force), writes the caption and
    // fills the grid; false when no event is selected.
    bool turnFilterOn(int days, const SelectionState& state, SelectionTarget& target,
                      const QDateTime& now = QDateTime::currentDateTime())
    {
        return turnFilterOn(days, state, EventQuery{}, target, now);
    }
    // The same with what a run without a window asks beyond the window's choices: its period
    // (instead of `days` from today), its filters and its order. The walk over the events
    // table afterwards runs in that order; EventIsOkToShow with the same query tells its events.
    bool turnFilterOn(int days, const SelectionState& state, const EventQuery& query,
                      SelectionTarget& target, const QDateTime& now = QDateTime::currentDateTime());

    // Whether the current event's contact (lookup field DB) is in one of the databases.
    bool EventIsOkToShow(const QStringList& databases) const;
    // The same, and the current event passes the query's filters.
    bool EventIsOkToShow(const QStringList& databases, const EventQuery& query) const;

    // Whether DATABASE.DB holds a database of that name (its record becomes current).
    static bool IsCurrentDatabase(TTable& databases, const QString& name);

private:
    // Drops the found rows that do not pass the query's filters.
    static void keepPassing(SelectedEvents& found, const EventQuery& query);

    TwwTable& m_events;
    TTable& m_contacts;
};
