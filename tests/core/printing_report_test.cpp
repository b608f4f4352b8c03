// The report printer's operations, checked on the recording surface.

#include "report/ReportPrinter.h"
#include "support/RecordingSurface.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tolerance in inches for positions that come out of sums, sixths of an inch or font metrics,
// where the last bits may differ.
constexpr double Eps = 1e-9;

// Measures the descent without a printer: a one-pixel image is given the wanted resolution, the
// font is measured against it in its pixels, and the division by dpi turns the result into inches.
double descentInches(const QFont& font, int dpi = 1200)
{
    QImage device(1, 1, QImage::Format_Mono);
    // QImage takes whole dots per metre, so 1200 / 0.0254 = 47244.09 is rounded to 47244, which
    // still comes back as 1200 dpi when Qt rounds it.
    device.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    device.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    return QFontMetricsF(font, &device).descent() / dpi;
}

// Rebuilds the font from what the surface recorded. The size is set in points, so its height in
// pixels follows the resolution of the device it is measured on; bold is carried over because it
// can change the metrics.
QFont fontOf(const RecordedText& t)
{
    QFont font(t.face);
    font.setPointSizeF(t.points);
    font.setBold(t.bold);
    return font;
}

// The bottom of the band a text stands in: its baseline plus the font's descent.
double bandBottomOf(const RecordedText& t)
{
    // Positions grow down the page, so the descent is added to the baseline to reach the bottom of
    // the band.
    return t.baseline + descentInches(fontOf(t));
}

// Runs one page whose body is `body`.
struct OnePage {
    // The surface must stay declared before the printer: members are built in order of
    // declaration, and the printer is given the surface when it is built.
    RecordingSurface surface;
    ReportPrinter report{surface};

    void run(const std::function<void(ReportPrinter&)>& body)
    {
        // The handler holds body by reference, so it may be called only while run is active;
        // RunReport makes its calls before it returns. Returning false ends the report after this
        // one page.
        report.OnPrintPage = [&](ReportPrinter& r, int&) {
            body(r);
            return false;
        };
        report.RunReport();
    }
};

TEST(ReportPrinterJob, CallsTheEventsInOrderAndOpensOnePageForEachTrue)
{
    RecordingSurface surface;
    ReportPrinter report(surface);
    QStringList calls;
    int pagesWanted = 3;
    report.OnBeforePrint = [&] { calls << "before"; };
    report.OnPrintHeader = [&](ReportPrinter& r) {
        calls << QString("header%1").arg(r.PageNumber());
    };
    report.OnPrintPage = [&](ReportPrinter& r, int& pageNum) {
        // On entry the page number passed by reference equals PageNumber(); the 99 written to it
        // next must not disturb the numbers that the footer and the next header see.
        EXPECT_EQ(pageNum, r.PageNumber());
        pageNum = 99; // not read back
        calls << QString("page%1").arg(r.PageNumber());
        // True asks for another page: 1 < 3 and 2 < 3 go on, 3 < 3 ends the report, so ten calls
        // are noted, "before" and three for each page.
        return r.PageNumber() < pagesWanted;
    };
    report.OnPrintFooter = [&](ReportPrinter& r) {
        calls << QString("footer%1").arg(r.PageNumber());
    };
    report.RunReport();

    EXPECT_EQ(calls, QStringList({"before", "header1", "page1", "footer1", "header2", "page2",
                                  "footer2", "header3", "page3", "footer3"}));
    EXPECT_EQ(surface.pageCount(), 3);
    // The test sets no title, so this is the one the printer uses by default.
    EXPECT_EQ(surface.title(), "ReportPrinter Report");
    EXPECT_TRUE(surface.ended());
    EXPECT_FALSE(surface.aborted());
}

TEST(ReportPrinterJob, WithoutAPrinterFailsBeforeAnyEventAndPrintsNothing)
{
    RecordingSurface surface;
    surface.setNoPrinter(true);
    ReportPrinter report(surface);
    bool anyEvent = false;
    report.OnBeforePrint = [&] { anyEvent = true; };
    report.OnPrintHeader = [&](ReportPrinter&) { anyEvent = true; };
    // The message is compared too, so the error is caught by hand. FAIL returns from the test, so
    // the catch block is entered only for a ReportError thrown by RunReport.
    try {
        report.RunReport();
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), "No printers are defined, aborting print job.");
    }
    EXPECT_FALSE(anyEvent);
    // The device was not even begun, so the check for a printer comes before the job is opened and
    // not only before the first event.
    EXPECT_FALSE(surface.begun());
    EXPECT_TRUE(surface.texts().isEmpty());
}

