/*
 * Tests a multi-selection list control in two ways: by comparing the pixels it paints with
 * pictures built independently, and by counting the signals it raises for input. The drawing tests
 * call DrawItem on an in-memory surface through render() and compare the result with reference(),
 * which uses plain QPainter calls, or with expectedBoxPixel(). The input tests use ClickFixture,
 * which shows the list, sends it mouse and key events and keeps running totals of OnClick and
 * OnChange. Both kinds share the colours, the 13-pixel font and the 16-pixel item height set in
 * PickListFixture's constructor, and the expected pictures hold only for those values. The tab
 * stop arithmetic is also checked on its own, through tabbedSegmentStarts with a fixed average
 * width.
 */
#include "selectdatabases/PickList.h"
#include "support/PrintQString.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The three colours differ from one another, so a wrong pixel shows whether the background, the
// ink or the untouched surface ended up there.
const QColor kControl(255, 255, 0); // the list's own colour, unlike the window colour
const QColor kInk(0, 0, 0);
const QColor kOutside(255, 0, 255); // what the surface held before the item was drawn

// Reads the application's palette, not the list's. The fixture changes Base on the list alone, so
// this still gives the colour expected inside the check box, while the rest of the item has
// kControl.
QColor windowColour()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
}

// Owns the list that is drawn and the helpers that make the actual and the expected picture. The
// list is not shown here, since DrawItem can paint on any QPainter. Tests that set no style get
// the check box drawing.
struct PickListFixture : testing::Test {
    TPickList list;

    PickListFixture()
    {
        QFont font(QStringLiteral("Arial"));
        // A size in pixels, not points, keeps the text widths independent of the screen's
        // resolution.
        font.setPixelSize(13);
        list.setFont(font);
        QPalette colours = list.palette();
        colours.setColor(QPalette::Base, kControl);
        colours.setColor(QPalette::Text, kInk);
        list.setPalette(colours);
        // expectedBoxPixel and the text offset 16 + 4 used in the tests assume this height, so
        // changing it means changing them too.
        list.setItemHeight(16);
    }

    // Item `index` drawn into `rect` on a surface of `size`, filled with kOutside first.
    QImage render(int index, const QRect& rect, bool selected, QSize size = {240, 30})
    {
        QImage image(size, QImage::Format_RGB32);
        // Filling first makes stray painting visible: a pixel outside `rect` that is no longer
        // kOutside was written by DrawItem.
        image.fill(kOutside);
        QPainter painter(&image);
        list.DrawItem(painter, index, rect, selected);
        return image;
    }

    // The same surface with only the item's background and the text written at x the plain way.
    QImage reference(const QRect& rect, const QString& text, int x, const QFont& font,
                     QSize size = {240, 30})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(kOutside);
        QPainter painter(&image);
        painter.fillRect(rect, kControl);
        painter.setFont(font);
        painter.setPen(kInk);
        // drawText takes the baseline, so the ascent is added to put the top of the text line at
        // the top of the item. The given x is used as it is, which lets a test state exactly where
        // the text must begin.
        painter.drawText(x, rect.top() + QFontMetrics(font).ascent(), text);
        return image;
    }
};

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// The check box of a 16-pixel item whose rectangle starts at (left, top): expected colour of
// every pixel in the item's first H + 4 columns.
QColor expectedBoxPixel(int dx, int dy, bool selected)
{
    // Equals the item height set by the fixture. The box then covers columns 2 to 15 and rows 1 to
    // 14, and its outline is the outermost ring of that area.
    const int h = 16;
    const bool inBox = dx >= 2 && dx <= h - 1 && dy >= 1 && dy <= h - 2;
    if (!inBox)
        return kControl;
    const bool outline = dx == 2 || dx == h - 1 || dy == 1 || dy == h - 2;
    if (outline)
        return kInk;
    // The first stroke runs from column 3, rows 8 to 10, down to column 6, rows 11 to 13. The
    // second goes on from column 7, rows 10 to 12, up to column 13, rows 4 to 6. Both stay inside
    // the outline, so the order of the outline and tick checks does not matter.
    if (selected) {
        // four strokes down from column 3, seven up from column 7, each three pixels tall
        for (int i = 0; i < 4; ++i)
            if (dx == 3 + i && dy >= 8 + i && dy < 11 + i)
                return kInk;
        for (int i = 0; i < 7; ++i)
            if (dx == 7 + i && dy >= 10 - i && dy < 13 - i)
                return kInk;
    }
    return windowColour();
}

