// The string grid model against a plain reference grid, the raised title label and the event
// pictures.

#include "support/CaseNames.h"
#include "support/HostBuilder.h"

#include "schedule/EventPictures.h"
#include "schedule/EventSelection.h"
#include "widgets/RaisedLabel.h"
#include "widgets/StringGrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

// ShownGrid lists seven widths and seven headings by position and reads the headings up to this
// count, so a change here needs both lists changed with it.
constexpr int Cols = 7;
// Row counts in the tests are built from the model's own block size, so they keep falling on both
// sides of a block boundary if that size changes.
constexpr int Block = StringGridModel::BlockRows;

// What a string grid holds, the obvious way: every cell of every row.
struct ReferenceGrid {
    // One empty row to begin with, the heading, so a fresh reference has a row count of 1.
    std::vector<std::array<QString, Cols>> rows = std::vector<std::array<QString, Cols>>(1);

    int rowCount() const { return static_cast<int>(rows.size()); }
    // Zero and negative counts leave the heading row alone. Rows cut off lose their texts, so
    // growing again brings back empty ones.
    void setRowCount(int n) { rows.resize(static_cast<std::size_t>(std::max(1, n))); }
    // A position outside the grid is ignored, because the mixed test writes there on purpose.
    void setCell(int col, int row, const QString& text)
    {
        if (row >= 0 && row < rowCount() && col >= 0 && col < Cols)
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = text;
    }
    // Starts at row 1: the heading keeps its texts and the row count does not change.
    void clearData()
    {
        for (std::size_t r = 1; r < rows.size(); ++r)
            rows[r] = {};
    }
    // Data row r lands in grid row r + 1, below the heading. Cells past the last column are
    // dropped, and columns that a short row does not reach stay empty.
    void setData(const std::vector<QStringList>& data)
    {
        // Needed before the resize, which keeps the rows that still fit: without it a short new
        // row would leave old texts in its missing columns.
        clearData();
        // Empty data still gives two rows, the heading and one blank row; three data rows give
        // four.
        setRowCount(std::max(2, static_cast<int>(data.size()) + 1));
        for (std::size_t r = 0; r < data.size(); ++r)
            for (int c = 0; c < Cols && c < data[r].size(); ++c)
                rows[r + 1][static_cast<std::size_t>(c)] = data[r][c];
    }
};

::testing::AssertionResult sameCells(const StringGridModel& grid, const ReferenceGrid& ref)
{
    if (grid.RowCount() != ref.rowCount())
        return ::testing::AssertionFailure()
               << "row count " << grid.RowCount() << " instead of " << ref.rowCount();
    // RowCount() counts the heading, while the Qt model's rowCount() leaves it to the header and
    // is one lower.
    if (grid.rowCount() != ref.rowCount() - 1)
        return ::testing::AssertionFailure() << "model rows " << grid.rowCount();
    for (int row = 0; row < ref.rowCount(); ++row)
        for (int col = 0; col < Cols; ++col) {
            const QString& want =
                ref.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
            if (grid.Cells(col, row) != want)
                return ::testing::AssertionFailure()
                       << "cell (" << col << ", " << row << ") is \""
                       << grid.Cells(col, row).toStdString() << "\" instead of \""
                       << want.toStdString() << "\"";
        }
    return ::testing::AssertionSuccess();
}

// The tag shifts widths and text lengths, so successive fills differ. With tag 3, row 0 has three
// cells, the first "aaa0", row 5 has eight, one too many for the grid, and row 6 has none.
std::vector<QStringList> someRows(int count, int tag)
{
    std::vector<QStringList> rows;
    for (int r = 0; r < count; ++r) {
        QStringList row;
        // Rows of every width up to one more than the grid has, and cells of varying length.
        const int width = (r + tag) % (Cols + 2);
        // The row number at the end keeps every cell given here non-empty, even where the repeated
        // letter comes out zero times.
        for (int c = 0; c < width; ++c)
            row << QString(static_cast<qsizetype>((r * 7 + c + tag) % 13), QChar(u'a' + c)) +
                       QString::number(r);
        rows.push_back(row);
    }
    return rows;
}

