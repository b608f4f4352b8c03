// Printing 10^4 events to PDF through the report printer and the calendar layout, beside a bare
// QPdfWriter loop that draws the same texts and rules (recorded once beforehand) with nothing
// in between.

#include "platform/DateFormats.h"
#include "report/CalendarLayout.h"
#include "report/CalendarPdf.h"
#include "report/ReportPrinter.h"
#include "support/EventList.h"
#include "support/PrintingFixtures.h"
#include "support/RecordingSurface.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// Both benchmarks use this one heading, so the printed and the recorded pages start from the same
// input.
const CalendarHeading Heading{"Displaying events from 3/4/25 thru 3/10/25", 12, "All users"};

// Each value comes from the index i or is a constant, with no random numbers, so two calls with
// the same count give the same list and both benchmarks draw the same job.
std::vector<CalendarEvent> makeEvents(int count)
{
    std::vector<CalendarEvent> events;
    events.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        CalendarEvent e = sampleCalendarEvent();
        // Five hundred events share a day: 10,000 events fill 20 consecutive days.
        e.eventDate = QDate(2025, 3, 4).addDays(i / 500);
        e.type = i % 3 ? "CALL" : "MEETING";
        e.lastName = QString("Lee%1").arg(i);
        // Times step by one minute from 8:00 and start again after 600 events, so the latest is
        // 17:59 and none passes midnight. The cycle does not line up with the 500 events of a day:
        // event 500, the first of the second day, is at 16:20.
        e.eventTime = QTime(8, 0).addSecs(60 * (i % 600));
        e.duration = (i * 7) % 240;
        e.company = "Acme Corporation";
        e.who = i % 2 ? "JS" : "";
        if (i % 2)
            e.where = "Room 4";
        e.summary = QString("Follow up on order %1").arg(i);
        e.okToShow = i % 10 != 0;
        events.push_back(e);
    }
    return events;
}

// The resolution must equal the factor 1200 that BM_BareQPdfWriter applies to recorded inches, and
// the zero margins put the origin at the corner of the page. Call it before a painter begins on
// the writer, so that the first page has this layout too.
void setUpWriter(QPdfWriter& writer)
{
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Inch));
}

void BM_CalendarToPdf(benchmark::State& state)
{
    EventList events(makeEvents(int(state.range(0))));
    QTemporaryDir dir;
    int pages = 0;
    for (auto _ : state) {
        pages = printCalendarToPdf(dir.filePath("calendar.pdf"), events, Heading);
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = pages;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareQPdfWriter(benchmark::State& state)
{
    // The same job recorded once: the texts and rules that the loop draws.
    EventList events(makeEvents(int(state.range(0))));
    RecordingSurface recording;
    {
        ReportPrinter report(recording);
        CalendarLayout layout(events, [] { return Heading; });
        layout.bind(report);
        report.OnBeforePrint = [&] { events.First(); };
        report.RunReport();
    }
    struct Text {
        int page;
        QString text;
        QFont font;
        QPointF at;
    };
    std::vector<Text> texts;
    // Positions go from inches to device units, so x = 0.5 becomes 600, while font sizes stay in
    // points. The fonts are built here to keep that work out of the timed loop.
    for (const RecordedText& t : recording.texts()) {
        QFont font(t.face);
        font.setPointSizeF(t.points);
        font.setBold(t.bold);
        texts.push_back({t.page, t.text, font, QPointF(t.x * 1200, t.baseline * 1200)});
    }
    struct Rule {
        int page;
        QLineF line;
        double width;
    };
    std::vector<Rule> rules;
    for (const RecordedRule& r : recording.rules()) {
        // Only widths given in inches are scaled (0.01 becomes 12); a width in another unit is
        // taken as it is.
        const double w =
            r.pen.width.unit == RuleWidth::Inches ? r.pen.width.value * 1200 : r.pen.width.value;
        rules.push_back({r.page, QLineF(r.from * 1200, r.to * 1200), w});
    }

    QTemporaryDir dir;
    for (auto _ : state) {
        QPdfWriter writer(dir.filePath("bare.pdf"));
        setUpWriter(writer);
        QPainter painter(&writer);
        // Both cursors only move forward, so texts and rules must be in ascending page order. An
        // entry for an earlier page would hold its cursor there for the rest of the document.
        std::size_t t = 0, r = 0;
        for (int page = 1; page <= recording.pageCount(); ++page) {
            // Beginning the painter has already opened page 1.
            if (page > 1)
                writer.newPage();
            QFont current;
            for (; r < rules.size() && rules[r].page == page; ++r) {
                painter.setPen(QPen(Qt::black, rules[r].width, Qt::SolidLine, Qt::SquareCap));
                painter.drawLine(rules[r].line);
            }
            painter.setPen(Qt::black);
            for (; t < texts.size() && texts[t].page == page; ++t) {
                if (!(texts[t].font == current)) {
                    painter.setFont(texts[t].font);
                    current = texts[t].font;
                }
                painter.drawText(texts[t].at, texts[t].text);
            }
        }
        painter.end();
    }
    state.counters["pages"] = recording.pageCount();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CalendarToPdf)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQPdfWriter)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when the application object is made, so this must come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
