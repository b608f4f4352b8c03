/*
 * Lays out the calendar report: a heading, a three-column table of events and a footer. bind hooks
 * these parts to a ReportPrinter, which calls them back as it prints. The event cursor carries the
 * state between pages: ReportPrinter1PrintPage prints blocks until room or records run out and
 * leaves the next event current, so the following page goes on from there. calendarBlockLines
 * builds a block's text from the current record without drawing, and printEventBlock puts it into
 * the columns.
 */
#include "report/CalendarLayout.h"

#include "platform/DateFormats.h"
#include "report/ReportPrinter.h"

#include <cstdint>

namespace {

const QString Tab = QStringLiteral("\t");
const QString Tabs3 = QStringLiteral("\t\t\t");

// A block never starts unless this many lines are left, the current one included.
constexpr int BlockLines = 7;

} // namespace

CalendarLayout::CalendarLayout(CalendarEvents& events, std::function<CalendarHeading()> heading)
    : m_events(events), m_heading(std::move(heading)),
      m_now([] { return QDateTime::currentDateTime(); })
{
}

void CalendarLayout::bind(ReportPrinter& report)
{
    // The callbacks hold this, so the layout must stay alive and in place until the report has
    // run.
    report.OnPrintHeader = [this](ReportPrinter& r) { ReportPrinter1PrintHeader(r); };
    report.OnPrintPage = [this](ReportPrinter& r, int& pageNum) {
        return ReportPrinter1PrintPage(r, pageNum);
    };
    report.OnPrintFooter = [this](ReportPrinter& r) { ReportPrinter1PrintFooter(r); };
}

void CalendarLayout::ReportPrinter1PrintHeader(ReportPrinter& report)
{
    // The heading is asked for anew for each header; without a function the lines are built from
    // an empty CalendarHeading.
    const CalendarHeading heading = m_heading ? m_heading() : CalendarHeading{};
    report.setRegionTop(0.5);
    report.ChooseFont(QStringLiteral("Arial"), 16);
    report.GotoFirstLine();
    report.PutCentred(QStringLiteral("Calendar for ") + heading.caption, report.PaperWidth() * 0.5);
    report.PutLine(QStringLiteral(" "));
    report.ChooseFont(QStringLiteral("Arial"), 10);
    QString line = QString::number(heading.databaseCount) +
                   QStringLiteral(" Databases printed. For ") + heading.userEntry;
    if (!heading.query.isEmpty())
        line += QStringLiteral(". ") + heading.query;
    report.PutCentred(line, report.PaperWidth() * 0.5);
}

bool CalendarLayout::ReportPrinter1PrintPage(ReportPrinter& report, int&)
{
    report.setRegionTop(1.0);
    report.setRegionBottom(10.0);
    report.ChooseFont(QStringLiteral("Times New Roman"), 10);
    report.GotoFirstLine();
    report.ChoosePen(Qt::black, Qt::SolidLine, 1, PenMode::Copy);
    report.DropTabStops();

    // The same column figures are used again for the event rows below, so the titles stand over
    // their columns; change both sets together.
    report.AddTabStop(0.5, Justify::Centre, 1.25, 0, AllSides, 0);
    report.AddTabStop(TabDefault, Justify::Centre, 1.0, 0, AllSides, 0);
    report.AddTabStop(TabDefault, Justify::Centre, 5.25, 0, AllSides, 0);
    report.ChooseBold(true);
    report.NextTabStop(-2, TabDefault, -2, -2, TabDefault);
    report.PutText(QStringLiteral("Time"));
    report.NextTabStop(TabDefault, TabDefault, -2, -2, TabDefault);
    report.PutText(QStringLiteral("What"));
    report.NextTabStop(TabDefault, -2, -2, -2, TabDefault);
    report.PutLine(QStringLiteral("Who"));
    report.ChooseBold(false);

    report.DropTabStops();
    report.AddTabStop(0.5, Justify::Left, 1.25, 2, SideLeft | SideRight, 0);
    report.AddTabStop(TabDefault, Justify::Left, 1.0, 2, SideLeft | SideRight, 0);
    report.AddTabStop(TabDefault, Justify::Left, 5.25, 2, SideLeft | SideRight, 0);

    // The end test comes first so that a selection emptied before printing reads no record.
    while (!m_events.Eof() && report.LinesRemaining() >= BlockLines) {
        // The room test in the loop asks for seven lines even for a shorter block: an event
        // without Where takes six, yet with six left it waits for the next page. That keeps a
        // block in one piece.
        if (m_events.EventIsOkToShow())
            printEventBlock(report);
        m_events.Next();
        if (m_events.Eof())
            break;
    }
    // A full page leaves the record current for the next page; the rejected records from
    // there take no lines, so they are passed here: a page is started only for an event.
    while (!m_events.Eof() && !m_events.EventIsOkToShow())
        m_events.Next();
    // True asks for another page, and the event to print first on it is already current.
    return !m_events.Eof();
}