TEST(ReportPrinterJob, AnErrorInAHandlerAbortsTheDeviceAndReachesTheCaller)
{
    RecordingSurface surface;
    ReportPrinter report(surface);
    bool footer = false;
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not fit a handler returning bool.
    report.OnPrintPage = [](ReportPrinter&, int&) -> bool {
        throw std::runtime_error("table read");
    };
    report.OnPrintFooter = [&](ReportPrinter&) { footer = true; };
    EXPECT_THROW(report.RunReport(), std::runtime_error);
    EXPECT_TRUE(surface.aborted());
    EXPECT_FALSE(surface.ended());
    // The throw leaves the page at once, so its footer is not printed on the way out.
    EXPECT_FALSE(footer);
}

TEST(ReportPrinterRegion, EachPageStartsOnTheWholeSheetAtLineOne)
{
    RecordingSurface surface(QSizeF(8.5, 11));
    ReportPrinter report(surface);
    QList<QList<double>> seen;
    // The header is the first event of a page, so it sees the region and the cursor before the
    // page handler moves them.
    report.OnPrintHeader = [&](ReportPrinter& r) {
        seen.append({r.RegionLeft(), r.RegionTop(), r.RegionRight(), r.RegionBottom(), r.LineTop(),
                     r.CursorX()});
    };
    // Page 1 leaves the region narrowed and the cursor a line down. The header of page 2 must see
    // none of this, or the second entry in seen would differ from the first.
    report.OnPrintPage = [](ReportPrinter& r, int&) {
        r.setRegionTop(1.0);
        r.setRegionBottom(10.0);
        r.setRegionLeft(0.5);
        r.PutLine("x");
        return r.PageNumber() < 2;
    };
    report.RunReport();
    ASSERT_EQ(seen.size(), 2);
    for (const auto& s : seen)
        EXPECT_EQ(s, QList<double>({0, 0, 8.5, 11, 0, 0}));
    EXPECT_DOUBLE_EQ(report.PaperWidth(), 8.5);
}

TEST(ReportPrinterRegion, ACursorOutsideANewLimitMovesOntoIt)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.GotoFirstLine();
        r.setRegionTop(1.0); // the cursor at 0 lies above: it moves down
        EXPECT_DOUBLE_EQ(r.LineTop(), 1.0);
        r.setRegionTop(0.5); // the cursor lies below the new top: it stays
        EXPECT_DOUBLE_EQ(r.LineTop(), 1.0);
        r.setRegionBottom(0.75); // the cursor lies below the new bottom: it moves up
        EXPECT_DOUBLE_EQ(r.LineTop(), 0.75);
        r.setRegionBottom(10.0);
        EXPECT_DOUBLE_EQ(r.LineTop(), 0.75);
        r.setRegionLeft(2.0);
        EXPECT_DOUBLE_EQ(r.CursorX(), 2.0);
        // The new right limit lies left of the left limit of 2.0. The limit set last wins, so the
        // cursor goes to 1.0 although the region is now inside out.
        r.setRegionRight(1.0);
        EXPECT_DOUBLE_EQ(r.CursorX(), 1.0);
    });
}

TEST(ReportPrinterLines, LinesRemainingCountsTheCurrentLineAndWholeLinesBelow)
{
    struct Case {
        double top, bottom;
        int linesDown; // PutLine calls after GotoFirstLine
        int remaining;
    };
    // Lines are a sixth of an inch high: 1.0 to 10.0 holds 9 * 6 = 54 of them and 0 to 11 holds
    // 66. After 53 lines the last one is still current, so 1 remains; after 54 none does, and 60
    // must give 0, not a negative count.
    const Case cases[] = {
        {.top = 1.0, .bottom = 10.0, .linesDown = 0, .remaining = 54},
        {.top = 1.0, .bottom = 10.0, .linesDown = 1, .remaining = 53},
        {.top = 1.0, .bottom = 10.0, .linesDown = 47, .remaining = 7},
        {.top = 1.0, .bottom = 10.0, .linesDown = 48, .remaining = 6},
        {.top = 1.0, .bottom = 10.0, .linesDown = 53, .remaining = 1},
        {.top = 1.0, .bottom = 10.0, .linesDown = 54, .remaining = 0},
        {.top = 1.0, .bottom = 10.0, .linesDown = 60, .remaining = 0},
        {.top = 0.0, .bottom = 11.0, .linesDown = 0, .remaining = 66},
        {.top = 1.0,
         .bottom = 1.1,
         .linesDown = 0,
         .remaining = 0}, // a band that does not fit whole is not counted
    };
    for (const Case& c : cases) {
        OnePage p;
        p.run([&](ReportPrinter& r) {
            r.setRegionTop(c.top);
            r.setRegionBottom(c.bottom);
            r.GotoFirstLine();
            // Empty lines are enough to move the cursor, and no font has to be chosen, since the
            // line height does not come from the font.
            for (int i = 0; i < c.linesDown; ++i)
                r.PutLine(QString());
            EXPECT_EQ(r.LinesRemaining(), c.remaining)
                << c.top << ".." << c.bottom << " +" << c.linesDown;
            // PutLine does not stop at the region's bottom: 60 lines from 1.0 put the cursor at
            // 11.0, below the limit of 10.0. Starting a new page in time is left to the handler.
            EXPECT_NEAR(r.LineTop(), c.top + c.linesDown / 6.0, Eps);
        });
    }
}

