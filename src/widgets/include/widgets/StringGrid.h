#pragma once

// A text grid with the string grid's semantics: RowCount counts the heading row (row 0), cells
// are addressed as (column, row), the rows past the filled ones are empty. Made to hold a
// million rows: no widget per cell, rows packed into blocks of one text buffer each, blocks that
// hold nothing are not stored, and a change of the row count does no work per row.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Rows whose texts are made when they are asked for (the rows on screen), instead of stored.
class GridRowSource {
public:
    virtual ~GridRowSource() = default;
    virtual std::size_t rowCount() const = 0;
    virtual QString cell(std::size_t row, int column) const = 0;
};

class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StringGridModel(int colCount, QObject* parent = nullptr);
    ~StringGridModel() override;

    int ColCount() const { return m_colCount; }
    // Rows of the grid, the heading row included; never below 1.
    int RowCount() const { return m_rowCount; }
    void setRowCount(int count);

    QString Cells(int col, int row) const;
    void setCell(int col, int row, const QString& text);

    // Every cell of rows 1 and up becomes empty; the row count stays.
    void clearDataRows();
    // Row count = max(minRowCount, rows + 1); rows 1.. get the given texts (a row's missing
    // columns stay empty, extra ones are ignored); the rows after them are empty.
    template <class Row> void setDataRows(const std::vector<Row>& rows, int minRowCount = 2);
    // The same with rows 1.. taken from `source` when they are read; setCell on such a row
    // stores its block's texts from then on.
    void setDataRows(std::shared_ptr<const GridRowSource> source, int minRowCount = 2);

    // QAbstractTableModel: the heading row is the horizontal header, data row r is model row r-1.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static constexpr int BlockRows = 1024;

private:
    // BlockRows rows: their cells' texts one after another, and where each cell ends.
    struct Block {
        std::u16string text;
        std::vector<std::uint32_t> ends; // BlockRows * colCount offsets into text
    };

    QString cellText(int col, int row) const;
    Block& blockFor(int row); // materialises an empty block when needed
    void beginRows(int count);
    void finishRows(int newRowCount, int filledRows);
    void truncateBlocks(int rowCount); // drops the cells of rows >= rowCount

    int m_colCount;
    int m_rowCount = 1;
    std::vector<QString> m_headings;
    std::vector<std::unique_ptr<Block>> m_blocks; // data row r lives in block (r-1)/BlockRows
    // Data rows 1..m_sourceRows whose block is not stored come from m_source.
    std::shared_ptr<const GridRowSource> m_source;
    int m_sourceRows = 0;
};

template <class Row>
void StringGridModel::setDataRows(const std::vector<Row>& rows, int minRowCount)
{
    const std::size_t filled = rows.size();
    const std::size_t cols = static_cast<std::size_t>(m_colCount);
    beginRows(static_cast<int>(filled));
    for (std::size_t first = 0; first < filled; first += BlockRows) {
        const std::size_t last = std::min(filled, first + BlockRows);
        // One allocation per block: the texts' total length first.
        std::size_t length = 0;
        for (std::size_t i = first; i < last; ++i) {
            std::size_t col = 0;
            for (const auto& cell : rows[i]) {
                if (col++ == cols)
                    break;
                length += static_cast<std::size_t>(QStringView(cell).size());
            }
        }
        Block& block = *m_blocks[first / BlockRows];
        block.text.resize(length);
        char16_t* out = block.text.data();
        std::uint32_t end = 0;
        for (std::size_t i = first; i < last; ++i) {
            std::uint32_t* ends = block.ends.data() + (i - first) * cols;
            std::size_t col = 0;
            for (const auto& cell : rows[i]) {
                if (col == cols)
                    break;
                const QStringView text(cell);
                std::copy_n(text.utf16(), text.size(), out + end);
                end += static_cast<std::uint32_t>(text.size());
                ends[col++] = end;
            }
            for (; col < cols; ++col)
                ends[col] = end;
        }
    }
    const int wanted = static_cast<int>(std::min<std::size_t>(filled + 1, INT32_MAX));
    finishRows(std::max({1, minRowCount, wanted}), static_cast<int>(filled));
}

// The view: fixed row height, fixed column widths, the heading row as the horizontal header and
// column 0 in the grey of fixed cells; read only. Column 0 is fixed: a second view of the same
// model shows it over the left edge and follows the vertical scrolling, so that scrolling
// sideways moves only the other columns, as the heading row stays when scrolling down.
class StringGrid : public QTableView {
    Q_OBJECT
public:
    StringGrid(int colCount, int rowCount, QWidget* parent = nullptr);

    StringGridModel* gridModel() const { return m_model; }

    int ColCount() const { return m_model->ColCount(); }
    int RowCount() const { return m_model->RowCount(); }
    void setRowCount(int count) { m_model->setRowCount(count); }
    QString Cells(int col, int row) const { return m_model->Cells(col, row); }
    void setCell(int col, int row, const QString& text) { m_model->setCell(col, row, text); }
    void setColWidths(const std::vector<int>& widths);
    void setDefaultRowHeight(int height);

    // Lays out a changed row count now instead of in the views' deferred pass, so that the new
    // rows are painted in the same frame as the rest of the window.
    void layOutNow();

    // The view that shows the fixed column.
    QTableView* fixedColumnView() const { return m_fixed; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    void placeFixedColumn();

    StringGridModel* m_model;
    QTableView* m_fixed = nullptr;
};
