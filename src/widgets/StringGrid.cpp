/*
 * Shows a grid of texts with a heading row and a first column that stays in place when the rest
 * scrolls sideways. The model counts the heading as grid row 0, while the views count from the
 * first data row, so a view's row r is grid row r + 1. Data texts come from a shared row source
 * until a cell is set; the block of rows around that cell is then copied and answers from there
 * on. The grid lays a second table view, showing column 0 alone, over the first; both share the
 * model, the selection and the vertical scroll position.
 */
#include "widgets/StringGrid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>
#include <QSignalBlocker>

// There is at least one column whatever is asked for. The headings are sized from m_colCount, so
// that member has to be initialised before them, which goes by the order of declaration in the
// class.
StringGridModel::StringGridModel(int colCount, QObject* parent)
    : QAbstractTableModel(parent), m_colCount(std::max(1, colCount)),
      m_headings(static_cast<std::size_t>(m_colCount))
{
}

StringGridModel::~StringGridModel() = default;

// Takes a grid row (0 = headings). A position outside the grid gives an empty text, so callers
// need no check of their own.
QString StringGridModel::cellText(int col, int row) const
{
    if (col < 0 || col >= m_colCount || row < 0 || row >= m_rowCount)
        return {};
    if (row == 0)
        return m_headings[static_cast<std::size_t>(col)];
    const std::size_t data = static_cast<std::size_t>(row - 1);
    const std::size_t index = data / BlockRows;
    // A stored block wins over the source, as it may hold changed cells. Without one, grid rows 1
    // to m_sourceRows are source rows 0 to m_sourceRows - 1, and the rows after them are empty.
    // m_sourceRows is above 0 only while m_source is set.
    if (index >= m_blocks.size() || !m_blocks[index]) {
        if (row <= m_sourceRows)
            return m_source->cell(data, col);
        return {};
    }
    const Block& block = *m_blocks[index];
    // A block keeps its texts joined in one string, row by row, with the end of each in ends; a
    // text begins where the one before it ends. With 3 columns, column 1 in the second row of a
    // block is slot 4, from ends[3] to ends[4].
    const std::size_t slot =
        (data % BlockRows) * static_cast<std::size_t>(m_colCount) + static_cast<std::size_t>(col);
    const std::size_t begin = slot == 0 ? 0 : block.ends[slot - 1];
    return QStringView(block.text.data() + begin, static_cast<qsizetype>(block.ends[slot] - begin))
        .toString();
}

QString StringGridModel::Cells(int col, int row) const
{
    return cellText(col, row);
}