TEST(ReportPrinterLines, TextSitsOnTheBandBottomLessTheDescent)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.setRegionTop(1.0);
        r.GotoFirstLine();
        r.ChooseFont("Times New Roman", 10);
        r.PutLine("first");
        // 16 points are 0.222 inch, more than the 0.167 inch of a line. The line still advances by
        // a sixth, so the second band ends at 1.0 + 2/6 whatever the font.
        r.ChooseFont("Arial", 16);
        r.PutLine("second");
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 2);
    EXPECT_NEAR(bandBottomOf(t[0]), 1.0 + 1.0 / 6, Eps);
    EXPECT_NEAR(bandBottomOf(t[1]), 1.0 + 2.0 / 6, Eps);
    EXPECT_LT(t[1].baseline, 1.0 + 2.0 / 6 - 0.02); // a 16-point descent is well above 0.02 in
    EXPECT_DOUBLE_EQ(t[0].x, 0.0);
}

TEST(ReportPrinterFonts, ChooseFontIsPlainBlackAndChooseBoldTurnsBoldOnAndOff)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.ChooseFont("Times New Roman", 10);
        r.ChooseBold(true);
        r.PutText("a");
        r.ChooseFont("Arial", 8); // a new font is plain again
        r.PutText("b");
        // Bold turned on and off again with no text between must leave no trace: the font counts
        // as it is when the text is put.
        r.ChooseBold(true);
        r.ChooseBold(false);
        r.PutText("c");
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 3);
    EXPECT_TRUE(t[0].bold);
    EXPECT_EQ(t[0].face, "Times New Roman");
    EXPECT_DOUBLE_EQ(t[0].points, 10);
    EXPECT_FALSE(t[1].bold);
    EXPECT_EQ(t[1].face, "Arial");
    EXPECT_DOUBLE_EQ(t[1].points, 8);
    EXPECT_FALSE(t[2].bold);
    for (const auto& text : t)
        EXPECT_EQ(text.colour, QColor(Qt::black));
    // Texts put at the cursor follow one another.
    EXPECT_NEAR(t[1].x, t[0].x + t[0].width, Eps);
    EXPECT_NEAR(t[2].x, t[1].x + t[1].width, Eps);
}

TEST(ReportPrinterTabs, StopsContinueAtThePreviousRightEdgeAndJustifyInsideTheirMargin)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.ChooseFont("Times New Roman", 10);
        // The arguments are the left edge, the justification, the width, the margin in hundredths
        // of an inch, the sides to rule and the shade.
        r.AddTabStop(0.5, Justify::Left, 1.25, 2, 0, 0);
        // TabDefault as the left edge continues at the previous stop's right edge, so the four
        // boxes are 0.5 to 1.75, 1.75 to 2.75, 2.75 to 8.0 and 8.0 to 8.5.
        r.AddTabStop(TabDefault, Justify::Right, 1.0, 5, 0, 0);
        r.AddTabStop(TabDefault, Justify::Centre, 5.25, 0, 0, 0);
        r.AddTabStop(TabDefault, Justify::Block, 0.5, 10, 0, 0);
        r.PutLine("\tleft\tright\tcentre\tblock");
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 4);
    EXPECT_NEAR(t[0].x, 0.52, Eps);                   // 0.5 + 0.02
    EXPECT_NEAR(t[1].x + t[1].width, 2.70, Eps);      // 1.75 + 1.0 - 0.05
    EXPECT_NEAR(t[2].x + t[2].width / 2, 5.375, Eps); // middle of 2.75 .. 8.0
    EXPECT_NEAR(t[3].x, 8.1, Eps);                    // 8.0 + 0.10
}