void CalendarLayout::printEventBlock(ReportPrinter& report)
{
    ++m_eventsPrinted;
    for (const CalendarBlockLine& line : calendarBlockLines(m_events)) {
        if (!line.time) {
            // Three tabs lead to the third column, the same place that one tab and two NextTabStop
            // calls reach below.
            report.PutLine(Tabs3 + line.who);
            continue;
        }
        report.PutText(Tab + *line.time);
        report.NextTabStop();
        if (line.what)
            report.PutText(*line.what);
        report.NextTabStop();
        report.PutLine(line.who);
    }

    for (int i = 0; i < 3; ++i)
        report.NextTabStop(0, 0, 1, 0, TabDefault);
    report.RestartTabStops();
}

// A block has seven lines when Where is set and six when it is null, in which case the phones move
// up beside the duration. BlockLines must cover the longest block, or a block could start with too
// little room left on the page.
std::vector<CalendarBlockLine> calendarBlockLines(const CalendarEvents& e)
{
    using namespace EventField;
    const int duration = e.integer(Duration);
    std::vector<CalendarBlockLine> lines;
    lines.reserve(BlockLines);

    lines.push_back(
        {QStringLiteral("Date: ") + DateFormats::formatShortDate(e.date(EventDate)), e.text(Type),
         QStringLiteral("Name: ") + e.text(FirstName) + QStringLiteral(" ") + e.text(LastName)});
    lines.push_back(
        {e.text(EventTime), std::nullopt, QStringLiteral("Company: ") + e.text(Company)});
    lines.push_back(
        {DateFormats::formatLongTime(AddMinutesCapped(duration, e.time(EventTime))), std::nullopt,
         QStringLiteral("Addr: ") + e.text(Addr1) + QStringLiteral("  ") + e.text(City) +
             QStringLiteral(" ") + e.text(State) + QStringLiteral(" ") + e.text(Zip)});

    const QString phones = QStringLiteral("Phone1: ") + e.text(Phone) + QStringLiteral("  ") +
                           QStringLiteral("Phone2: ") + e.text(Phone2) + QStringLiteral("  ") +
                           QStringLiteral("Fax1: ") + e.text(Fax);
    if (!e.isNull(Where)) {
        lines.push_back(
            {DurationText(duration), std::nullopt, QStringLiteral("Where: ") + e.text(Where)});
        lines.push_back({std::nullopt, std::nullopt, phones});
    } else {
        lines.push_back({DurationText(duration), std::nullopt, phones});
    }

    const QString who = e.text(Who);
    lines.push_back({std::nullopt, std::nullopt,
                     QStringLiteral("Database/Who: ") + e.text(DB) + QStringLiteral("/") +
                         (who.isEmpty() ? QStringLiteral("All") : who)});
    lines.push_back({std::nullopt, std::nullopt, QStringLiteral("Summary: ") + e.text(Summary)});
    return lines;
}

void CalendarLayout::ReportPrinter1PrintFooter(ReportPrinter& report)
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = m_now();
    report.ChooseFont(QStringLiteral("Arial"), 8);
    // The region is stretched to 10.5 for the footer line and set back to 10.0 after it, the
    // bottom that the event rows use.
    report.setRegionBottom(10.5);
    report.PutFooterLine(QStringLiteral("Page ") + QString::number(report.PageNumber()) +
                             QStringLiteral("   ") + DateFormats::formatShortDate(now.date()) +
                             QStringLiteral(" at ") + DateFormats::formatLongTime(now.time()),
                         Justify::Centre);
    report.setRegionBottom(10.0);
}

QTime AddMinutesCapped(int minutes, const QTime& start)
{
    const QTime from = start.isValid() ? start : QTime(0, 0);
    // The sum is cut to 16 bits. 22:30 plus 120 gives 1470, hour 24, so the result is 23:59; 00:10
    // with -30 wraps to 65516 and ends at 23:59 too. The seconds of the start are kept.
    const auto count = static_cast<std::uint16_t>(unsigned(from.hour() * 60 + from.minute()) +
                                                  static_cast<unsigned>(minutes));
    int hour = count / 60;
    int minute = count % 60;
    if (hour >= 24) {
        hour = 23;
        minute = 59;
    }
    return QTime(hour, minute, from.second());
}

QString DurationText(int minutes)
{
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    // Zero needs its own text because both parts below are left out at zero. 125 gives 2 hours and
    // 5 left over, so "2 hrs 5 min"; 120 gives "2 hrs" alone.
    if (hours == 0 && rest == 0)
        return QStringLiteral("0 min");
    QString text;
    if (hours > 1)
        text = QString::asprintf("%d hrs", hours);
    else if (hours == 1)
        text = QString::asprintf("%d hr", hours);
    if (rest > 0)
        text += QStringLiteral(" ") + QString::asprintf("%d min", rest);
    return text;
}
