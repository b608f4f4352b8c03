#include "headless/PdfExport.h"

#include "headless/CommandLine.h"
#include "headless/Output.h"
#include "headless/ScheduleCalendar.h"
#include "platform/ProgramError.h"
#include "report/CalendarPdf.h"
#include "report/PdfFileSurface.h"
#include "report/PrintJob.h"
#include "report/TableEvents.h"

#include <QTemporaryFile>

int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, std::optional<QPageSize::PageSizeId> paper)
{
    HeadlessSchedule schedule(programDir, options);
    // The print selects again, with what it reads.
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    int shown = 0;
    TableEvents events(schedule.events, [&, shows = okToShow(schedule)] {
        const bool ok = shows();
        shown += ok ? 1 : 0;
        return ok;
    });
    CalendarPdfOptions pdf;
    pdf.paper = pdfPaper(paper);
    pdf.beforePrint = [&] {
        schedule.turnFilterOn(HeadlessSchedule::Reads::ForWalk);
        shown = 0;
    };
    const auto print = [&](const QString& file) {
        printCalendarToPdf(
            file, events, [&] { return calendarHeading(schedule); }, pdf);
    };
    if (pdfFile == QLatin1String("-")) {
        QTemporaryFile file;
        if (!file.open())
            throw ProgramError("cannot create a temporary file for the PDF");
        print(file.fileName());
        file.seek(0);
        writeStdout(file.readAll());
    } else {
        print(pdfFile);
    }
    if (shown == 0) {
        tellOperator(PrintJob::NothingToPrint);
        return CommandLine::NothingSelected;
    }
    return CommandLine::Done;
}