// Rows given as a source: their texts are made when read; counts how many were made.
class ListSource : public GridRowSource {
public:
    explicit ListSource(std::vector<QStringList> rows) : m_rows(std::move(rows)) {}
    std::size_t rowCount() const override { return m_rows.size(); }
    // A column past the end of a short row reads as an empty text; the row itself must exist.
    QString cell(std::size_t row, int column) const override
    {
        ++made;
        return m_rows[row].value(column);
    }
    // Mutable because cell() is const and still has to count.
    mutable int made = 0;

private:
    std::vector<QStringList> m_rows;
};

// Applies each random operation to the model and to the reference alike, so that the two may
// differ only through an error in one of them.
TEST(StringGridModel, FollowsTheReferenceThroughMixedOperations)
{
    StringGridModel grid(Cols);
    // Watches the model's signals and indexes during every change and aborts the run at the first
    // breach of the Qt model rules.
    QAbstractItemModelTester tester(&grid, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ReferenceGrid ref;
    // The fixed seed lets a failure at a given step be repeated.
    std::mt19937 random(20240229);
    const auto pick = [&random](int n) {
        return static_cast<int>(random() % static_cast<unsigned>(n));
    };
    for (int step = 0; step < 400; ++step) {
        // Four draws in ten change the grid in bulk; the other six, 4 to 9, fall to the default
        // and edit one cell.
        switch (pick(10)) {
        case 0: {
            // May be 0, which must leave the heading row in both grids.
            const int n = pick(3 * Block);
            grid.setRowCount(n);
            ref.setRowCount(n);
            break;
        }
        case 1:
            grid.clearDataRows();
            ref.clearData();
            break;
        case 2: {
            const auto rows = someRows(pick(2 * Block + 50), step);
            grid.setDataRows(rows);
            ref.setData(rows);
            break;
        }
        case 3: {
            const auto rows = someRows(pick(2 * Block + 50), step);
            // The same rows as a plain fill, but handed over as a source: the reference takes them
            // directly, so the two ways of filling must look the same.
            grid.setDataRows(std::make_shared<ListSource>(rows));
            ref.setData(rows);
            break;
        }
        default: {
            // Edits mostly inside the grid, some outside it, of every length including none.
            const int col = pick(Cols + 1) - (pick(20) == 0 ? 1 : 0);
            // Reaches up to three rows past the end: with 10 rows the draw is 0 to 12, and 10 to
            // 12 lie outside.
            const int row = pick(ref.rowCount() + 3);
            const QString text =
                pick(4) == 0 ? QString() : QString(pick(30), QChar(u'x' + pick(3)));
            grid.setCell(col, row, text);
            ref.setCell(col, row, text);
        }
        }
        // A comparison reads every cell, so it runs only at each twentieth step. It asserts,
        // because after a first difference the later ones would say nothing new.
        if (step % 20 == 0) {
            ASSERT_TRUE(sameCells(grid, ref)) << "after step " << step;
        }
    }
    // The last comparison in the loop is after step 380; this one covers steps 381 to 399.
    EXPECT_TRUE(sameCells(grid, ref));
}

struct ShrinkCase {
    // Counts data rows only, whereas shrinkTo counts the heading too.
    int filled;
    int shrinkTo;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const ShrinkCase& c, std::ostream* os)
{
    *os << c.filled << "RowsTo" << c.shrinkTo;
}

class Shrinking : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(Shrinking, DropsTheCutRowsSoGrowingShowsThemEmpty)
{
    StringGridModel grid(Cols);
    ReferenceGrid ref;
    const auto rows = someRows(GetParam().filled, 3);
    grid.setDataRows(rows);
    ref.setData(rows);
    grid.setRowCount(GetParam().shrinkTo);
    ref.setRowCount(GetParam().shrinkTo);
    ASSERT_TRUE(sameCells(grid, ref));
    // Back to the size before the cut. With 30 rows filled and a cut to 2, only data row 1 keeps
    // its texts and grid rows 2 to 30 must come back empty.
    grid.setRowCount(GetParam().filled + 1);
    ref.setRowCount(GetParam().filled + 1);
    EXPECT_TRUE(sameCells(grid, ref));
}

// With the heading counted, Block + 1 leaves exactly one block of data rows, Block + 2 one row
// more and Block one row fewer. Both 1 and 0 leave only the heading.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Shrinking,
    ::testing::Values(ShrinkCase{.filled = 2 * Block + 10, .shrinkTo = Block + 1},
                      ShrinkCase{.filled = 2 * Block + 10, .shrinkTo = Block + 2},
                      ShrinkCase{.filled = 2 * Block + 10, .shrinkTo = Block},
                      ShrinkCase{.filled = 2 * Block + 10, .shrinkTo = 1},
                      ShrinkCase{.filled = 2 * Block + 10, .shrinkTo = 0},
                      ShrinkCase{.filled = 30, .shrinkTo = 2}),
    testsupport::PrintedCaseName());

