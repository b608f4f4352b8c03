#pragma once

// The rule that picks the events shown in the grid and printed: not completed, within the
// period, of the chosen user, whose contact lies in one of the chosen databases.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class TTable;
class TwwTable;

using GridRow =
    std::array<QString, 7>; // Database/Who, Date, Time, Type, Company, Last Name, Summary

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
    virtual void setCaption(const QString& caption) = 0; // the status line
    virtual void setDefaultCursor() = 0;
};

class EventSelection {
public:
    EventSelection(TwwTable& events, TTable& contacts) : m_events(events), m_contacts(contacts) {}

    // Restricts the events (index, range, filter lines left in force), writes the caption and
    // fills the grid; false when no event is selected.
    bool turnFilterOn(int days, const SelectionState& state, SelectionTarget& target,
                      const QDateTime& now = QDateTime::currentDateTime());

    // Whether the current event's contact (lookup field DB) is in one of the databases.
    bool EventIsOkToShow(const QStringList& databases) const;

    // Whether DATABASE.DB holds a database of that name (its record becomes current).
    static bool IsCurrentDatabase(TTable& databases, const QString& name);

private:
    TwwTable& m_events;
    TTable& m_contacts;
};
