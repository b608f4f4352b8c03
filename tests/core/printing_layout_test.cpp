// The printed calendar's positions in inches, checked on the recording surface.

#include "platform/DateFormats.h"
#include "report/CalendarLayout.h"
#include "report/ReportPrinter.h"
#include "support/EventList.h"
#include "support/PrintingFixtures.h"
#include "support/RecordingSurface.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Positions are sums of sixths of an inch, which a double cannot hold exactly, so inches are
// compared within this margin and not for equality.
constexpr double Eps = 1e-9;
// Six lines to the inch. The table runs from 1.0 to 10.0, which makes 54 lines, so tableLine(55)
// is the table's bottom edge and not a line of its own.
constexpr double Line = 1.0 / 6;

// Top of line n of the table, whose region starts at 1.0.
double tableLine(int n)
{
    // Lines count from 1, hence n - 1: tableLine(1) is 1.0 and tableLine(7) is 2.0. The bottom of
    // line n is the same value as tableLine(n + 1).
    return 1.0 + (n - 1) * Line;
}

// Distance from baseline to the bottom of the font, in inches. Texts are recorded by baseline
// while the expectations name the bottom of the line's band, so the tests add this to the baseline
// to compare the two.
double descentInches(const RecordedText& t)
{
    QFont font(t.face);
    font.setPointSizeF(t.points);
    font.setBold(t.bold);
    // Font metrics come out in pixels of the device they are measured on. The one-pixel image
    // exists only to carry a resolution of 1200 dots per inch, and dividing by 1200 turns the
    // descent back into inches. Qt takes whole dots per metre, so 1200 / 0.0254 = 47244.09 is
    // rounded to 47244.
    QImage device(1, 1, QImage::Format_Mono);
    device.setDotsPerMeterX(int(std::lround(1200 / 0.0254)));
    device.setDotsPerMeterY(int(std::lround(1200 / 0.0254)));
    return QFontMetricsF(font, &device).descent() / 1200;
}

CalendarEvent sixLineEvent()
{
    // The sample prints Name, Company, Addr, Phone, Database and Summary lines and no Where line,
    // which makes six. The block arithmetic in the tests below depends on that count.
    return sampleCalendarEvent();
}

CalendarEvent sevenLineEvent()
{
    CalendarEvent e = sixLineEvent();
    e.type = "MEETING";
    e.firstName = "Bo";
    e.lastName = "Ng";
    e.eventTime.reset(); // no time: empty start, end counted from midnight
    e.duration = 90;
    // This is what makes the block seven lines long: a filled place adds a Where line between Addr
    // and the phones. The other changes only give the block texts that differ from the sample's.
    e.where = "Room 4";
    e.who = "JS";
    e.summary = "Budget";
    return e;
}

// Stands for a face, size and weight together; expectTexts turns each value into the three
// attributes it checks.
enum class Font { Heading16, Heading10, Head, Event, Footer };

struct ExpectedText {
    QString text;
    Font font;
    // Decides what x means: the left edge of the text, or the middle of its width. Centred texts
    // are given by their middle so that the tables need no text widths.
    enum { LeftAt, CentredOn } anchor;
    double x;
    // Bottom of the line the text stands on, in inches from the top of the page. The text's
    // baseline lies above it by the font's descent.
    double bandBottom;
};

struct Printed {
    RecordingSurface surface;
    int pages = 0;
};

// Prints the events with a fixed heading and clock.
std::unique_ptr<Printed> print(std::vector<CalendarEvent> events,
                               CalendarHeading heading = {"3/4/25 to 3/10/25", 1, "All users"})
{
    // The result owns the surface, and the report only draws on it. The recording can therefore be
    // read after the list, the layout and the report have gone at the end of this function.
    auto out = std::make_unique<Printed>();
    EventList list(std::move(events));
    ReportPrinter report(out->surface);
    CalendarLayout layout(list, [heading] { return heading; });
    // The footer prints the date and time of the run, so a fixed clock is needed for its text to
    // be predictable: with the fixture's formats this one gives "3/4/25 at 8:00:05 AM".
    layout.setClock([] { return QDateTime(QDate(2025, 3, 4), QTime(8, 0, 5)); });
    layout.bind(report);
    // Puts the list on its first event when the run starts. The handler refers to the local list,
    // which is fine because RunReport finishes before the list is destroyed.
    report.OnBeforePrint = [&] { list.First(); };
    report.RunReport();
    // Read after the run, when the page number is that of the last page and so equals the number
    // of pages.
    out->pages = report.PageNumber();
    return out;
}