TEST(ReportPrinterTabs, TextBeforeTheFirstTabAndAfterTheLastStopGoesToTheCursor)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.ChooseFont("Times New Roman", 10);
        r.AddTabStop(1.0, Justify::Left, 1.0, 0, AllSides, 0);
        r.PutText("lead");
        r.PutText("\tin");
        r.PutText("\tpast"); // no second stop: at the cursor, no box
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 3);
    EXPECT_DOUBLE_EQ(t[0].x, 0.0);
    EXPECT_DOUBLE_EQ(t[1].x, 1.0);
    // The cursor after a tabbed text stands at the end of the text, not at the right edge of its
    // box, so "past" follows "in" directly instead of starting at 2.0.
    EXPECT_NEAR(t[2].x, 1.0 + t[1].width, Eps);
    EXPECT_EQ(p.surface.rules().size(), 4); // only the first stop's box
}

TEST(ReportPrinterTabs, ANewLineOrRestartBeginsAgainAtTheFirstStopAndDropRemovesThem)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.ChooseFont("Times New Roman", 10);
        r.AddTabStop(1.0, Justify::Left, 1.0, 0, 0, 0);
        r.AddTabStop(TabDefault, Justify::Left, 1.0, 0, 0, 0);
        r.PutLine("\ta\tb");
        r.PutText("\tc");
        // Only the stops start over, not the line: "d" goes to 1.0 again and stands over "c".
        r.RestartTabStops();
        r.PutText("\td");
        r.DropTabStops();
        r.PutText("\te"); // no stops: at the cursor
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 5);
    EXPECT_DOUBLE_EQ(t[0].x, 1.0);
    EXPECT_DOUBLE_EQ(t[1].x, 2.0);
    EXPECT_DOUBLE_EQ(t[2].x, 1.0);
    EXPECT_DOUBLE_EQ(t[3].x, 1.0);
    EXPECT_NEAR(t[4].x, 1.0 + t[3].width, Eps);
    // PutLine ended the first line, so "c" is one line height below "a" although both stand at the
    // first stop.
    EXPECT_NEAR(t[2].baseline - t[0].baseline, 1.0 / 6, Eps);
}

TEST(ReportPrinterTabs, SideArgumentsPickThePenASolidWidthOrNothing)
{
    const RuleWidth pen3{3, RuleWidth::DevicePixels};
    struct Case {
        const char* what;
        // The sides the stop itself carries, against the argument given to NextTabStop for the one
        // side under test. A nonzero argument other than TabDefault draws the side even when the
        // stop lacks it; zero suppresses it even when the stop has it.
        unsigned stopSides;
        int argument;
        bool drawn;
        RuleWidth width;
        QColor colour;
        Qt::PenStyle style;
    };
    const Case cases[] = {
        {.what = "default, stop has the side",
         .stopSides = AllSides,
         .argument = TabDefault,
         .drawn = true,
         .width = pen3,
         .colour = Qt::red,
         .style = Qt::DashLine},
        {.what = "default, stop lacks it",
         .stopSides = 0,
         .argument = TabDefault,
         .drawn = false,
         .width = {},
         .colour = {},
         .style = {}},
        {.what = "zero",
         .stopSides = AllSides,
         .argument = 0,
         .drawn = false,
         .width = {},
         .colour = {},
         .style = {}},
        {.what = "positive pixels",
         .stopSides = 0,
         .argument = 4,
         .drawn = true,
         .width = {4, RuleWidth::DevicePixels},
         .colour = Qt::black,
         .style = Qt::SolidLine},
        {.what = "negative hundredths",
         .stopSides = AllSides,
         .argument = -2,
         .drawn = true,
         .width = {0.02, RuleWidth::Inches},
         .colour = Qt::black,
         .style = Qt::SolidLine},
    };
    for (const Case& c : cases) {
        for (unsigned side :
             {unsigned(SideLeft), unsigned(SideRight), unsigned(SideTop), unsigned(SideBottom)}) {
            OnePage p;
            p.run([&](ReportPrinter& r) {
                r.setRegionTop(2.0);
                r.GotoFirstLine();
                // A red dashed pen makes the two sources distinguishable: a side drawn by default
                // takes this pen, while a width given as an argument comes out solid black.
                r.ChoosePen(Qt::red, Qt::DashLine, 3, PenMode::Copy);
                r.AddTabStop(1.0, Justify::Left, 2.0, 0, c.stopSides, 0);
                // The other three sides get 0, so at most one rule is recorded and rules[0] is the
                // side under test.
                auto arg = [&](unsigned s) { return s == side ? c.argument : 0; };
                r.NextTabStop(arg(SideLeft), arg(SideRight), arg(SideTop), arg(SideBottom), 0);
            });
            const auto& rules = p.surface.rules();
            SCOPED_TRACE(std::string(c.what) + " side " + std::to_string(side));
            ASSERT_EQ(rules.size(), c.drawn ? 1 : 0);
            if (!c.drawn)
                continue;
            const RecordedRule& rule = rules[0];
            // The box runs from 1.0 to 3.0 across and from 2.0 to 2.0 + 1/6 down. Upright rules
            // are expected from top to bottom and level ones from left to right, so swapped ends
            // would fail.
            const double y0 = 2.0, y1 = 2.0 + 1.0 / 6;
            const QPointF expectFrom = side == SideRight    ? QPointF(3.0, y0)
                                       : side == SideBottom ? QPointF(1.0, y1)
                                                            : QPointF(1.0, y0);
            const QPointF expectTo = side == SideLeft  ? QPointF(1.0, y1)
                                     : side == SideTop ? QPointF(3.0, y0)
                                                       : QPointF(3.0, y1);
            EXPECT_NEAR(rule.from.x(), expectFrom.x(), Eps);
            EXPECT_NEAR(rule.from.y(), expectFrom.y(), Eps);
            EXPECT_NEAR(rule.to.x(), expectTo.x(), Eps);
            EXPECT_NEAR(rule.to.y(), expectTo.y(), Eps);
            EXPECT_EQ(rule.pen.width, c.width);
            EXPECT_EQ(rule.pen.colour, c.colour);
            EXPECT_EQ(rule.pen.style, c.style);
        }
    }
}