// The block that holds data row `row` (1 or more), made on first use. A new block first takes over
// the texts of all its source rows, because cellText stops asking the source for them as soon as
// the block exists.
StringGridModel::Block& StringGridModel::blockFor(int row)
{
    const std::size_t index = static_cast<std::size_t>(row - 1) / BlockRows;
    if (index >= m_blocks.size())
        m_blocks.resize(index + 1);
    if (!m_blocks[index]) {
        auto block = std::make_unique<Block>();
        block->ends.assign(BlockRows * static_cast<std::size_t>(m_colCount), 0);
        // Rows of the source in this block keep their texts once the block is stored.
        const std::size_t first = index * BlockRows;
        const std::size_t last =
            std::min(first + BlockRows, static_cast<std::size_t>(std::max(0, m_sourceRows)));
        std::size_t slot = 0;
        for (std::size_t r = first; r < last; ++r)
            for (int c = 0; c < m_colCount; ++c) {
                const QString text = m_source->cell(r, c);
                block->text.append(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
                block->ends[slot++] = static_cast<std::uint32_t>(block->text.size());
            }
        // Slots after the last source row end where the text does, which makes them empty; left at
        // 0 they would end before they begin.
        std::fill(block->ends.begin() + static_cast<std::ptrdiff_t>(slot), block->ends.end(),
                  static_cast<std::uint32_t>(block->text.size()));
        m_blocks[index] = std::move(block);
    }
    return *m_blocks[index];
}

void StringGridModel::setCell(int col, int row, const QString& text)
{
    // Like the rows past the row count, cells outside the grid hold nothing.
    if (col < 0 || col >= m_colCount || row < 0 || row >= m_rowCount)
        return;
    if (row == 0) {
        m_headings[static_cast<std::size_t>(col)] = text;
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    Block& block = blockFor(row);
    const std::size_t slot =
        static_cast<std::size_t>(row - 1) % BlockRows * static_cast<std::size_t>(m_colCount) +
        static_cast<std::size_t>(col);
    const std::size_t begin = slot == 0 ? 0 : block.ends[slot - 1];
    const std::size_t oldLength = block.ends[slot] - begin;
    const std::size_t newLength = static_cast<std::size_t>(text.size());
    block.text.replace(begin, oldLength, reinterpret_cast<const char16_t*>(text.utf16()),
                       newLength);
    // The texts behind the changed one have moved, so their ends move by the same difference, and
    // so does the cell's own. A text of 3 characters replaced by one of 5 turns ends 3, 7, 9 from
    // that slot on into 5, 9, 11. Subtracting first cannot go below zero, since each of these ends
    // is at least oldLength.
    for (std::size_t s = slot; s < block.ends.size(); ++s)
        block.ends[s] = static_cast<std::uint32_t>(block.ends[s] - oldLength + newLength);
    const QModelIndex changed = index(row - 1, col);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

// Drops the old texts and the source and makes blocks for `count` data rows, rounded up to whole
// blocks, with every cell empty. The headings and the row count stay, and no view is told:
// finishRows has to follow.
void StringGridModel::beginRows(int count)
{
    m_blocks.clear();
    m_source.reset();
    m_sourceRows = 0;
    const std::size_t blocks = (static_cast<std::size_t>(count) + BlockRows - 1) / BlockRows;
    m_blocks.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        auto block = std::make_unique<Block>();
        block->ends.assign(BlockRows * static_cast<std::size_t>(m_colCount), 0);
        m_blocks.push_back(std::move(block));
    }
}

void StringGridModel::setDataRows(std::shared_ptr<const GridRowSource> source, int minRowCount)
{
    // Has to come before the new source is stored, since it resets m_source and m_sourceRows.
    beginRows(0);
    // One below the largest int leaves room for the heading row that is added to the count.
    const std::size_t filled =
        source ? std::min<std::size_t>(source->rowCount(), INT32_MAX - 1) : 0;
    if (filled > 0) {
        m_source = std::move(source);
        m_sourceRows = static_cast<int>(filled);
    }
    // The heading row counts too: 5 source rows with a minimum of 3 give 6 grid rows, with a
    // minimum of 10 they give 10, the last 4 of them empty.
    finishRows(std::max({1, minRowCount, static_cast<int>(filled) + 1}), 0);
}

// Closes what beginRows started: newRowCount includes the heading row, filledRows does not. The
// new texts have to be in place by now, because the signals sent from here make the views read
// them.
void StringGridModel::finishRows(int newRowCount, int filledRows)
{
    // The unfilled rows of the last block end where the filled ones do: empty cells.
    if (filledRows % BlockRows != 0) {
        Block& last = *m_blocks.back();
        const std::size_t from =
            static_cast<std::size_t>(filledRows % BlockRows) * static_cast<std::size_t>(m_colCount);
        std::fill(last.ends.begin() + static_cast<std::ptrdiff_t>(from), last.ends.end(),
                  static_cast<std::uint32_t>(last.text.size()));
    }
    const int oldRowCount = m_rowCount;
    if (newRowCount > oldRowCount) {
        // View rows are one less than grid rows: growing from 1 to 4 grid rows inserts view rows 0
        // to 2, and shrinking from 4 to 2 removes view rows 1 to 2.
        beginInsertRows({}, oldRowCount - 1, newRowCount - 2);
        m_rowCount = newRowCount;
        endInsertRows();
    } else if (newRowCount < oldRowCount) {
        beginRemoveRows({}, newRowCount - 1, oldRowCount - 2);
        m_rowCount = newRowCount;
        endRemoveRows();
    }
    // Rows present before and after were neither inserted nor removed, but their texts may be new.
    const int kept = std::min(oldRowCount, newRowCount) - 1;
    if (kept > 0)
        emit dataChanged(index(0, 0), index(kept - 1, m_colCount - 1), {Qt::DisplayRole});
}

// Cuts the stored texts down to a grid of rowCount rows, heading included. Without this, rows cut
// off and later added again would show their old texts.
void StringGridModel::truncateBlocks(int rowCount)
{
    const std::size_t dataRows = static_cast<std::size_t>(rowCount - 1);
    const std::size_t keep = (dataRows + BlockRows - 1) / BlockRows;
    if (m_blocks.size() > keep)
        m_blocks.resize(keep);
    // Nothing is left to cut when the rows end on a block's edge, or when the last block is not
    // stored and its rows still come from the source.
    if (dataRows % BlockRows == 0 || m_blocks.size() < keep || !m_blocks.back())
        return;
    Block& last = *m_blocks.back();
    const std::size_t slot = (dataRows % BlockRows) * static_cast<std::size_t>(m_colCount);
    // The last cell kept. With 3 columns and 2 rows kept in this block, slot is 6 and the text is
    // cut at ends[5]; the slots from 6 on become empty.
    const std::uint32_t end = last.ends[slot - 1];
    last.text.resize(end);
    std::fill(last.ends.begin() + static_cast<std::ptrdiff_t>(slot), last.ends.end(), end);
}

void StringGridModel::setRowCount(int count)
{
    count = std::max(1, count);
    if (count > m_rowCount) {
        beginInsertRows({}, m_rowCount - 1, count - 2);
        m_rowCount = count;
        endInsertRows();
    } else if (count < m_rowCount) {
        beginRemoveRows({}, count - 1, m_rowCount - 2);
        truncateBlocks(count);
        // Lowered along with the rows, so that growing again brings empty rows and not the
        // source's old ones.
        m_sourceRows = std::min(m_sourceRows, count - 1);
        m_rowCount = count;
        endRemoveRows();
    }
}

// Empties the data cells but keeps the headings and the number of rows, so the views need only a
// repaint of the texts and no change of rows.
void StringGridModel::clearDataRows()
{
    if (m_blocks.empty() && m_sourceRows == 0)
        return;
    m_blocks.clear();
    m_source.reset();
    m_sourceRows = 0;
    if (m_rowCount > 1)
        emit dataChanged(index(0, 0), index(m_rowCount - 2, m_colCount - 1), {Qt::DisplayRole});
}

int StringGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_colCount;
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.column(), index.row() + 1);
    case Qt::ToolTipRole: {
        // A text longer than its column is read whole here.
        const QString text = cellText(index.column(), index.row() + 1);
        // An invalid value for an empty cell means no tooltip.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::BackgroundRole:
        // Column 0 is a fixed column: drawn in the button face colour like the heading row.
        if (index.column() == 0)
            return QGuiApplication::palette().brush(QPalette::Button);
        return {};
    case Qt::ForegroundRole:
        // ... in the button text colour that goes with that face, light on a dark desktop.
        if (index.column() == 0)
            return QGuiApplication::palette().brush(QPalette::ButtonText);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_colCount)
        return {};
    if (role == Qt::DisplayRole)
        return m_headings[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Fixed cells cannot be selected; no cell can be edited.
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

StringGrid::StringGrid(int colCount, int rowCount, QWidget* parent)
    : QTableView(parent), m_model(new StringGridModel(colCount, this))
{
    setModel(m_model);
    m_model->setRowCount(rowCount);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone); // a grid clips its cells' text
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false); // Tab moves on to the next control, as in a grid without tabs
    // By pixels, so that no column can come to rest wholly under the fixed one.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_fixed = new QTableView(this);
    m_fixed->setModel(m_model);
    // After setModel, which gives the view a selection model of its own. Sharing the main view's
    // makes the current cell and the selection one for both.
    m_fixed->setSelectionModel(selectionModel());
    m_fixed->setFocusPolicy(Qt::NoFocus);
    m_fixed->setFrameShape(QFrame::NoFrame);
    m_fixed->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fixed->setWordWrap(false);
    m_fixed->setTextElideMode(Qt::ElideNone);
    m_fixed->setCornerButtonEnabled(false);
    m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->verticalHeader()->hide();
    m_fixed->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->horizontalHeader()->setSectionsClickable(false);
    m_fixed->horizontalHeader()->setHighlightSections(false);
    m_fixed->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int col = 1; col < m_model->ColCount(); ++col)
        m_fixed->setColumnHidden(col, true);
    // Puts the second view above the main viewport, so that columns scrolled to the left pass
    // beneath it.
    viewport()->stackUnder(m_fixed);
    // Each bar follows the other. This does not go round in circles, as a bar set to the value it
    // already has sends no signal.
    connect(m_fixed->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_fixed->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
        if (col == 0)
            m_fixed->setColumnWidth(0, size);
        placeFixedColumn();
    });
    placeFixedColumn();

    // The current cell starts at the first cell that is not fixed.
    if (m_model->rowCount() > 0 && colCount > 1)
        setCurrentIndex(m_model->index(0, 1));
}