class CalendarLayoutTest : public testing::Test {
protected:
    // The expected texts spell out dates and times, so both patterns are fixed here and do not
    // depend on the machine's settings. They are static state shared by the whole process, which
    // is why TearDown clears them again.
    void SetUp() override { DateFormats::setFormats("M/d/yy", "h:mm:ss AP"); }
    void TearDown() override { DateFormats::setFormats(QString(), QString()); }

    // Compares texts in the order they were drawn, so a right text drawn out of turn fails too. A
    // wrong count ends this function at once, since the loop indexes got by want's positions; the
    // calling test goes on with its next check.
    static void expectTexts(const QList<RecordedText>& got, const std::vector<ExpectedText>& want)
    {
        ASSERT_EQ(std::size_t(got.size()), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const RecordedText& t = got[qsizetype(i)];
            const ExpectedText& w = want[i];
            SCOPED_TRACE("text " + std::to_string(i) + " \"" + w.text.toStdString() + "\"");
            EXPECT_EQ(t.text, w.text);
            const auto [face, points, bold] = [&]() -> std::tuple<QString, double, bool> {
                switch (w.font) {
                case Font::Heading16:
                    return {"Arial", 16, false};
                case Font::Heading10:
                    return {"Arial", 10, false};
                case Font::Head:
                    return {"Times New Roman", 10, true};
                case Font::Event:
                    return {"Times New Roman", 10, false};
                case Font::Footer:
                    return {"Arial", 8, false};
                }
                // Reached for no value of Font, as the switch covers all five; it gives the lambda
                // a return on every path.
                return {};
            }();
            EXPECT_EQ(t.face, face);
            EXPECT_DOUBLE_EQ(t.points, points);
            EXPECT_EQ(t.bold, bold);
            EXPECT_EQ(t.colour, QColor(Qt::black));
            if (w.anchor == ExpectedText::LeftAt)
                EXPECT_NEAR(t.x, w.x, Eps);
            else
                EXPECT_NEAR(t.x + t.width / 2, w.x, Eps);
            // The text must sit on the bottom of its band: the baseline plus the descent is the
            // band's lower edge, whatever the font size. A 16 point heading and a 10 point line
            // are checked by the same rule.
            EXPECT_NEAR(t.baseline + descentInches(t), w.bandBottom, Eps);
            // Guards the check above: were the descent measured as zero, a baseline lying right on
            // the band's edge would pass it.
            EXPECT_LT(t.baseline, w.bandBottom);
        }
    }
};

std::vector<ExpectedText>
headingAndHeads(const QString& caption = "3/4/25 to 3/10/25",
                const QString& line2 = "1 Databases printed. For All users")
{
    // In drawing order. The two heading lines are centred on 4.25, the middle of an 8.5 inch
    // sheet. The column heads are centred in their boxes: (0.5 + 1.75) / 2 = 1.125, (1.75 + 2.75)
    // / 2 = 2.25 and (2.75 + 8.0) / 2 = 5.375. The single blank is a text drawn in its own right
    // and counts in the comparison.
    return {
        {"Calendar for " + caption, Font::Heading16, ExpectedText::CentredOn, 4.25, 0.5 + Line},
        {" ", Font::Heading16, ExpectedText::LeftAt, 0.0, 0.5 + Line},
        {line2, Font::Heading10, ExpectedText::CentredOn, 4.25, 0.5 + 2 * Line},
        {"Time", Font::Head, ExpectedText::CentredOn, 1.125, 1.0 + Line},
        {"What", Font::Head, ExpectedText::CentredOn, 2.25, 1.0 + Line},
        {"Who", Font::Head, ExpectedText::CentredOn, 5.375, 1.0 + Line},
    };
}

ExpectedText footer(int page)
{
    // The date and time are those of the clock set in print, so only the page number varies.
    return {QString("Page %1   3/4/25 at 8:00:05 AM").arg(page), Font::Footer,
            ExpectedText::CentredOn, 4.25, 10.5};
}

