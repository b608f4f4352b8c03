/*
 * Holds a vector of events and an index into it, behind the CalendarEvents interface. The index
 * runs from 0 to the size, and the size itself means the end.
 */
#pragma once

// Events held in memory, walked like the event table: for printing a prepared list of events
// (tests, benchmarks) with the same layout.

#include "report/CalendarEvents.h"

#include <optional>
#include <vector>

// Optional members can be absent; an invalid eventDate or an empty plain string plays the same
// part for the others.
struct CalendarEvent {
    QDate eventDate;
    QString type;
    QString firstName, lastName;
    std::optional<QTime> eventTime;
    std::optional<int> duration;
    QString company;
    QString addr1, city, state, zip;
    std::optional<QString> where;
    QString phone, phone2, fax;
    QString db;
    QString who;
    QString summary;
    bool okToShow = true; // the database filter's verdict
};

class EventList : public CalendarEvents {
public:
    EventList() = default;
    explicit EventList(std::vector<CalendarEvent> events) : m_events(std::move(events)) {}

    // Changing the list does not move the cursor, so call First() before walking it again.
    std::vector<CalendarEvent>& events() { return m_events; }
    std::size_t position() const { return m_pos; }

    void First() override { m_pos = 0; }
    void Next() override;
    bool Eof() const override { return m_pos >= m_events.size(); }
    // Eof() is tested first because current() throws at the end.
    bool EventIsOkToShow() const override { return !Eof() && current().okToShow; }

    bool isNull(const QString& field) const override;
    QString text(const QString& field) const override;
    QDate date(const QString& field) const override;
    QTime time(const QString& field) const override;
    int integer(const QString& field) const override;

private:
    const CalendarEvent& current() const;

    std::vector<CalendarEvent> m_events;
    std::size_t m_pos = 0;
};
