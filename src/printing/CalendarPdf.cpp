/*
 * Prints the calendar to a US Letter PDF through a QPdfWriter. The writer gets its resolution and
 * page layout before the surface is built on it, the layout is bound to the report, and RunReport
 * then drives both; the page number the report ends on is returned. The objects are created in the
 * order they refer to each other, so the writer outlives the surface and the surface outlives the
 * report.
 */
#include "printing/CalendarPdf.h"

#include "printing/CalendarLayout.h"
#include "printing/PainterSurface.h"
#include "printing/ReportPrinter.h"

#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace {

class PdfFileSurface : public PainterSurface {
public:
    PdfFileSurface(QPdfWriter& writer, QString file)
        : PainterSurface(writer), m_file(std::move(file))
    {
    }
    void beginJob(const QString& title) override
    {
        try {
            PainterSurface::beginJob(title);
        } catch (const ReportError&) {
            // The base class error is replaced, not extended. The absolute path shows which
            // directory was tried when the file name was relative.
            throw ReportError(
                ("Cannot write " + QFileInfo(m_file).absoluteFilePath() + ".").toStdString());
        }
    }

private:
    QString m_file;
};

} // namespace

int printCalendarToPdf(const QString& file, CalendarEvents& events,
                       std::function<CalendarHeading()> heading, const CalendarPdfOptions& options)
{
    QPdfWriter writer(file);
    writer.setResolution(options.dotsPerInch);
    writer.setCreator(QStringLiteral("Vantrel"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Inch));

    PdfFileSurface surface(writer, file);
    ReportPrinter report(surface);
    CalendarLayout layout(events, std::move(heading));
    if (options.now)
        layout.setClock(options.now);
    layout.bind(report);
    report.OnBeforePrint = [&] {
        if (options.beforePrint)
            options.beforePrint();
        // The walk restarts after the caller's hook, which may have changed the selection.
        events.First();
    };
    report.RunReport();
    return report.PageNumber();
}

int printCalendarToPdf(const QString& file, CalendarEvents& events, const CalendarHeading& heading,
                       const CalendarPdfOptions& options)
{
    return printCalendarToPdf(
        file, events, [heading] { return heading; }, options);
}
