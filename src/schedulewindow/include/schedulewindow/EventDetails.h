#pragma once

// The details of one event of the schedule window, read only: the lines of its block on the
// printed calendar, made by the calendar's own code, and below them its memo, which the
// calendar leaves out. The view follows the window's rows as the host changes them.

#include "report/CalendarLayout.h"
#include "schedule/EventSelection.h"

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QGridLayout;

// What the view shows of an event.
struct EventDetails {
    std::vector<CalendarBlockLine> lines;
    std::optional<QString> memo; // nullopt when the event has none
};

// The details of row `row` of a selection, read from the table states that the selection
// holds: pdx::Changed when the host has changed a table since (select again).
EventDetails eventDetails(const SelectedEvents& rows, std::size_t row);

// What tells an event from the others when the host rewrites its table: its record, its
// contact's key and the host's stamps of when and by whom it was added. The host's edits of an
// event change none of them but, when other records come or go, the record number.
struct EventIdentity {
    std::uint32_t record = 0;
    QString recno;
    QString added; // DateAdded, TimeAdded and WhoAdded; empty when the table has none of them

    bool sameEvent(const EventIdentity& other) const
    {
        return recno == other.recno && added == other.added;
    }
};

EventIdentity eventIdentity(const SelectedEvents& rows, std::size_t row);

// The row of `rows` that holds the event: the one on the same record when that is still the
// event, else the only row with the event's contact and stamps (events without stamps are
// found on their record only). nullopt when the event is not among the rows.
std::optional<std::size_t> findEvent(const SelectedEvents& rows, const EventIdentity& event);

// The block as plain text, its columns lined up with spaces, then the memo after a blank line.
QString eventDetailsText(const EventDetails& details);

class EventDetailsView : public QDialog {
    Q_OBJECT
public:
    explicit EventDetailsView(QWidget* parent = nullptr);
    ~EventDetailsView() override;

    // Shows row `row` of the window's rows; false, with nothing changed, when the row holds no
    // event. pdx::Changed when the host has changed a table since the rows were selected.
    bool showRow(std::shared_ptr<const SelectedEvents> rows, std::size_t row);
    // The window's rows after a new selection: the event shown again as it is now, or said to be
    // gone (its last texts stay).
    void follow(std::shared_ptr<const SelectedEvents> rows);

    const EventDetails& details() const { return m_details; }
    bool eventGone() const { return m_gone; }

    // The labels of line `line`'s columns (0 Time, 1 What, 2 Who), for tests and pictures.
    QLabel* cell(int line, int column) const;
    QLabel* statusLabel() const { return m_status; }
    QPlainTextEdit* memoBox() const { return m_memo; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* closeButton() const { return m_close; }

private:
    void display();
    void copyAll();
    void setGone(bool gone);

    QLabel* m_status;
    QGridLayout* m_grid;
    std::vector<std::array<QLabel*, 3>> m_cells;
    QPlainTextEdit* m_memo;
    QPushButton* m_copy;
    QPushButton* m_close;

    EventDetails m_details;
    std::optional<EventIdentity> m_event;
    bool m_gone = false;
};