TEST(StringGridModel, RowCountAndBulkFilling)
{
    StringGridModel grid(Cols);
    grid.setRowCount(12000);
    grid.setCell(0, 0, "Heading");
    // An empty fill takes the 12000 rows down to the heading and one blank row, and the heading
    // text outlives it.
    grid.setDataRows(std::vector<GridRow>{});
    EXPECT_EQ(grid.RowCount(), 2) << "never fewer than two rows";
    EXPECT_EQ(grid.Cells(0, 0), "Heading");

    std::vector<GridRow> rows(3);
    // Third data row, read back below as grid row 3.
    rows[2][6] = "last";
    grid.setDataRows(rows);
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cells(6, 3), "last");
    grid.clearDataRows();
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cells(6, 3), "");
    EXPECT_EQ(grid.Cells(0, 0), "Heading");
    // A negative count is taken as 1, not refused.
    grid.setRowCount(-5);
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST(StringGridModel, SourceRowsAreMadeOnlyWhenRead)
{
    // All rows but one are empty lists, whose cells ListSource reads as empty texts.
    std::vector<QStringList> rows(1'000'000);
    rows[700'000] = QStringList{"Main (ABC)", "6/15/26"};
    auto source = std::make_shared<ListSource>(std::move(rows));
    StringGridModel grid(Cols);
    grid.setRowCount(12000);
    grid.setDataRows(source);
    EXPECT_EQ(grid.RowCount(), 1'000'001);
    EXPECT_EQ(source->made, 0) << "filling the grid makes no texts";
    // Model rows start below the heading, so model row 700'000 is source row 700'000 but grid row
    // 700'001 when asked for through Cells.
    EXPECT_EQ(grid.data(grid.index(700'000, 1)).toString(), "6/15/26");
    EXPECT_EQ(source->made, 1);
    // A cell written into a source row keeps the texts of the rows around it.
    grid.setCell(3, 700'002, "CALL");
    // The filled row is the direct neighbour of the edited one, so it would show a loss if the
    // edit replaced the texts around it.
    EXPECT_EQ(grid.Cells(0, 700'001), "Main (ABC)");
    EXPECT_EQ(grid.Cells(3, 700'002), "CALL");
    grid.clearDataRows();
    EXPECT_EQ(grid.RowCount(), 1'000'001);
    EXPECT_EQ(grid.Cells(0, 700'001), "");
}

TEST(StringGridModel, HeadingRowIsTheHeaderAndNoCellIsEditable)
{
    StringGridModel grid(Cols);
    grid.setRowCount(3);
    // Set up before the heading is written, since a spy counts only the signals sent after it was
    // made.
    QSignalSpy headerChanged(&grid, &QAbstractItemModel::headerDataChanged);
    grid.setCell(4, 0, "Company");
    EXPECT_EQ(headerChanged.count(), 1);
    EXPECT_EQ(grid.headerData(4, Qt::Horizontal).toString(), "Company");
    grid.setCell(4, 1, "Acme");
    // Model row 0 is grid row 1, the first below the heading.
    EXPECT_EQ(grid.data(grid.index(0, 4)).toString(), "Acme");
    EXPECT_EQ(grid.rowCount(), 2);
    for (int col = 0; col < Cols; ++col) {
        const Qt::ItemFlags flags = grid.flags(grid.index(0, col));
        EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable)) << col;
        // Column 0 is the fixed column: it cannot be selected, and it alone has a background of
        // its own.
        EXPECT_EQ(flags.testFlag(Qt::ItemIsSelectable), col != 0) << col;
        EXPECT_EQ(grid.data(grid.index(0, col), Qt::BackgroundRole).isValid(), col == 0) << col;
    }
}

// The grid as the schedule window sets it up, with rows whose cells say where they are.
struct ShownGrid {
    StringGrid grid{Cols, 12000};
    ShownGrid()
    {
        // The columns below add up to 574 pixels, more than this width, which gives the grid its
        // sideways scroll range.
        grid.resize(509, 289);
        grid.setColWidths({75, 75, 75, 75, 124, 75, 75});
        grid.setDefaultRowHeight(17);
        const QStringList headings{"Database/Who", "Date",      "Time",   "Type",
                                   "Company",      "Last Name", "Summary"};
        for (int col = 0; col < Cols; ++col)
            grid.setCell(col, 0, headings[col]);
        std::vector<QStringList> rows;
        for (int r = 1; r <= 400; ++r) {
            QStringList row;
            // Every cell has a text of its own, such as "3:17" for column 3 of grid row 17, so a
            // shifted row or column changes the picture.
            for (int col = 0; col < Cols; ++col)
                row << QString("%1:%2").arg(col).arg(r);
            rows.push_back(row);
        }
        grid.gridModel()->setDataRows(rows, 12000);
        grid.show();
        grid.grab(); // lays the view out
    }
    // The strip of the grid that the first column covers, frame included, down to the
    // scroll bar.
    QImage firstColumn()
    {
        const int width = grid.frameWidth() + grid.columnWidth(0);
        // The viewport's height leaves out the horizontal scroll bar, whose slider moves and would
        // make the pictures differ.
        const int height =
            grid.frameWidth() + grid.horizontalHeader()->height() + grid.viewport()->height();
        return grid.grab(QRect(0, 0, width, height)).toImage();
    }
};

TEST(StringGrid, FirstColumnStaysWhenScrolledSideways)
{
    ShownGrid shown;
    StringGrid& grid = shown.grid;
    QScrollBar* sideways = grid.horizontalScrollBar();
    // With no range, each setValue below would be held at 0 and the first column would stay put
    // without proving anything.
    ASSERT_GT(sideways->maximum(), 0) << "the columns are wider than the grid";
    const QImage before = shown.firstColumn();
    const QImage wholeBefore = grid.grab().toImage();
    for (int value : {1, 75, sideways->maximum()}) {
        sideways->setValue(value);
        EXPECT_EQ(shown.firstColumn(), before) << "scrolled by " << value;
        EXPECT_NE(grid.grab().toImage(), wholeBefore) << "the other columns moved";
    }
    ASSERT_NE(grid.fixedColumnView(), nullptr);
    EXPECT_EQ(grid.fixedColumnView()->model()->headerData(0, Qt::Horizontal).toString(),
              "Database/Who");
}

TEST(StringGrid, FirstColumnFollowsTheRowsAndCoversNoCurrentCell)
{
    ShownGrid shown;
    StringGrid& grid = shown.grid;
    QTableView* fixed = grid.fixedColumnView();
    ASSERT_NE(fixed, nullptr);
    // The closing 0 checks the way back up from the end as well.
    for (int value : {37, 350, grid.verticalScrollBar()->maximum(), 0}) {
        grid.verticalScrollBar()->setValue(value);
        // Compared at the top and the bottom edge of the viewport, so that a difference in row
        // height or offset shows too.
        EXPECT_EQ(fixed->rowAt(0), grid.rowAt(0)) << "scrolled down by " << value;
        EXPECT_EQ(fixed->rowAt(grid.viewport()->height() - 1),
                  grid.rowAt(grid.viewport()->height() - 1));
    }
    // A wheel turn over the fixed column scrolls the whole grid.
    fixed->verticalScrollBar()->setValue(120);
    // The link runs both ways: here the fixed column's own scroll bar moves the grid.
    EXPECT_EQ(grid.verticalScrollBar()->value(), 120);

    // Walking left from the last column keeps the current cell beside the fixed column.
    grid.setFocus();
    grid.setCurrentIndex(grid.model()->index(5, Cols - 1));
    // Five presses lead from column 6 to column 1; the other three must leave the current cell
    // there.
    for (int step = 0; step < Cols + 1; ++step) {
        QTest::keyClick(&grid, Qt::Key_Left);
        const QModelIndex current = grid.currentIndex();
        EXPECT_GE(current.column(), 1);
        // The fixed column covers the left of the viewport, so a cell starting before its width
        // would be partly hidden.
        EXPECT_GE(grid.visualRect(current).left(), grid.columnWidth(0)) << current.column();
    }
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_EQ(grid.currentIndex().column(), 1);
}

// The bounding box of the pixels of one colour.
QRect boxOf(const QImage& image, const QColor& color)
{
    // Stays null when no pixel has the colour, which the isEmpty checks in the label test rely on.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(RaisedLabel, LightEdgeAboveLeftDarkEdgeBelowRight)
{
    RaisedLabel label("I");
    QFont font("Arial");
    font.setPixelSize(24);
    label.setFont(font);
    QPalette palette = label.palette();
    const QColor face(0, 0, 128);
    const QColor surface(192, 192, 192);
    palette.setColor(QPalette::WindowText, face);
    palette.setColor(QPalette::Window, surface);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.resize(40, 40);
    label.setAlignment(Qt::AlignCenter);
    // Without antialiasing the three colours stay exact.
    font.setStyleStrategy(QFont::NoAntialias);
    // The label keeps its own copy of the font from the first setFont, so the changed strategy
    // reaches it only through this second call.
    label.setFont(font);

    const QImage image = label.grab().toImage();
    const QRect faceBox = boxOf(image, face);
    const QRect light = boxOf(image, label.highlightColor());
    const QRect dark = boxOf(image, label.shadowColor());
    ASSERT_FALSE(faceBox.isEmpty());
    ASSERT_FALSE(light.isEmpty());
    ASSERT_FALSE(dark.isEmpty());
    // If the face starts at (18, 10), the light edge must start at (17, 9), one pixel up and to
    // the left; the dark edge ends one pixel further down and to the right.
    EXPECT_EQ(light.topLeft(), faceBox.topLeft() - QPoint(1, 1));
    EXPECT_EQ(dark.bottomRight(), faceBox.bottomRight() + QPoint(1, 1));
}

TEST(EventPictures, FourDistinctPicturesInSixteenColours)
{
    // qRgb gives opaque values, so the pixels read below have their alpha set to full before they
    // are looked up here.
    const QSet<QRgb> palette{
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    std::vector<QImage> images;
    for (EventPicture kind :
         {EventPicture::Call, EventPicture::Meeting, EventPicture::Letter, EventPicture::Todo}) {
        const QImage image = eventPicture(kind);
        EXPECT_EQ(image.size(), QSize(32, 32));
        QSet<QRgb> used;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                used.insert(image.pixel(x, y) | 0xff000000u);
        EXPECT_GE(used.size(), 3) << "a picture, not a blank";
        for (QRgb colour : used)
            EXPECT_TRUE(palette.contains(colour)) << std::hex << colour;
        // Each picture is compared with those before it and added only afterwards, so never with
        // itself: six comparisons for the four pictures.
        for (const QImage& other : images)
            EXPECT_NE(image, other);
        images.push_back(image);
    }
}

} // namespace
