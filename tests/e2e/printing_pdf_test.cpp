// The calendar printed to PDF at 1200 dots per inch, read back with pdftotext -bbox (positions
// in points, 72 to the inch) and rasterised with pdftoppm to look at the rules.

#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "printdevice/PrinterSurface.h"
#include "report/CalendarLayout.h"
#include "report/CalendarPdf.h"
#include "report/PdfFileSurface.h"
#include "report/ReportPrinter.h"
#include "support/EventList.h"
#include "support/PdfFilePrinters.h"
#include "support/PrintingFixtures.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Prints the same ten events to PDF in two ways, with the PDF writer and with a QPrinter that
// writes a file, and holds both to the same measured positions. For each test the fixture prints
// once and reads the words back with their page and box; the tests find words by their text and
// compare inches times 72 with the points read. The rules are no text, so they are checked on a
// picture of page 1. Heading, clock and date formats are fixed, which makes the printed words
// predictable. The tests after the fixture cover a file that cannot be written and the print at
// start-up.
constexpr double Tolerance = 0.01 * 72; // a hundredth of an inch

// Positions count from the top left corner of the page, so yMax is the lower edge of the word's
// box.
struct Word {
    int page;
    QString text;
    double xMin, yMin, xMax, yMax; // points
};

std::vector<Word> readWords(const QString& pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Word> words;
    // The page tags and words are matched in document order. Each page tag raises this counter,
    // and the words after it belong to that page; the first page is 1.
    int page = 0;
    // Group 0 tells the two kinds of match apart; the groups for the box and text are filled only
    // for a word. The text part can stop at the next "<" because the tool escapes that character
    // inside a word.
    static const QRegularExpression token(
        QStringLiteral(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" )re"
                       R"re(yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = token.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == "<page ") {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace("&amp;", "&")
            .replace("&lt;", "<")
            .replace("&gt;", ">")
            .replace("&quot;", "\"");
        words.push_back({page, text, m.captured(1).toDouble(), m.captured(2).toDouble(),
                         m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return words;
}

CalendarEvent event(const QString& type, const QString& summary, bool withWhere)
{
    CalendarEvent e = sampleCalendarEvent();
    e.type = type;
    // Ninety minutes turn the start at 9:30:00 into the end at 11:00:00 that the column test looks
    // for.
    e.duration = 90;
    // Without a second phone and a fax a block is six lines high, and seven with a place. The line
    // numbers in the tests are counted from these heights.
    e.phone2.clear();
    e.fax.clear();
    e.summary = summary;
    if (withWhere)
        e.where = "Room 4";
    return e;
}

std::vector<CalendarEvent> sampleEvents()
{
    std::vector<CalendarEvent> events;
    // Even indexes give a CALL of six lines and odd ones a MEETING of seven: index 0 is the CALL
    // "Item1", index 7 the MEETING "Item8".
    for (int i = 0; i < 10; ++i)
        events.push_back(event(i % 2 ? "MEETING" : "CALL", QString("Item%1").arg(i + 1), i % 2));
    return events;
}

const CalendarHeading Heading{"Displaying events from 3/4/25 thru 3/10/25", 1, "All users"};
const QDateTime Clock(QDate(2025, 3, 4), QTime(8, 0));

enum class Output { PdfWriter, Printer };

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(Output output, std::ostream* os)
{
    *os << (output == Output::PdfWriter ? "PdfWriter" : "Printer");
}

// Prints the sample with one of the two PDF paths; returns the page count.
int printSample(Output output, const QString& file)
{
    EventList events(sampleEvents());
    if (output == Output::PdfWriter) {
        // This path takes the clock as an option and does the rest itself, while the one below
        // puts surface, report and layout together by hand.
        CalendarPdfOptions options;
        options.now = [] { return Clock; };
        return printCalendarToPdf(file, events, Heading, options);
    }
    PrinterSurface surface(PrinterSurface::pdfPrinter(file));
    EXPECT_EQ(surface.printer().resolution(), 1200);
    // The report works on the surface, and the layout on the events. Both are declared earlier and
    // so outlive their users.
    ReportPrinter report(surface);
    CalendarLayout layout(events, [] { return Heading; });
    layout.setClock([] { return Clock; });
    layout.bind(report);
    // Puts the event list back on its first entry before printing begins.
    report.OnBeforePrint = [&] { events.First(); };
    report.RunReport();
    // Read after the run, the number of the last page is the page count.
    return report.PageNumber();
}

class CalendarPdfTest : public testing::TestWithParam<Output> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty() ||
            QStandardPaths::findExecutable("pdftoppm").isEmpty())
            GTEST_SKIP() << "pdftotext / pdftoppm (poppler-utils) are not installed";
        // Fixed formats keep the expected dates and times free of the machine's locale. They are
        // shared by the whole process, so TearDown resets them.
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        ASSERT_TRUE(m_dir.isValid());
        m_pdf = m_dir.filePath("calendar.pdf");
        m_pages = printSample(GetParam(), m_pdf);
        m_words = readWords(m_pdf);
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    // The words of page 1 whose line (same yMax) starts with `first`.
    std::vector<Word> line(const QString& first, int page = 1, int nth = 0) const
    {
        for (const Word& w : m_words) {
            // nth is lowered only when page and text both match, since the tests before it stop
            // the evaluation. It therefore counts matches: 0 takes the first, 1 skips one and
            // takes the second.
            if (w.page != page || w.text != first || nth-- > 0)
                continue;
            std::vector<Word> out;
            // Gathers the starting word and what stands to its right on the same lower edge, in
            // the order read, so front() and back() mark the two ends of the line.
            for (const Word& v : m_words)
                if (v.page == page && std::abs(v.yMax - w.yMax) < 0.01 && v.xMin >= w.xMin)
                    out.push_back(v);
            return out;
        }
        return {};
    }
    // The pointer leads into m_words, which does not change after SetUp, and is null when there
    // are too few matches. The tests assert on it before using it.
    const Word* word(const QString& text, int page = 1, int nth = 0) const
    {
        for (const Word& w : m_words)
            if (w.page == page && w.text == text && nth-- == 0)
                return &w;
        return nullptr;
    }

    QTemporaryDir m_dir;
    QString m_pdf;
    int m_pages = 0;
    std::vector<Word> m_words;
};

TEST_P(CalendarPdfTest, HeadingAndColumnHeadsAreCentred)
{
    EXPECT_EQ(m_pages, 2); // 8 of the 10 blocks fit on page 1
    for (const QString first : {"Calendar", "1"}) {
        const auto words = line(first);
        ASSERT_FALSE(words.empty()) << first.toStdString();
        // Half of the 8.5 inch sheet is 4.25. The left edge of the first word and the right edge
        // of the last give the middle of the whole line.
        EXPECT_NEAR((words.front().xMin + words.back().xMax) / 2, 4.25 * 72, Tolerance)
            << first.toStdString();
    }
    EXPECT_EQ(line("Calendar").size(), 8u); // "Calendar for Displaying events from ... thru ..."
    // The centres follow from the column edges: 0.5 to 1.75 gives 1.125, 1.75 to 2.75 gives 2.25,
    // and 2.75 to 8.0 gives 5.375.
    for (auto [head, centre] : {std::pair{"Time", 1.125}, {"What", 2.25}, {"Who", 5.375}}) {
        const Word* w = word(head);
        ASSERT_NE(w, nullptr) << head;
        EXPECT_NEAR((w->xMin + w->xMax) / 2, centre * 72, Tolerance) << head;
        EXPECT_NEAR(w->yMax, (1.0 + 1.0 / 6) * 72, 0.02 * 72)
            << head; // stands on the band's bottom
    }
}

TEST_P(CalendarPdfTest, EventTextStartsInsideEachColumn)
{
    struct Case {
        QString text;
        // Which match on the page to take, from 0. The cell "1" needs nth 1 because the heading
        // already has a word "1" above it.
        int nth;
        double left; // inches
        double band; // table line whose band it stands in
    };
    const Case cases[] = {
        {.text = "Date:", .nth = 0, .left = 0.52, .band = 2},
        {.text = "CALL", .nth = 0, .left = 1.77, .band = 2},
        {.text = "Name:", .nth = 0, .left = 2.77, .band = 2},
        {.text = "9:30:00", .nth = 0, .left = 0.52, .band = 3},
        {.text = "Company:", .nth = 0, .left = 2.77, .band = 3},
        {.text = "11:00:00", .nth = 0, .left = 0.52, .band = 4},
        {.text = "Addr:", .nth = 0, .left = 2.77, .band = 4},
        {.text = "1", .nth = 1, .left = 0.52, .band = 5},
        {.text = "Phone1:", .nth = 0, .left = 2.77, .band = 5},
        {.text = "Database/Who:", .nth = 0, .left = 2.77, .band = 6},
        {.text = "Summary:", .nth = 0, .left = 2.77, .band = 7},
        {.text = "MEETING", .nth = 0, .left = 1.77, .band = 8},
        {.text = "Where:", .nth = 0, .left = 2.77, .band = 11},
        {.text = "Phone1:", .nth = 1, .left = 2.77, .band = 12},
    };
    for (const Case& c : cases) {
        const Word* w = word(c.text, 1, c.nth);
        ASSERT_NE(w, nullptr) << c.text.toStdString();
        EXPECT_NEAR(w->xMin, c.left * 72, Tolerance) << c.text.toStdString();
        EXPECT_NEAR(w->yMax, (1.0 + c.band / 6) * 72, 0.02 * 72) << c.text.toStdString();
    }
    // The footer centred across the sheet on the band that ends at 10.5 in.
    const auto footer = line("Page");
    ASSERT_EQ(footer.size(), 6u); // "Page 1   3/4/25 at 8:00:00 AM"
    EXPECT_EQ(footer[1].text, "1");
    EXPECT_NEAR((footer.front().xMin + footer.back().xMax) / 2, 4.25 * 72, Tolerance);
    EXPECT_NEAR(footer.front().yMax, 10.5 * 72, 0.02 * 72);
    // The head row and these 52 lines end at 1 + 53/6 = 9.83 in. Six more would reach 10.83 in,
    // past the footer's lower edge at 10.5, so the ninth block moves to page 2.
    EXPECT_NE(word("Item9", 2), nullptr); // 6+7+6+7+6+7+6+7 lines fill page 1
    EXPECT_EQ(word("Item9", 1), nullptr);
    EXPECT_NE(word("Item8", 1), nullptr);
}

TEST_P(CalendarPdfTest, RulesLieOnTheBandEdges)
{
    // 300 dpi, grey: a 0.02 in rule covers six pixels centred on its edge.
    const QString prefix = m_dir.filePath("page");
    QProcess::execute("pdftoppm", {"-r", "300", "-gray", "-f", "1", "-l", "1", m_pdf, prefix});
    // pdftoppm adds the page number to the prefix, and -gray makes it write a .pgm file.
    QImage page(prefix + "-1.pgm");
    ASSERT_FALSE(page.isNull());
    ASSERT_EQ(page.width(), 2550);
    // Takes inches and looks at one pixel: 1.0 in is row or column 300. Values below 128 count as
    // dark.
    auto dark = [&](double xInch, double yInch) {
        return qGray(page.pixel(int(xInch * 300), int(yInch * 300))) < 128;
    };
    // Head row frame: top at 1.0, bottom at 1 1/6, left at 0.5, right at 8.0.
    for (double x : {1.0, 2.0, 4.0, 7.9}) {
        EXPECT_TRUE(dark(x, 1.0)) << x;
        EXPECT_TRUE(dark(x, 1.0 + 1.0 / 6)) << x;
        // The rule around row 300 reaches three pixels to each side. The point 0.02 in above its
        // centre is six pixels away and must be paper, so a rule that is too thick or shifted
        // fails.
        EXPECT_FALSE(dark(x, 1.0 - 0.02)) << x;
        EXPECT_FALSE(dark(x, 1.0 + 0.03)) << x;
    }
    for (double x : {0.5, 8.0}) {
        EXPECT_TRUE(dark(x, 1.08)) << x;
        EXPECT_FALSE(dark(x - 0.02, 1.08)) << x;
        EXPECT_FALSE(dark(x + 0.02, 1.08)) << x;
    }
    // The outer frame is thicker than the pen's dividers.
    auto darkRun = [&](int row, int from, int to) {
        int n = 0;
        // The limit of 200 is looser than the one above, so a pixel that a line covers only in
        // part is counted too.
        for (int x = from; x <= to; ++x)
            n += qGray(page.pixel(x, row)) < 200;
        return n;
    };
    // Row 324 runs through the head row, between its rules at rows 300 and 350, so only upright
    // lines are met in the ranges below.
    const int headRow = int(1.08 * 300);
    // The range surrounds column 150. A width of 0.02 in is six pixels, and one may be lost to a
    // soft edge.
    EXPECT_GE(darkRun(headRow, 140, 160), 5); // 0.5 in, 0.02 in wide
    // The range surrounds column 525. One pixel at 1200 dots per inch is a quarter of a pixel here
    // but may touch two; the next check makes sure the divider is there at all.
    EXPECT_LE(darkRun(headRow, 515, 535), 2); // 1.75 in, one device pixel
    EXPECT_GE(darkRun(headRow, 515, 535), 1);
    // The closing rule of the first block along the top of table line 8 (2 1/6 in).
    const int ruleRow = int(std::lround((1.0 + 7.0 / 6) * 300));
    int ruled = 0;
    // From 150 to 2390 in steps of ten makes 225 samples, and all must be inked, so a gap at any
    // of them shows. The rule's edge falls between rows 649 and 650, so ink in either counts, even
    // if faint.
    for (int x = 150; x < 2400; x += 10)
        ruled += qGray(page.pixel(x, ruleRow)) < 250 || qGray(page.pixel(x, ruleRow - 1)) < 250;
    EXPECT_EQ(ruled, 225);

    if (GetParam() == Output::PdfWriter) {
        const QString artifacts = QStringLiteral(VANTREL_ARTIFACTS_DIR);
        QDir().mkpath(artifacts);
        // An old picture is removed first; otherwise it would satisfy the check below even if
        // nothing new was made.
        QFile::remove(artifacts + "/printing_calendar_page1.png");
        QProcess::execute("pdftoppm", {"-r", "100", "-png", "-singlefile", "-f", "1", "-l", "1",
                                       m_pdf, artifacts + "/printing_calendar_page1"});
        EXPECT_TRUE(QFile::exists(artifacts + "/printing_calendar_page1.png"));
    }
}

// Runs each TEST_P once for each output. The name generator goes through PrintTo above, so the
// cases end in "PdfWriter" and "Printer".
INSTANTIATE_TEST_SUITE_P(Outputs, CalendarPdfTest,
                         testing::Values(Output::PdfWriter, Output::Printer),
                         testing::PrintToStringParamName());

TEST(CalendarPdfFile, AnUnwritableFileIsAnError)
{
    EventList events;
    try {
        printCalendarToPdf("/nonexistent-dir/calendar.pdf", events, Heading);
        FAIL() << "no error";
    } catch (const ReportError& e) {
        // The message has to name the file, so that a user can see which path failed.
        EXPECT_TRUE(QString(e.what()).contains("/nonexistent-dir/calendar.pdf")) << e.what();
    }
}

TEST(CalendarPdfFile, TheStartupPrintGoesToAPdfFileWithoutAPrinter)
{
    const TempHome home;
    TestPrintWindow window;
    window.autoPrint = "TRUE";
    window.events.events() = sampleEvents();
    const QString file = home.filePath("startup.pdf");
    PdfFilePrinters printers(file);
    PrintJob job(window, printers);
    // The recorder must exist before the start-up print, which asks its question during the call.
    MessageRecorder messages;
    job.startupPrint();
    EXPECT_EQ(messages.texts(), QStringList{"Do you want to run Vantrel?"});
    // A day recorded in the settings shows that the print was counted as done.
    EXPECT_FALSE(IniFile(SystemServices::settingsPath())
                     .ReadString(SettingsKeys::System, SettingsKeys::Today, "")
                     .isEmpty());
    const auto words = readWords(file);
    ASSERT_FALSE(words.empty());
    // The same ten events as in the fixture take two pages, so the last word read stands on page
    // 2.
    EXPECT_EQ(words.back().page, 2);
}

} // namespace