struct ExpectedRule {
    QPointF from, to;
    // The unit is part of the width. A rule of one device pixel and one of 0.02 inches are
    // different expectations, not two roundings of one.
    RuleWidth width;
};

constexpr RuleWidth Pixel{1, RuleWidth::DevicePixels};
constexpr RuleWidth Frame{0.02, RuleWidth::Inches};

// The head row: three boxes on line 1, outer frame 0.02 in, the two dividers with the pen.
std::vector<ExpectedRule> headRowRules()
{
    // Three boxes with four sides each give twelve rules. Neighbouring boxes both draw the side
    // they share, so the dividers at 1.75 and 2.75 appear twice and must be listed twice, because
    // expectRules uses up one expectation for each rule drawn.
    const double t = 1.0, b = 1.0 + Line;
    return {
        {{0.5, t}, {0.5, b}, Frame},   {{1.75, t}, {1.75, b}, Pixel}, {{0.5, t}, {1.75, t}, Frame},
        {{0.5, b}, {1.75, b}, Frame},  {{1.75, t}, {1.75, b}, Pixel}, {{2.75, t}, {2.75, b}, Pixel},
        {{1.75, t}, {2.75, t}, Frame}, {{1.75, b}, {2.75, b}, Frame}, {{2.75, t}, {2.75, b}, Pixel},
        {{8.0, t}, {8.0, b}, Frame},   {{2.75, t}, {8.0, t}, Frame},  {{2.75, b}, {8.0, b}, Frame},
    };
}

// Left and right sides of the three boxes on each line of a block, then the closing rule along
// the top of the line below.
void addBlockRules(std::vector<ExpectedRule>& rules, int firstLine, int lines)
{
    // Six upright rules per line, the shared sides at 1.75 and 2.75 counted twice as in the head
    // row. With the three closing rules, a six-line block adds 39 rules and a seven-line block 45.
    for (int n = firstLine; n < firstLine + lines; ++n) {
        const double t = tableLine(n), b = t + Line;
        for (auto [l, r] : {std::pair{0.5, 1.75}, {1.75, 2.75}, {2.75, 8.0}}) {
            rules.push_back({{l, t}, {l, b}, Pixel});
            rules.push_back({{r, t}, {r, b}, Pixel});
        }
    }
    const double y = tableLine(firstLine + lines);
    for (auto [l, r] : {std::pair{0.5, 1.75}, {1.75, 2.75}, {2.75, 8.0}})
        rules.push_back({{l, y}, {r, y}, Pixel});
}

// Compares the rules of one page regardless of the order they were drawn in. Each drawn rule
// strikes one match off want, which is why want is taken by value; what finds no match is
// unexpected, and what is left at the end is missing. Rules drawn twice must therefore be expected
// twice. Direction counts: from and to are not interchangeable.
void expectRules(const QList<RecordedRule>& got, int page, std::vector<ExpectedRule> want)
{
    std::vector<RecordedRule> onPage;
    for (const RecordedRule& r : got)
        if (r.page == page)
            onPage.push_back(r);
    for (const RecordedRule& r : onPage) {
        EXPECT_EQ(r.pen.colour, QColor(Qt::black));
        EXPECT_EQ(r.pen.style, Qt::SolidLine);
        EXPECT_EQ(r.pen.mode, PenMode::Copy);
        auto match = std::find_if(want.begin(), want.end(), [&](const ExpectedRule& w) {
            return std::abs(w.from.x() - r.from.x()) < Eps &&
                   std::abs(w.from.y() - r.from.y()) < Eps && std::abs(w.to.x() - r.to.x()) < Eps &&
                   std::abs(w.to.y() - r.to.y()) < Eps && w.width == r.pen.width;
        });
        if (match == want.end()) {
            ADD_FAILURE() << "unexpected rule on page " << page << " (" << r.from.x() << ","
                          << r.from.y() << ")-(" << r.to.x() << "," << r.to.y() << ") width "
                          << r.pen.width.value;
            // There is nothing to strike off, and erasing at end() is undefined. Going on lets one
            // run report all the wrong rules.
            continue;
        }
        want.erase(match);
    }
    for (const ExpectedRule& w : want)
        ADD_FAILURE() << "missing rule on page " << page << " (" << w.from.x() << "," << w.from.y()
                      << ")-(" << w.to.x() << "," << w.to.y() << ") width " << w.width.value;
}