// Brings both views' layouts up to date at once instead of when control returns to the event loop.
// The second view is laid out by the public call, since the one for pending layouts is protected
// in Qt.
void StringGrid::layOutNow()
{
    executeDelayedItemsLayout();
    m_fixed->doItemsLayout();
}

void StringGrid::placeFixedColumn()
{
    // The overrides below may be called by the base view while the constructor is still setting it
    // up, before the second view exists.
    if (!m_fixed)
        return;
    m_fixed->horizontalHeader()->setFont(horizontalHeader()->font());
    m_fixed->setColumnWidth(0, columnWidth(0));
    // Over the left edge of the viewport and the heading row, as high as the rows shown.
    m_fixed->setGeometry(
        verticalHeader()->isVisible() ? verticalHeader()->width() + frameWidth() : frameWidth(),
        frameWidth(), columnWidth(0), viewport()->height() + horizontalHeader()->height());
    // Set last, because a new height can change the second view's scroll range and a bar clamps
    // its value to the range it has. That view has no frame, so its rows get the same height as
    // the main viewport and both scroll over the same range.
    m_fixed->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

void StringGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    placeFixedColumn();
}

void StringGrid::updateGeometries()
{
    QTableView::updateGeometries();
    placeFixedColumn();
}

QModelIndex StringGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // The cursor never rests on a fixed cell, as clicks and arrows cannot select one.
    const QModelIndex moved = QTableView::moveCursor(cursorAction, modifiers);
    // Left from column 1, or Home, would arrive at column 0 and ends at column 1 of the same row
    // instead. A grid with a single column has nowhere else to go, so the move stands.
    if (moved.isValid() && moved.column() == 0 && m_model->ColCount() > 1)
        return m_model->index(moved.row(), 1);
    return moved;
}