TEST_F(PickListFixture, CheckBoxItemsArePaintedPixelForPixel)
{
    list.addItem(QStringLiteral("Sales"));
    // The rectangle starts away from the surface's corner, so drawing that ignored its left or top
    // would fail. QRect::bottom() is top + height - 1, here 20, so rows 4 and 21 are the
    // neighbours that must stay kOutside.
    const QRect rect(10, 5, 200, 16);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        const QImage image = render(0, rect, selected);
        for (int dy = 0; dy < 16; ++dy)
            for (int dx = 0; dx < 16 + 4; ++dx)
                ASSERT_EQ(pixel(image, rect.left() + dx, rect.top() + dy),
                          expectedBoxPixel(dx, dy, selected))
                    << "at Left + " << dx << ", Top + " << dy;
        // Nothing outside the item's rectangle is touched.
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(pixel(image, x, rect.top() - 1), kOutside);
            ASSERT_EQ(pixel(image, x, rect.bottom() + 1), kOutside);
        }
        ASSERT_EQ(pixel(image, rect.left() - 1, rect.top()), kOutside);
    }
}

TEST_F(PickListFixture, CheckBoxItemTextStartsFourPixelsAfterTheBox)
{
    list.addItem(QStringLiteral("Sales\tEast"));
    list.SetTabStops(QStringLiteral("20"));
    const QRect rect(0, 3, 240, 16);
    const int avg = list.fontMetrics().averageCharWidth();
    // Builds the expected item from two separate pieces of text: "Sales" right after the box area
    // at 16 + 4 = 20, and "East" at the tab stop. The stop is 20 average widths from the left
    // edge, far enough right that "Sales" ends before it.
    const QImage expected = [&] {
        QImage image = reference(rect, QStringLiteral("Sales"), 16 + 4, list.font());
        QPainter painter(&image);
        painter.setFont(list.font());
        painter.setPen(kInk);
        painter.drawText(20 * avg, rect.top() + list.fontMetrics().ascent(),
                         QStringLiteral("East"));
        return image;
    }();
    for (const bool selected : {false, true}) {
        const QImage image = render(0, rect, selected);
        // Right of the box the item is just the text, in the same colours whether selected.
        EXPECT_EQ(image.copy(20, 0, 220, 30), expected.copy(20, 0, 220, 30));
    }
}

TEST_F(PickListFixture, BoldStyleMarksSelectedItemsByBoldTextOnly)
{
    // With this style there is no box, so the text starts two pixels in: the item's left is 4 and
    // the expected x is 6.
    list.SetSelectedStyle(psBoldText);
    list.addItem(QStringLiteral("Marketing"));
    QFont boldControlFont = list.font();
    boldControlFont.setBold(true);
    const QRect rect(4, 2, 200, 16);

    QFont bold = list.font();
    bold.setBold(true);
    QFont regular = list.font();
    regular.setBold(false);
    // Whole surfaces are compared, so this also proves that a selected item keeps the normal
    // background and that nothing outside the item is painted.
    EXPECT_EQ(render(0, rect, true), reference(rect, QStringLiteral("Marketing"), 6, bold));
    EXPECT_EQ(render(0, rect, false), reference(rect, QStringLiteral("Marketing"), 6, regular));
    EXPECT_NE(render(0, rect, true), render(0, rect, false));

    // The control's own bold is taken off an item that is not selected.
    list.setFont(boldControlFont);
    EXPECT_EQ(render(0, rect, false), reference(rect, QStringLiteral("Marketing"), 6, regular));
}