TEST(ReportPrinterTabs, ShadeComesFromTheStopUnlessGiven)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.AddTabStop(1.0, Justify::Left, 1.0, 0, 0, 20);
        r.AddTabStop(TabDefault, Justify::Left, 1.0, 0, 0, 20);
        r.AddTabStop(TabDefault, Justify::Left, 1.0, 0, 0, 0);
        r.NextTabStop();              // the stop's 20
        // An explicit 0 overrides the stop's shade of 20 and records nothing, which is why only
        // two shades are expected from three stops.
        r.NextTabStop(0, 0, 0, 0, 0); // none
        r.NextTabStop(0, 0, 0, 0, 50);
    });
    const auto& s = p.surface.shades();
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].percent, 20);
    EXPECT_EQ(s[0].box, QRectF(1.0, 0.0, 1.0, 1.0 / 6));
    EXPECT_EQ(s[1].percent, 50);
    // The left edge of 3.0 shows that the 50 landed on the third stop, whose own shade is 0.
    EXPECT_DOUBLE_EQ(s[1].box.left(), 3.0);
}

TEST(ReportPrinterPlacing, PutCentredAndPutFooterLine)
{
    OnePage p;
    p.run([](ReportPrinter& r) {
        r.ChooseFont("Arial", 8);
        r.setRegionTop(0.5);
        r.GotoFirstLine();
        r.PutCentred("centred", 3.0);
        r.setRegionBottom(10.5);
        // The three footer texts share one line whose band ends at the region's bottom, 10.5,
        // wherever the cursor is.
        r.PutFooterLine("footer centred", Justify::Centre);
        r.PutFooterLine("footer left", Justify::Left);
        r.PutFooterLine("footer right", Justify::Right);
        EXPECT_DOUBLE_EQ(r.LineTop(), 0.5); // neither moves the cursor
    });
    const auto& t = p.surface.texts();
    ASSERT_EQ(t.size(), 4);
    EXPECT_NEAR(t[0].x + t[0].width / 2, 3.0, Eps);
    EXPECT_NEAR(bandBottomOf(t[0]), 0.5 + 1.0 / 6, Eps);
    // Footer texts are justified between the left and right limits of the region, here 0 and 8.5,
    // so the middle is 4.25.
    EXPECT_NEAR(t[1].x + t[1].width / 2, 4.25, Eps);
    EXPECT_DOUBLE_EQ(t[2].x, 0.0);
    EXPECT_NEAR(t[3].x + t[3].width, 8.5, Eps);
    // Starts at 1 because the first text is the centred one, which stands on the cursor's line and
    // not at the bottom.
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(bandBottomOf(t[i]), 10.5, Eps);
}

} // namespace