void StringGrid::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    // Kept because the base call may scroll sideways as well as up and down.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    if (index.column() == 0) {
        // The fixed column always shows it: only the rows may move.
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    // A cell that came to rest under the fixed column is moved out beside it.
    const int hidden = columnWidth(0) - visualRect(index).left();
    // With a fixed column 80 wide and a cell whose left edge is at 50, 30 pixels are covered;
    // scrolling back by 30 puts the cell at 80. This needs the bar to count pixels, as the
    // constructor sets it to do.
    if (hidden > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

// Widths beyond the last column are ignored, and columns without a width keep the one they have.
void StringGrid::setColWidths(const std::vector<int>& widths)
{
    for (std::size_t i = 0; i < widths.size() && static_cast<int>(i) < ColCount(); ++i)
        setColumnWidth(static_cast<int>(i), widths[i]);
    placeFixedColumn();
}

void StringGrid::setDefaultRowHeight(int height)
{
    for (QTableView* view : {static_cast<QTableView*>(this), m_fixed}) {
        QHeaderView* rows = view->verticalHeader();
        // Only ever lowered: a height of 16 against a minimum of 20 makes the minimum 16, while a
        // height of 30 leaves it at 20.
        rows->setMinimumSectionSize(std::min(height, rows->minimumSectionSize()));
        {
            // The header tells its view of each row it resizes, a signal and a queued update
            // per row of a grid that already has thousands: each view is laid out once
            // instead.
            const QSignalBlocker quiet(rows);
            rows->setDefaultSectionSize(height);
        }
        // The heading row is as high as a data row. Both views need the same height here, or the
        // rows of the fixed column would not line up with the others.
        view->horizontalHeader()->setFixedHeight(height);
        view->doItemsLayout();
    }
    // The second view's height includes the heading row, which has just changed.
    placeFixedColumn();
}