TEST_F(CalendarLayoutTest, APageWithASixAndASevenLineBlock)
{
    const auto out = print({sixLineEvent(), sevenLineEvent()});
    EXPECT_EQ(out->pages, 1);

    // Event texts start 0.02 inches inside the left side of their box: 0.5, 1.75 and 2.75.
    const double L = 0.52, W = 1.77, R = 2.77;
    auto at = [](int line) { return tableLine(line) + Line; }; // band bottom of a table line
    std::vector<ExpectedText> want = headingAndHeads();
    // Texts come line by line, and from left to right within a line. The three columns are filled
    // independently: start, end and duration run down the left while the address lines run down
    // the right, so a line holds a text only for the columns that have one.
    const std::vector<ExpectedText> blocks = {
        {"Date: 3/4/25", Font::Event, ExpectedText::LeftAt, L, at(2)},
        {"CALL", Font::Event, ExpectedText::LeftAt, W, at(2)},
        {"Name: Ann Lee", Font::Event, ExpectedText::LeftAt, R, at(2)},
        {"9:30:00 AM", Font::Event, ExpectedText::LeftAt, L, at(3)},
        {"Company: Acme", Font::Event, ExpectedText::LeftAt, R, at(3)},
        {"10:15:00 AM", Font::Event, ExpectedText::LeftAt, L, at(4)},
        {"Addr: 1 Main St  Springfield IL 62701", Font::Event, ExpectedText::LeftAt, R, at(4)},
        {" 45 min", Font::Event, ExpectedText::LeftAt, L, at(5)},
        {"Phone1: 555-0101  Phone2: 555-0102  Fax1: 555-0103", Font::Event, ExpectedText::LeftAt, R,
         at(5)},
        {"Database/Who: Sales/All", Font::Event, ExpectedText::LeftAt, R, at(6)},
        {"Summary: Call back", Font::Event, ExpectedText::LeftAt, R, at(7)},
        // The seven-line block starts on the line of the first block's closing rule.
        {"Date: 3/4/25", Font::Event, ExpectedText::LeftAt, L, at(8)},
        {"MEETING", Font::Event, ExpectedText::LeftAt, W, at(8)},
        {"Name: Bo Ng", Font::Event, ExpectedText::LeftAt, R, at(8)},
        {"Company: Acme", Font::Event, ExpectedText::LeftAt, R, at(9)}, // empty start time
        {"1:30:00 AM", Font::Event, ExpectedText::LeftAt, L, at(10)},
        {"Addr: 1 Main St  Springfield IL 62701", Font::Event, ExpectedText::LeftAt, R, at(10)},
        {"1 hr 30 min", Font::Event, ExpectedText::LeftAt, L, at(11)},
        {"Where: Room 4", Font::Event, ExpectedText::LeftAt, R, at(11)},
        {"Phone1: 555-0101  Phone2: 555-0102  Fax1: 555-0103", Font::Event, ExpectedText::LeftAt, R,
         at(12)},
        {"Database/Who: Sales/JS", Font::Event, ExpectedText::LeftAt, R, at(13)},
        {"Summary: Budget", Font::Event, ExpectedText::LeftAt, R, at(14)},
    };
    want.insert(want.end(), blocks.begin(), blocks.end());
    // The footer is the last text drawn on the page, so it goes after the blocks.
    want.push_back(footer(1));
    expectTexts(out->surface.texts(), want);

    std::vector<ExpectedRule> rules = headRowRules();
    addBlockRules(rules, 2, 6);
    addBlockRules(rules, 8, 7);
    expectRules(out->surface.rules(), 1, rules);
    EXPECT_TRUE(out->surface.shades().isEmpty());
}

TEST_F(CalendarLayoutTest, AnEmptySelectionPrintsOnePageWithHeadingHeadsAndFooter)
{
    // With no events at all a page is still printed, unlike the later page that only rejected
    // records would have led to.
    const auto out = print({});
    EXPECT_EQ(out->pages, 1);
    EXPECT_EQ(out->surface.pageCount(), 1);
    std::vector<ExpectedText> want = headingAndHeads();
    want.push_back(footer(1));
    expectTexts(out->surface.texts(), want);
    expectRules(out->surface.rules(), 1, headRowRules()); // no event rule
}

