#pragma once

// Prints the calendar to a PDF file without a window or a printer: US Letter, portrait, full
// page at 1200 dots per inch, with the same layout as the printer.

#include "report/CalendarEvents.h"

#include <QDateTime>
#include <QPageSize>
#include <QString>

#include <functional>

struct CalendarPdfOptions {
    int dotsPerInch = 1200;
    QPageSize::PageSizeId paper = QPageSize::Letter;
    // Runs before the first page (a new selection, for instance); the events are then moved to
    // their first record.
    std::function<void()> beforePrint;
    // The footer's date and time; the current ones when empty.
    std::function<QDateTime()> now;
};

// Returns the number of pages; throws ReportError when the file cannot be written, and the
// events' own errors.
int printCalendarToPdf(const QString& file, CalendarEvents& events,
                       std::function<CalendarHeading()> heading,
                       const CalendarPdfOptions& options = {});
int printCalendarToPdf(const QString& file, CalendarEvents& events, const CalendarHeading& heading,
                       const CalendarPdfOptions& options = {});