TEST_F(PickListFixture, OwnerDrawStyleCallsTheHandlerOrDrawsPlainly)
{
    list.SetSelectedStyle(psOwnerDraw);
    list.addItem(QStringLiteral("one"));
    list.addItem(QStringLiteral("two"));
    const QRect rect(0, 0, 100, 16);

    // No handler: highlight colours for a selected item, text two pixels in.
    QPalette colours = list.palette();
    colours.setColor(QPalette::Highlight, QColor(0, 0, 128));
    colours.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    list.setPalette(colours);
    // No handler is set yet, so this is the fallback drawing. Its opposite corners, (0, 0) and
    // (99, 15), are checked to show that the highlight fills the whole item.
    const QImage plain = render(1, rect, true, {100, 16});
    EXPECT_EQ(pixel(plain, 0, 0), QColor(0, 0, 128));
    EXPECT_EQ(pixel(plain, 99, 15), QColor(0, 0, 128));

    int calls = 0;
    // The handler is expected to run once for one DrawItem call, with the same list, index,
    // rectangle and selection that were passed in. Its green fill must still be there afterwards,
    // so no default drawing may cover it.
    list.setOnDrawItem(
        [&](TPickList& control, int index, QPainter& painter, const QRect& r, bool selected) {
            ++calls;
            EXPECT_EQ(&control, &list);
            EXPECT_EQ(index, 1);
            EXPECT_EQ(r, rect);
            EXPECT_TRUE(selected);
            painter.fillRect(r, Qt::green);
        });
    const QImage drawn = render(1, rect, true, {100, 16});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pixel(drawn, 50, 8), QColor(Qt::green));
}

TEST_F(PickListFixture, TabStopsBecomePixelsInAverageCharacterWidths)
{
    list.SetTabStops(QStringLiteral("8;16;24"));
    const int avg = list.fontMetrics().averageCharWidth();
    ASSERT_GT(avg, 0);
    // Stops are entered as character counts and become pixels by multiplication: with an average
    // width of 7, "8;16;24" gives 56, 112 and 168.
    EXPECT_EQ(list.tabStopPositions(), (QList<int>{8 * avg, 16 * avg, 24 * avg}));

    // Positions count from the control's left edge, not from where the text starts.
    list.addItem(QStringLiteral("a\tb\tc\td"));
    const QRect rect(0, 0, 240, 16);
    QImage expected = reference(rect, QStringLiteral("a"), 20, list.font());
    {
        // The inner block ends this painter before the picture is compared.
        QPainter painter(&expected);
        painter.setFont(list.font());
        painter.setPen(kInk);
        const int baseline = list.fontMetrics().ascent();
        painter.drawText(8 * avg, baseline, QStringLiteral("b"));
        painter.drawText(16 * avg, baseline, QStringLiteral("c"));
        painter.drawText(24 * avg, baseline, QStringLiteral("d"));
    }
    const QImage image = render(0, rect, false);
    // Columns 0 to 19 hold the check box, which reference() does not draw, so the comparison
    // starts at column 20.
    EXPECT_EQ(image.copy(20, 0, 220, 16), expected.copy(20, 0, 220, 16));
}

TEST_F(PickListFixture, TabsAreNotExpandedWhenTabStopsAreOff)
{
    list.addItem(QStringLiteral("a\tb"));
    list.SetTabStops(QStringLiteral("20"));
    // A stop is set and then the expansion is turned off, which shows that the switch wins over
    // stored stops. The expected picture passes the tab character to drawText along with the rest
    // of the text.
    list.SetUseTabStops(false);
    const QRect rect(0, 0, 240, 16);
    const QImage image = render(0, rect, false);
    const QImage expected = reference(rect, QStringLiteral("a\tb"), 20, list.font());
    EXPECT_EQ(image.copy(20, 0, 220, 16), expected.copy(20, 0, 220, 16));
}

