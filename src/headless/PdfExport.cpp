#include "headless/PdfExport.h"

#include "headless/CommandLine.h"
#include "headless/Output.h"
#include "headless/ScheduleCalendar.h"
#include "platform/ProgramError.h"
#include "platform/StopSignals.h"
#include "report/CalendarPdf.h"
#include "report/PdfFileSurface.h"
#include "report/PrintJob.h"
#include "report/TableEvents.h"

#include <QFile>
#include <QTemporaryDir>

int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, std::optional<QPageSize::PageSizeId> paper)
{
    // A request to stop ends the print through its error path: no file is left.
    StopSignals stops;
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
        // Written whole to a file first (the printout is checked to the last byte there), and
        // only then to stdout.
        QTemporaryDir dir;
        if (!dir.isValid())
            throw ProgramError("cannot create a temporary directory for the PDF: " +
                               dir.errorString().toStdString());
        const QString file = dir.filePath(QStringLiteral("calendar.pdf"));
        print(file);
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly))
            throw ProgramError("cannot read the PDF back from " + file.toStdString() + ": " +
                               written.errorString().toStdString());
        writeStdout(written.readAll());
    } else {
        print(pdfFile);
    }
    if (shown == 0) {
        tellOperator(PrintJob::NothingToPrint);
        return CommandLine::NothingSelected;
    }
    return CommandLine::Done;
}