TEST_F(CalendarLayoutTest, HeadingNamesTheCaptionDatabaseCountAndUser)
{
    // The word "Databases" stays the same for any count: the default heading of print reads "1
    // Databases printed."
    const auto out = print({}, {"Today", 12, "JS"});
    std::vector<ExpectedText> want = headingAndHeads("Today", "12 Databases printed. For JS");
    want.push_back(footer(1));
    expectTexts(out->surface.texts(), want);
}

TEST_F(CalendarLayoutTest, ARejectedRecordTakesNoLines)
{
    CalendarEvent rejected = sevenLineEvent();
    rejected.okToShow = false;
    rejected.summary = "never printed";
    CalendarEvent second = sixLineEvent();
    second.summary = "second";
    // Rejected records stand first, in the middle, twice in a row and last, so the list has to
    // skip them in each of these places.
    const auto out = print({rejected, sixLineEvent(), rejected, rejected, second, rejected});
    EXPECT_EQ(out->pages, 1);
    QStringList summaries;
    for (const RecordedText& t : out->surface.texts()) {
        if (t.text.startsWith("Summary: ")) {
            summaries << t.text;
            EXPECT_NEAR(t.x, 2.77, Eps);
        }
    }
    EXPECT_EQ(summaries, QStringList({"Summary: Call back", "Summary: second"}));
    std::vector<ExpectedRule> rules = headRowRules();
    addBlockRules(rules, 2, 6);
    addBlockRules(rules, 8, 6);
    expectRules(out->surface.rules(), 1, rules);
}