TEST(TabExpansion, SegmentsStartAtTheNextStop)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // A fixed average width instead of the font's own makes the default stops round numbers: 8 * 7
    // = 56, then 112, and so on.
    const int avg = 7;
    const int wide = metrics.horizontalAdvance(QStringLiteral("wwwwwwwwwwwwwwww"));
    // These two checks guard the table below. Its numbers hold only if the long segment passes 56
    // and the one-letter segments are narrow enough not to run past the next stop.
    ASSERT_GT(wide, 8 * avg) << "the long segment must pass the first default stop";
    ASSERT_LT(metrics.horizontalAdvance(QStringLiteral("c")), 20) << "short segments stay short";
    struct Case {
        const char* name;
        QString text;
        // Where the first segment starts; the stops themselves are measured from 0, not from here.
        int x;
        QList<int> stops;
        QList<int> starts;
    };
    // A tab moves to the next stop strictly beyond the end of the segment. For a long segment of
    // 150 pixels, 150 / 56 + 1 = 3 gives 168. With stops {30, 60}, the third segment starts at 60
    // and ends before 112, the next multiple of 56. With {40, 20}, the stop 20 already lies behind
    // the text once 40 is used, so the list is exhausted and 56 follows. An empty segment standing
    // exactly on 56 moves on to 112.
    const QList<Case> cases = {
        {.name = "no tab", .text = QStringLiteral("abc"), .x = 20, .stops = {}, .starts = {20}},
        {.name = "no stops: every eight widths",
         .text = QStringLiteral("a\tb\tc"),
         .x = 20,
         .stops = {},
         .starts = {20, 56, 112}},
        {.name = "no stops: a long segment skips a stop",
         .text = QStringLiteral("wwwwwwwwwwwwwwww\tb"),
         .x = 0,
         .stops = {},
         .starts = {0, (wide / 56 + 1) * 56}},
        {.name = "one stop: its multiples",
         .text = QStringLiteral("a\tb\tc"),
         .x = 0,
         .stops = {30},
         .starts = {0, 30, 60}},
        {.name = "several: listed positions",
         .text = QStringLiteral("a\tb\tc\td"),
         .x = 20,
         .stops = {56, 112, 168},
         .starts = {20, 56, 112, 168}},
        {.name = "several: past the last, every eight widths",
         .text = QStringLiteral("a\tb\tc\td"),
         .x = 0,
         .stops = {30, 60},
         .starts = {0, 30, 60, 112}},
        {.name = "several: walked in list order",
         .text = QStringLiteral("a\tb\tc"),
         .x = 0,
         .stops = {40, 20},
         .starts = {0, 40, 56}},
        {.name = "several: stops before the text are passed",
         .text = QStringLiteral("a\tb"),
         .x = 20,
         .stops = {10, 40},
         .starts = {20, 40}},
        {.name = "adjacent tabs",
         .text = QStringLiteral("\t\tb"),
         .x = 0,
         .stops = {},
         .starts = {0, 56, 112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tabbedSegmentStarts(c.text, c.x, c.stops, avg, metrics), c.starts);
    }
}

TEST_F(PickListFixture, LongItemTextsAreDrawnWhole)
{
    // Three hundred letters before the tab, so a drawing routine that cut the text at a shorter
    // length would lose "end".
    const QString longText = QString(300, QLatin1Char('i')) + QStringLiteral("\tend");
    list.addItem(longText);
    const QRect rect(0, 0, 4000, 16);
    const QImage image = render(0, rect, false, {4000, 16});
    const int avg = list.fontMetrics().averageCharWidth();
    const int before = 20 + list.fontMetrics().horizontalAdvance(QString(300, QLatin1Char('i')));
    // The next default stop strictly past the long segment. With an average width of 7 and the
    // segment ending at 920, 920 / 56 + 1 = 17, so "end" starts at 952. The 4000-pixel surface
    // leaves room for it.
    const int end = (before / (8 * avg) + 1) * (8 * avg);
    bool inkAfterTab = false;
    // Looks for any non-background pixel in the 20 columns after the stop. It proves that text was
    // drawn there without depending on the shapes of the letters.
    for (int x = end; x < end + 20; ++x)
        for (int y = 0; y < 16; ++y)
            inkAfterTab = inkAfterTab || pixel(image, x, y) != kControl;
    EXPECT_TRUE(inkAfterTab);
}

