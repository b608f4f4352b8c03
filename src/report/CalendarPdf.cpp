/*
 * Prints the calendar to a PDF file by joining a PdfFileSurface, a ReportPrinter and a
 * CalendarLayout, running the report and returning the page number it ends on.
 */
#include "report/CalendarPdf.h"

#include "report/CalendarLayout.h"
#include "report/PdfFileSurface.h"
#include "report/ReportPrinter.h"

int printCalendarToPdf(const QString& file, CalendarEvents& events,
                       std::function<CalendarHeading()> heading, const CalendarPdfOptions& options)
{
    PdfFileSurface surface(file, options.dotsPerInch, options.paper);
    ReportPrinter report(surface);
    CalendarLayout layout(events, std::move(heading));
    // Without a clock in the options the layout keeps its own, the system time.
    if (options.now)
        layout.setClock(options.now);
    layout.bind(report);
    report.OnBeforePrint = [&] {
        if (options.beforePrint)
            options.beforePrint();
        events.First();
    };
    report.RunReport();
    return report.PageNumber();
}

int printCalendarToPdf(const QString& file, CalendarEvents& events, const CalendarHeading& heading,
                       const CalendarPdfOptions& options)
{
    // The heading is copied into the function, so each page is headed the same.
    return printCalendarToPdf(
        file, events, [heading] { return heading; }, options);
}
