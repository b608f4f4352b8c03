#pragma once

// The printed day calendar: a heading, a ruled table of three columns (Time, What, Who) with
// one block of lines per event, and a footer with page number, date and time.

#include "report/CalendarEvents.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class ReportPrinter;

// One line of an event's block in the calendar's three columns. A line without a Time text
// starts in the Who column; one without a What text passes over that column.
struct CalendarBlockLine {
    std::optional<QString> time;
    std::optional<QString> what;
    QString who;

    bool operator==(const CalendarBlockLine&) const = default;
};

// The lines of the current event's block, as the calendar prints them: six, or seven when the
// event has a place (Where). The schedule window's details view shows the same lines.
std::vector<CalendarBlockLine> calendarBlockLines(const CalendarEvents& events);

class CalendarLayout {
public:
    CalendarLayout(CalendarEvents& events, std::function<CalendarHeading()> heading);

    // Binds the three page handlers to the report's events.
    void bind(ReportPrinter& report);

    // The sheet the layout needs, upright, in inches: its columns reach 8.0 in across and its
    // footer ends 10.5 in down.
    static QSizeF paperNeeded() { return {8.0, 10.5}; }

    void ReportPrinter1PrintHeader(ReportPrinter& report);
    // Prints the events that fit on this page; true when another page is needed.
    bool ReportPrinter1PrintPage(ReportPrinter& report, int& pageNum);
    void ReportPrinter1PrintFooter(ReportPrinter& report);

    // Tests fix the footer's date and time.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // The event blocks printed so far.
    int eventsPrinted() const { return m_eventsPrinted; }

private:
    void printEventBlock(ReportPrinter& report);

    CalendarEvents& m_events;
    std::function<CalendarHeading()> m_heading;
    std::function<QDateTime()> m_now;
    int m_eventsPrinted = 0;
};

// The end time of an event: start plus minutes, counted in 16 bits and held to 23:59 within
// the day; the start's milliseconds are dropped, its second kept. An invalid start is midnight.
QTime AddMinutesCapped(int minutes, const QTime& start);

// "0 min", " 45 min", "1 hr", "1 hr 30 min", "2 hrs", "2 hrs 30 min"; "" for negative counts.
QString DurationText(int minutes);
