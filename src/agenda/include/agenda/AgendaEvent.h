#pragma once

// The agenda as data: the events of a selection with every field the printout shows, taken
// by the print loop's own walk, so that the data formats can never disagree with the page.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <optional>
#include <vector>

class CalendarEvents;

struct AgendaEvent {
    std::optional<QString> database, who;
    std::optional<QDate> date;
    std::optional<QTime> start;
    std::optional<QTime> end;    // start + duration as the printout caps it; none without a start
    std::optional<int> duration; // minutes
    std::optional<QString> type, company, firstName, lastName, address, city, state, zip;
    std::optional<QString> phone1, phone2, fax, where, summary;
    std::optional<QString> memo; // not printed; the iCalendar description carries it
    // The host gives its events no key of their own: the contact, date, time and user,
    // numbered when that repeats within the selection.
    QString key;
};

// What the selection was: the period, the user and the databases.
struct AgendaScope {
    std::optional<QDate> from; // none with the previous dates included
    QDate through;
    std::optional<QString> user; // none: all users
    QStringList databases;
    QString installation; // names the installation in the iCalendar UIDs
};

// Walks the events as the calendar's page loop does (from the first, keeping those that are
// ok to show). `memo` reads the current event's memo when the table has one.
std::vector<AgendaEvent> collectAgenda(CalendarEvents& events,
                                       const std::function<std::optional<QString>()>& memo = {});