TEST_F(PickListFixture, TabStopTextsAreParsedAndKept)
{
    // `entries` is what the list must hold after the assignment, even when it throws; `error` is
    // the exact message, or nullopt when no exception is expected.
    struct Case {
        QString value;
        QStringList entries;
        std::optional<QString> error;
    };
    // Entries are taken from left to right and those before the bad one are kept: "8;x;16" leaves
    // {"8"} and never reaches 16. A trailing or doubled separator makes an empty entry, so the
    // message starts with nothing before " is". A leading separator is different: the message
    // quotes the whole text ";8" and no entry is kept. An empty value clears the list without an
    // error.
    const QList<Case> cases = {
        {.value = QStringLiteral("8;16;24"), .entries = {"8", "16", "24"}, .error = std::nullopt},
        {.value = QString(), .entries = {}, .error = std::nullopt},
        {.value = QStringLiteral("12"), .entries = {"12"}, .error = std::nullopt},
        {.value = QStringLiteral("8; 16"),
         .entries = {"8", " 16"},
         .error = std::nullopt}, // kept as entered
        {.value = QStringLiteral("8;"),
         .entries = {"8"},
         .error = QStringLiteral(" is an invalid tab stop")},
        {.value = QStringLiteral(";8"),
         .entries = {},
         .error = QStringLiteral(";8 is an invalid tab stop")},
        {.value = QStringLiteral("8;x;16"),
         .entries = {"8"},
         .error = QStringLiteral("x is an invalid tab stop")},
        {.value = QStringLiteral("8;;16"),
         .entries = {"8"},
         .error = QStringLiteral(" is an invalid tab stop")},
        {.value = QStringLiteral("8;2.5"),
         .entries = {"8"},
         .error = QStringLiteral("2.5 is an invalid tab stop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Gives the list known entries before each case, so leftovers of 3 and 4 would show up in
        // the entries compared below.
        list.SetTabStops(QStringLiteral("3;4")); // replaced by every assignment
        std::optional<QString> error;
        try {
            list.SetTabStops(c.value);
        } catch (const TabStopError& e) {
            error = QString::fromStdString(e.what());
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(list.tabStopEntries(), c.entries);
        // Reading the value back joins the stored entries, so after a failed assignment it returns
        // the accepted part and not the text that was assigned.
        EXPECT_EQ(list.GetTabStops(), c.entries.join(QLatin1Char(';')));
    }
}

// Counts paint events on the object it is installed on.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, so counting does not stop the
        // painting.
        return false;
    }
};

TEST_F(PickListFixture, OnlyAcceptedTabStopsRepaint)
{
    list.addItem(QStringLiteral("x"));
    list.resize(200, 100);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    PaintCounter counter;
    // An item view paints on its viewport, so the filter has to be installed there and not on the
    // list itself.
    list.viewport()->installEventFilter(&counter);
    struct Case {
        QString value;
        bool repaints;
    };
    for (const Case& c : {Case{.value = QStringLiteral("8;16"), .repaints = true},
                          Case{.value = QString(), .repaints = false},
                          Case{.value = QStringLiteral("8;x"), .repaints = false}}) {
        SCOPED_TRACE(c.value.toStdString());
        // Delivers paints still waiting from showing the window or from the previous case;
        // otherwise they would be counted for this one.
        QCoreApplication::processEvents();
        counter.paints = 0;
        // The exception is expected for "8;x" and is dropped here because only the repaint
        // matters. That case keeps the entry 8 and still must not repaint.
        try {
            list.SetTabStops(c.value);
        } catch (const TabStopError&) {
        }
        QCoreApplication::processEvents();
        // Only whether a paint came is compared, since Qt may merge several update requests into
        // one paint event.
        EXPECT_EQ(counter.paints > 0, c.repaints);
    }
}

// Adds three items, a visible window and the two signal counters. The totals are never reset, so
// the numbers expected in the tests are cumulative.
struct ClickFixture : PickListFixture {
    int clicks = 0;
    int changes = 0;

    ClickFixture()
    {
        // In this mode a click toggles the clicked item and leaves the others as they are, which
        // the expected selections rely on.
        list.setSelectionMode(QAbstractItemView::MultiSelection);
        for (const char* name : {"alpha", "beta", "gamma"})
            list.addItem(QString::fromLatin1(name));
        list.resize(200, 100);
        QObject::connect(&list, &TPickList::OnClick, [this](TPickList* sender) {
            EXPECT_EQ(sender, &list);
            ++clicks;
        });
        QObject::connect(&list, &TPickList::OnChange, [this](TPickList* sender) {
            EXPECT_EQ(sender, &list);
            ++changes;
        });
        list.show();
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which GoogleTest
        // does not allow in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void clickItem(int row)
    {
        // The event goes to the viewport because visualItemRect gives viewport coordinates. The
        // item must be scrolled into view for its centre to be hit.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.item(row)).center());
    }
};

TEST_F(ClickFixture, ChangeFollowsClicksThatMoveTheItemIndex)
{
    EXPECT_EQ(list.lastIndex(), -1);
    struct Step {
        int row;
        int clicks;
        int changes;
        bool selected; // the clicked item afterwards
    };
    // Clicks always rise by one, while changes rise only when the row differs from the one of the
    // last change. Clicking 0, 0, 0, 2, 1, 1 gives changes 1, 1, 1, 2, 3, 3; the repeated clicks
    // only toggle the item.
    const QList<Step> steps = {
        {0, 1, 1, true},  // first click on item 0: index 0 differs from -1
        {0, 2, 1, false}, // the item of the previous change: toggled, no change
        {0, 3, 1, true},  {2, 4, 2, true}, {1, 5, 3, true}, {1, 6, 3, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        clickItem(s.row);
        EXPECT_EQ(clicks, s.clicks);
        EXPECT_EQ(changes, s.changes);
        EXPECT_EQ(list.Selected(s.row), s.selected);
        EXPECT_EQ(list.lastIndex(), list.ItemIndex());
    }
}

TEST_F(ClickFixture, PressingAndDraggingTogglesOnlyThePressedItem)
{
    const auto at = [this](int row) { return list.visualItemRect(list.item(row)).center(); };
    // Item 2 is selected beforehand so that the drag across it would reveal a toggle or a cleared
    // selection.
    list.item(2)->setSelected(true);
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at(0));
    for (int row : {1, 2, 1}) {
        // A move during a drag has no button that caused it but has the left button held, hence
        // NoButton followed by LeftButton. Sending it directly makes the view handle it before the
        // next step.
        QMouseEvent move(QEvent::MouseMove, at(row), list.viewport()->mapToGlobal(at(row)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &move);
    }
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at(1));
    EXPECT_TRUE(list.Selected(0));
    EXPECT_FALSE(list.Selected(1));
    EXPECT_TRUE(list.Selected(2));
    // The release happens over item 1, yet the index stays on the pressed item, and the whole
    // gesture counts as one click and one change.
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(ClickFixture, SelectingFromCodeRaisesNeitherClickNorChange)
{
    for (int i = 0; i < list.count(); ++i)
        list.item(i)->setSelected(true);
    list.setCurrentRow(2);
    list.item(1)->setSelected(false);
    list.clearSelection();
    list.addItem(QStringLiteral("delta"));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(changes, 0);
    // Code may move the current row, but lastIndex follows user input only and is still -1. The
    // click on row 2 below therefore counts as a change although row 2 is already current.
    EXPECT_EQ(list.lastIndex(), -1);

    // The focused item set from code is still new to the control when it is clicked.
    clickItem(2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(ClickFixture, KeysThatMoveTheFocusRaiseChange)
{
    clickItem(0);
    ASSERT_EQ(changes, 1);
    // An arrow key counts as a click as well, and as a change because the index moves from 0 to 1.
    // It does not select the item: the space key below toggles item 1 and it ends up selected.
    QTest::keyClick(list.viewport(), Qt::Key_Down);
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(changes, 2);
    QTest::keyClick(list.viewport(), Qt::Key_Space); // toggles the focused item
    EXPECT_TRUE(list.Selected(1));
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(changes, 2);
    QTest::keyClick(list.viewport(), Qt::Key_Down);
    // The second press cannot move further but still counts as a click, so clicks go from 3 to 5
    // while changes rise only from 2 to 3.
    QTest::keyClick(list.viewport(), Qt::Key_Down); // stays on the last item
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(clicks, 5);
    EXPECT_EQ(changes, 3);
}

TEST_F(ClickFixture, ClicksBelowTheItemsAreNoClicks)
{
    // Three 16-pixel items fill about the first 48 rows, so y = 95 lies in the empty area below
    // them.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(50, 95));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(ClickFixture, TheListPaintsItsItemsThroughDrawItem)
{
    list.item(1)->setSelected(true);
    // Without the focus there is no dotted frame, which DrawItem alone does not paint and which
    // would make the pictures differ.
    list.clearFocus();
    QCoreApplication::processEvents();
    // QImage comparison also takes the pixel format into account, so the grabbed picture is
    // converted to the format of the one drawn below.
    const QImage shown = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = list.visualItemRect(list.item(1));
    ASSERT_EQ(rect.height(), 16);
    QImage drawn(shown.size(), QImage::Format_RGB32);
    drawn.fill(kOutside);
    {
        QPainter painter(&drawn);
        list.DrawItem(painter, 1, rect, true);
    }
    EXPECT_EQ(shown.copy(rect), drawn.copy(rect));
}

TEST_F(ClickFixture, TheFocusedItemGetsADottedFrame)
{
    list.activateWindow();
    // The frame is expected only while the list has the focus, and the window must be active for
    // setFocus to take effect.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    list.setFocus();
    list.setCurrentRow(1);
    QCoreApplication::processEvents();
    const QImage shown = list.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = list.visualItemRect(list.item(1));
    QImage drawn(shown.size(), QImage::Format_RGB32);
    drawn.fill(kOutside);
    {
        QPainter painter(&drawn);
        // The selection is read from the list, so the reference matches whatever state
        // setCurrentRow left the item in.
        list.DrawItem(painter, 1, rect, list.Selected(1));
    }
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const bool edge =
                x == rect.left() || x == rect.right() || y == rect.top() || y == rect.bottom();
            // On the outermost ring, pixels whose x + y is even carry ink: at top = 16, x = 0 is
            // inked and x = 1 is not. The other pixels, inside and between the dots, must equal
            // the plain DrawItem result.
            const QColor expected = edge && (x + y) % 2 == 0 ? kInk : drawn.pixelColor(x, y);
            ASSERT_EQ(shown.pixelColor(x, y), expected) << x << "," << y;
        }
}

TEST_F(ClickFixture, OnlyTheStandardStyleUsesHighlightColours)
{
    const QColor highlight(0, 0, 128);
    QPalette colours = list.palette();
    colours.setColor(QPalette::Highlight, highlight);
    colours.setColor(QPalette::Inactive, QPalette::Highlight, highlight);
    list.setPalette(colours);
    list.item(1)->setSelected(true);
    struct Case {
        TSelectedStyle style;
        bool highlighted;
    };
    // The standard style comes first and last, so the highlight must also return after styles that
    // do not use it.
    for (const Case& c : {Case{.style = psStandard, .highlighted = true},
                          Case{.style = psCheckbox, .highlighted = false},
                          Case{.style = psBoldText, .highlighted = false},
                          Case{.style = psStandard, .highlighted = true}}) {
        SCOPED_TRACE(int(c.style));
        list.SetSelectedStyle(c.style);
        QCoreApplication::processEvents();
        const QImage shown = list.viewport()->grab().toImage();
        const QRect rect = list.visualItemRect(list.item(1));
        int marked = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                marked += shown.pixelColor(x, y) == highlight ? 1 : 0;
        // Requires more highlight pixels than one full row of the item, so a thin line in that
        // colour would not pass for a highlighted background.
        EXPECT_EQ(marked > rect.width(), c.highlighted);
    }
}

TEST_F(PickListFixture, SelectedStyleSwitchesTheDrawing)
{
    list.addItem(QStringLiteral("name"));
    const QRect rect(0, 0, 120, 16);
    // Taken before any style is set, so it records the default drawing. Setting psCheckbox
    // explicitly must reproduce it exactly, both at once and after a change to bold and back.
    const QImage check = render(0, rect, true);
    list.SetSelectedStyle(psCheckbox); // the current value: nothing changes
    EXPECT_EQ(render(0, rect, true), check);
    list.SetSelectedStyle(psBoldText);
    EXPECT_EQ(list.SelectedStyle(), psBoldText);
    EXPECT_NE(render(0, rect, true), check);
    list.SetSelectedStyle(psCheckbox);
    EXPECT_EQ(render(0, rect, true), check);
}

} // namespace