TEST_F(CalendarLayoutTest, ABlockStartsOnlyWhileSevenLinesAreLeft)
{
    // Line 1 holds the heads; 53 lines are left for blocks; the seventh line rule counts the
    // current line.
    struct Case {
        const char* what;
        std::vector<int> blockLines; // 6 or 7 per event; 0 for a record that is rejected
        int pages;
        int blocksOnPage1;
        double lastRuleOnPage1;
    };
    // A block may start on line n only if n + 6 is at most 54, so 48 is the last possible start.
    // After seven 7-line blocks the next line is 51, after eight 6-line blocks it is 50, and both
    // are too late. Seventeen 6-line blocks therefore split into 8, 8 and 1.
    const Case cases[] = {
        {.what = "seven 7-line blocks fill a page",
         .blockLines = std::vector<int>(7, 7),
         .pages = 1,
         .blocksOnPage1 = 7,
         .lastRuleOnPage1 = tableLine(51)},
        {.what = "the eighth 7-line block moves on",
         .blockLines = std::vector<int>(8, 7),
         .pages = 2,
         .blocksOnPage1 = 7,
         .lastRuleOnPage1 = tableLine(51)},
        {.what = "eight 6-line blocks fill a page",
         .blockLines = std::vector<int>(8, 6),
         .pages = 1,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = tableLine(50)},
        {.what = "the ninth 6-line block moves on",
         .blockLines = std::vector<int>(9, 6),
         .pages = 2,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = tableLine(50)},
        // 4x7 + 3x6 end on line 47; line 48 has exactly 7 lines left, down to the bottom.
        {.what = "a block ending on the last line",
         .blockLines = {7, 7, 7, 7, 6, 6, 6, 7},
         .pages = 1,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = 10.0},
        {.what = "and the one after it",
         .blockLines = {7, 7, 7, 7, 6, 6, 6, 7, 6},
         .pages = 2,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = 10.0},
        // 5x7 + 2x6 end on line 48: six lines are left, which a 6-line block would fill, but
        // a block starts only while seven are left.
        {.what = "six lines left hold no 6-line block",
         .blockLines = {7, 7, 7, 7, 7, 6, 6, 6},
         .pages = 2,
         .blocksOnPage1 = 7,
         .lastRuleOnPage1 = tableLine(49)},
        {.what = "nor a 7-line block",
         .blockLines = {7, 7, 7, 7, 7, 6, 6, 7},
         .pages = 2,
         .blocksOnPage1 = 7,
         .lastRuleOnPage1 = tableLine(49)},
        {.what = "seventeen 6-line blocks",
         .blockLines = std::vector<int>(17, 6),
         .pages = 3,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = tableLine(50)},
        // A page without events is never printed.
        {.what = "only rejected records after a full page",
         .blockLines = {6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 0},
         .pages = 1,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = tableLine(50)},
        {.what = "one rejected record after a full page",
         .blockLines = {7, 7, 7, 7, 7, 7, 7, 0},
         .pages = 1,
         .blocksOnPage1 = 7,
         .lastRuleOnPage1 = tableLine(51)},
        {.what = "rejected records before the next page's event",
         .blockLines = {6, 6, 6, 6, 6, 6, 6, 6, 0, 0, 6, 0},
         .pages = 2,
         .blocksOnPage1 = 8,
         .lastRuleOnPage1 = tableLine(50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CalendarEvent> events;
        std::size_t shown = 0;
        for (int lines : c.blockLines) {
            CalendarEvent e = lines == 7 ? sevenLineEvent() : sixLineEvent();
            e.okToShow = lines != 0;
            // Only accepted events are numbered, so the summaries must read 1, 2, 3 without gaps
            // however many rejected records lie between them.
            e.summary = lines != 0 ? QString("event %1").arg(++shown) : QString("rejected");
            events.push_back(e);
        }
        const auto out = print(events);
        EXPECT_EQ(out->pages, c.pages);
        EXPECT_EQ(out->surface.pageCount(), c.pages);

        std::vector<std::pair<int, QString>> summaries; // page, text
        for (const RecordedText& t : out->surface.texts())
            if (t.text.startsWith("Summary: "))
                summaries.emplace_back(t.page, t.text);
        // A failure here leaves the whole test, so the remaining cases are not run.
        ASSERT_EQ(summaries.size(), shown); // every accepted event printed once
        int onPage1 = 0;
        for (std::size_t i = 0; i < summaries.size(); ++i) {
            EXPECT_EQ(summaries[i].second, QString("Summary: event %1").arg(i + 1));
            onPage1 += summaries[i].first == 1;
        }
        EXPECT_EQ(onPage1, c.blocksOnPage1);

        double lastRule = 0, lowestText = 0;
        // Level rules of pixel width are the blocks' closing rules; this leaves out the upright
        // sides and the head row's frame.
        for (const RecordedRule& r : out->surface.rules())
            if (r.page == 1 && r.from.y() == r.to.y() && r.pen.width == Pixel)
                lastRule = std::max(lastRule, r.from.y());
        // Ten points and not bold picks the event texts. The second heading line matches as well,
        // but it stands near the top of the page and cannot be the lowest.
        for (const RecordedText& t : out->surface.texts())
            if (t.points == 10 && !t.bold)
                lowestText = std::max(lowestText, t.baseline);
        EXPECT_NEAR(lastRule, c.lastRuleOnPage1, Eps);
        EXPECT_LT(lowestText, 10.0); // no block runs past the table

        // Every page has its heading, heads and footer.
        for (int page = 1; page <= c.pages; ++page) {
            int heads = 0, footers = 0, headings = 0;
            for (const RecordedText& t : out->surface.texts()) {
                if (t.page != page)
                    continue;
                // The column heads are the only bold texts, so counting bold ones finds the three
                // heads.
                heads += t.bold;
                footers += t.text == QString("Page %1   3/4/25 at 8:00:05 AM").arg(page);
                headings += t.text.startsWith("Calendar for ");
            }
            EXPECT_EQ(heads, 3);
            EXPECT_EQ(footers, 1);
            EXPECT_EQ(headings, 1);
        }
        // The first block of page 2 starts on line 2.
        if (c.pages > 1) {
            const auto first = std::find_if(
                out->surface.texts().begin(), out->surface.texts().end(),
                [](const RecordedText& t) { return t.page == 2 && t.text.startsWith("Date: "); });
            ASSERT_NE(first, out->surface.texts().end());
            EXPECT_NEAR(first->baseline + descentInches(*first), tableLine(3), Eps);
        }
    }
}

TEST_F(CalendarLayoutTest, LongTextsRunPastTheirColumnUncut)
{
    CalendarEvent e = sixLineEvent();
    e.type = "APPOINTMENT-WITH-A-VERY-LONG-TYPE";
    e.summary = QString(300, QChar('x'));
    // 23:30:15 plus 120 minutes would pass midnight. The end time is held at 23:59 while the
    // duration still shows the full two hours.
    e.eventTime = QTime(23, 30, 15);
    e.duration = 120;
    const auto out = print({e});
    const auto& texts = out->surface.texts();
    auto find = [&](const QString& text) {
        return std::find_if(texts.begin(), texts.end(),
                            [&](const RecordedText& t) { return t.text == text; });
    };
    const auto type = find(e.type);
    ASSERT_NE(type, texts.end());
    EXPECT_NEAR(type->x, 1.77, Eps);
    // The type starts in the middle column and runs over its right side at 2.75; the summary below
    // even runs past 8.5, the width of a Letter sheet.
    EXPECT_GT(type->x + type->width, 2.75);
    const auto summary = find("Summary: " + e.summary);
    ASSERT_NE(summary, texts.end());
    EXPECT_GT(summary->x + summary->width, 8.5);
    EXPECT_NE(find("11:59:15 PM"), texts.end()); // end time held to 23:59, start's second kept
    EXPECT_NE(find("2 hrs"), texts.end());
}

TEST(CalendarTimes, AddMinutesCappedAndDurationText)
{
    struct Case {
        QTime start; // invalid: a null time, counted from midnight
        int minutes;
        QTime end;
        const char* duration;
    };
    // The sum is taken in minutes of the day as an unsigned 16-bit count and capped at 23:59, with
    // the start's seconds kept. So 23:30 + 45 is 1455, past 1439, and gives 23:59, while 1:00 +
    // 65476 is 65536, which wraps to 0:00. The duration text does not wrap: 65566 minutes are 1092
    // hours and 46 minutes. Below an hour the minutes carry a leading blank, except for zero, and
    // a negative duration gives an empty text.
    const Case cases[] = {
        {.start = QTime(23, 30), .minutes = 45, .end = QTime(23, 59), .duration = " 45 min"},
        {.start = QTime(9, 15, 30, 500),
         .minutes = 0,
         .end = QTime(9, 15, 30),
         .duration = "0 min"}, // milliseconds dropped
        {.start = QTime(), .minutes = 0, .end = QTime(0, 0), .duration = "0 min"},
        {.start = QTime(), .minutes = 45, .end = QTime(0, 45), .duration = " 45 min"},
        {.start = QTime(8, 0), .minutes = 60, .end = QTime(9, 0), .duration = "1 hr"},
        {.start = QTime(8, 0), .minutes = 90, .end = QTime(9, 30), .duration = "1 hr 30 min"},
        {.start = QTime(8, 0), .minutes = 120, .end = QTime(10, 0), .duration = "2 hrs"},
        {.start = QTime(8, 0), .minutes = 150, .end = QTime(10, 30), .duration = "2 hrs 30 min"},
        {.start = QTime(22, 0), .minutes = 119, .end = QTime(23, 59), .duration = "1 hr 59 min"},
        {.start = QTime(22, 0),
         .minutes = 120,
         .end = QTime(23, 59),
         .duration = "2 hrs"}, // 24:00 is past the day
        {.start = QTime(23, 59, 59), .minutes = 1, .end = QTime(23, 59, 59), .duration = " 1 min"},
        {.start = QTime(10, 0), .minutes = -30, .end = QTime(9, 30), .duration = ""},
        {.start = QTime(10, 0), .minutes = -90, .end = QTime(8, 30), .duration = ""},
        {.start = QTime(0, 10),
         .minutes = -20,
         .end = QTime(23, 59),
         .duration = ""}, // wraps to 65526 minutes: capped
        {.start = QTime(0, 0),
         .minutes = 65536 + 30,
         .end = QTime(0, 30),
         .duration = "1092 hrs 46 min"}, // 16-bit count wraps
        {.start = QTime(1, 0),
         .minutes = 65536 - 60,
         .end = QTime(0, 0),
         .duration = "1091 hrs 16 min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString("hh:mm:ss.zzz").toStdString() + " + " +
                     std::to_string(c.minutes));
        EXPECT_EQ(AddMinutesCapped(c.minutes, c.start), c.end);
        EXPECT_EQ(DurationText(c.minutes), c.duration);
    }
}

} // namespace
