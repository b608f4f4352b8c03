/*
 * Implements a list box that draws its own items and turns raw input into click and change
 * signals. Painting goes from the delegate to DrawItem, which picks a drawing routine by style;
 * the check box and bold routines hand the text to writeItemText, where tabs are expanded. Mouse
 * presses and keys run Qt's own handler inside runUserInput, while the selection model's signals
 * set a flag that decides whether Click follows. Changes made by code outside such input raise no
 * signal of this class.
 */
#include "selectdatabases/PickList.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

int toTabStop(const QString& entry)
{
    bool ok = false;
    const int value = entry.toInt(&ok, 10);
    if (!ok)
        throw TabStopError((entry + QStringLiteral(" is an invalid tab stop")).toStdString());
    return value;
}

// The next tab position after x: the first listed stop beyond x (the list is walked in order
// and never backwards); past the last listed stop, and with no stops, every `defaultWidth`.
int nextTabPosition(int x, const QList<int>& stops, qsizetype& nextStop, int defaultWidth)
{
    // A single stop is not a position but a repeating interval, so it skips this walk: with one
    // stop of 50, x = 50 gives 100 and x = 120 gives 150. With stops 40 and 80, x = 40 gives 80,
    // because a stop equal to x is already used up.
    if (stops.size() != 1) {
        while (nextStop < stops.size() && stops[nextStop] <= x)
            ++nextStop;
        if (nextStop < stops.size())
            return stops[nextStop];
    }
    const int width = stops.size() == 1 && stops[0] > 0 ? stops[0] : defaultWidth;
    // A zero width would cause a division by zero below; the tab then adds no space.
    if (width <= 0)
        return x;
    return (x / width + 1) * width;
}

} // namespace

// The result holds one start more than the text has tabs, which is also the number of pieces
// writeItemText gets from split. For x = 20, no stops, an average width of 6 and a first piece 30
// pixels wide, the tab moves 50 to 96, giving 20 and 96.
QList<int> tabbedSegmentStarts(const QString& text, int x, const QList<int>& stops,
                               int averageCharWidth, const QFontMetrics& metrics)
{
    QList<int> starts;
    qsizetype nextStop = 0;
    qsizetype begin = 0;
    starts << x;
    for (;;) {
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), begin);
        if (tab < 0)
            break;
        x += metrics.horizontalAdvance(text.mid(begin, tab - begin));
        x = nextTabPosition(x, stops, nextStop, 8 * averageCharWidth);
        starts << x;
        begin = tab + 1;
    }
    return starts;
}

// The list's standard dotted focus rectangle around the whole item: every other pixel of the
// outline.
static void drawFocusRect(QPainter& painter, const QRect& rect, const QColor& colour)
{
    const auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0)
            painter.fillRect(x, y, 1, 1, colour);
    };
    for (int x = rect.left(); x <= rect.right(); ++x) {
        dot(x, rect.top());
        dot(x, rect.bottom());
    }
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        dot(rect.left(), y);
        dot(rect.right(), y);
    }
}

class TPickList::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(TPickList* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (m_list->m_selectedStyle == psStandard) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        // A stored tab stop always converts, so this guard only keeps a surprise out of the
        // paint event.
        guarded([&] {
            m_list->DrawItem(*painter, index.row(), option.rect,
                             option.state.testFlag(QStyle::State_Selected));
        });
        painter->restore();
        if (option.state.testFlag(QStyle::State_HasFocus))
            drawFocusRect(*painter, option.rect, m_list->fontColor());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (m_list->m_selectedStyle == psStandard)
            return QStyledItemDelegate::sizeHint(option, index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // Text in the check box style starts at item height + 4, so this leaves 2 pixels after it:
        // height 16 and a 50 pixel text give 72.
        const int width = m_list->m_itemHeight + 6 + m_list->fontMetrics().horizontalAdvance(text);
        return {width, m_list->m_itemHeight};
    }

private:
    TPickList* m_list;
};

TPickList::TPickList(QWidget* owner) : QListWidget(owner)
{
    setItemDelegate(new Delegate(this));
    setUniformItemSizes(true);
    // Both signals are needed: toggling the current entry changes only the selection, and moving
    // the focus in a multiple-selection list may change only the current item.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TPickList::noteInputChange);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TPickList::noteInputChange);
}

TPickList::~TPickList() = default;

void TPickList::SetUseTabStops(bool value)
{
    if (value == m_useTabStops)
        return;
    m_useTabStops = value;
    viewport()->update();
}

void TPickList::SetSelectedStyle(TSelectedStyle value)
{
    if (value == m_selectedStyle)
        return;
    // The three drawn styles share one size hint, so a new layout is needed only on the way to or
    // from psStandard.
    const bool layoutChanges = (value == psStandard) != (m_selectedStyle == psStandard);
    m_selectedStyle = value;
    setUniformItemSizes(value != psStandard);
    if (layoutChanges)
        scheduleDelayedItemsLayout();
    viewport()->update();
}

QString TPickList::GetTabStops() const
{
    return m_tabStops.join(QLatin1Char(';'));
}

// The old stops are dropped before the new text is read. "8;16" is stored as 8 and 16; "8;x"
// throws at x and leaves just 8.
void TPickList::SetTabStops(const QString& value)
{
    m_tabStops.clear();
    if (value.isEmpty())
        return;
    QString entry;
    const auto append = [&] {
        // The number is discarded; the call is here to throw before a bad entry is stored, so that
        // tabStopPositions can convert each stored entry later.
        toTabStop(entry);
        m_tabStops << entry;
        entry.clear();
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char(';') && i > 0)
            append();
        else
            entry += value[i];
    }
    append();
    viewport()->update();
}

void TPickList::setItemHeight(int height)
{
    if (height <= 0 || height == m_itemHeight)
        return;
    m_itemHeight = height;
    scheduleDelayedItemsLayout();
    viewport()->update();
}

int TPickList::SelCount() const
{
    return static_cast<int>(selectionModel()->selectedRows().size());
}

bool TPickList::Selected(int index) const
{
    const QListWidgetItem* entry = item(index);
    return entry != nullptr && entry->isSelected();
}

QColor TPickList::Color() const
{
    return palette().color(QPalette::Base);
}

QColor TPickList::fontColor() const
{
    return palette().color(QPalette::Text);
}

// Computed afresh on each call, so the stops follow the control's font: entry 8 at an average
// width of 6 is 48 pixels.
QList<int> TPickList::tabStopPositions() const
{
    const int average = fontMetrics().averageCharWidth();
    QList<int> positions;
    positions.reserve(m_tabStops.size());
    for (const QString& entry : m_tabStops)
        positions << toTabStop(entry) * average;
    return positions;
}

void TPickList::DrawItem(QPainter& painter, int index, const QRect& rect, bool selected)
{
    switch (m_selectedStyle) {
    case psCheckbox:
        DrawCheckItem(painter, index, rect, selected);
        break;
    case psBoldText:
        DrawBoldItem(painter, index, rect, selected);
        break;
    case psStandard:
    case psOwnerDraw:
        // psStandard arrives here only when DrawItem is called directly, since the delegate leaves
        // that style to Qt.
        if (m_onDrawItem)
            m_onDrawItem(*this, index, painter, rect, selected);
        else
            drawDefaultItem(painter, index, rect, selected);
        break;
    }
}

void TPickList::DrawCheckItem(QPainter& painter, int index, const QRect& rect, bool selected)
{
    const QList<int> stops = tabStopPositions();
    const int left = rect.left();
    const int top = rect.top();
    const int h0 = m_itemHeight;
    const QColor ink = fontColor();

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect, Color());

    // The box from (left + 2, top + 1) to (left + H, top + H - 1), right and bottom exclusive.
    const QRect box(QPoint(left + 2, top + 1), QPoint(left + h0 - 1, top + h0 - 2));
    // Filling the box with ink and then all but its border with the base colour leaves a one-pixel
    // frame; at height 16 the box is 14 by 14.
    painter.fillRect(box, ink);
    painter.fillRect(box.adjusted(1, 1, -1, -1),
                     QGuiApplication::palette().color(QPalette::Active, QPalette::Base));

    if (selected) {
        // The check mark: vertical strokes three pixels tall, down then up.
        int h = rect.bottom() + 1 - top;
        // An odd height is used: 16 becomes 15, so y starts at 8 and the down strokes stand at 8,
        // 9, 10 and 11 for i = 2 to 5.
        if (h % 2 == 0)
            --h;
        int y = h / 2 + 1;
        for (int i = 2; i <= h / 3; ++i) {
            painter.fillRect(left + 1 + i, top + y, 1, 3, ink);
            ++y;
        }
        // The loop left y one below the top of the last stroke (12 at height 16), so two back
        // starts the rise one pixel above it (10); the rise ends at 4 for i = 12.
        y -= 2;
        for (int i = h / 3 + 1; i <= h - 3; ++i) {
            painter.fillRect(left + 1 + i, top + y, 1, 3, ink);
            --y;
        }
    }

    painter.setPen(ink);
    painter.setFont(font());
    writeItemText(painter, left + h0 + 4, top, item(index) ? item(index)->text() : QString(),
                  stops);
}

void TPickList::DrawBoldItem(QPainter& painter, int index, const QRect& rect, bool selected)
{
    const QList<int> stops = tabStopPositions();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect, Color());
    painter.setPen(fontColor());
    QFont itemFont = font();
    itemFont.setBold(selected);
    // Must precede writeItemText, which measures the pieces between tabs with the painter's
    // current font.
    painter.setFont(itemFont);
    writeItemText(painter, rect.left() + 2, rect.top(),
                  item(index) ? item(index)->text() : QString(), stops);
}

void TPickList::drawDefaultItem(QPainter& painter, int index, const QRect& rect, bool selected)
{
    const QPalette& colours = palette();
    painter.fillRect(rect, selected ? colours.color(QPalette::Highlight) : Color());
    painter.setPen(selected ? colours.color(QPalette::HighlightedText) : fontColor());
    painter.setFont(font());
    if (const QListWidgetItem* entry = item(index))
        painter.drawText(rect.left() + 2, rect.top() + painter.fontMetrics().ascent(),
                         entry->text());
}

void TPickList::writeItemText(QPainter& painter, int x, int y, const QString& text,
                              const QList<int>& stops) const
{
    const QFontMetrics metrics = painter.fontMetrics();
    const int baseline = y + metrics.ascent();
    if (!m_useTabStops) {
        painter.drawText(x, baseline, text);
        return;
    }
    // Stops are in widths of the control's font even when the item is drawn bold.
    const QList<int> starts =
        tabbedSegmentStarts(text, x, stops, fontMetrics().averageCharWidth(), metrics);
    const QStringList segments = text.split(QLatin1Char('\t'));
    for (qsizetype i = 0; i < segments.size(); ++i)
        painter.drawText(starts[i], baseline, segments[i]);
}

// OnClick comes first, then OnChange if the focused row differs from the one last recorded.
// Toggling the same entry twice gives two OnClick signals and at most one OnChange.
void TPickList::Click()
{
    emit OnClick(this);
    if (ItemIndex() != m_lastIndex)
        Change();
}

void TPickList::Change()
{
    // Recorded before the signal, so a handler that reads lastIndex sees the new row.
    m_lastIndex = ItemIndex();
    emit OnChange(this);
}

void TPickList::noteInputChange()
{
    if (m_inUserInput)
        m_inputChanged = true;
}

// One input can fire several selection signals, yet it ends in at most one Click, sent after Qt's
// handler has finished. The input flag is cleared before Click, so selection changes made by a
// signal handler are not counted as input.
void TPickList::runUserInput(const std::function<void()>& input, bool alwaysClick)
{
    m_inUserInput = true;
    m_inputChanged = false;
    input();
    m_inUserInput = false;
    if (m_inputChanged || alwaysClick)
        Click();
}

void TPickList::mousePressEvent(QMouseEvent* event)
{
    // Looked up before Qt handles the press. A left press on an entry counts as a click even when
    // it changes nothing.
    const bool onItem =
        indexAt(event->position().toPoint()).isValid() && event->button() == Qt::LeftButton;
    runUserInput([&] { QListWidget::mousePressEvent(event); }, onItem);
}

void TPickList::mouseMoveEvent(QMouseEvent* event)
{
    // In a multiple-selection list one click toggles one entry: moving with the button held
    // neither toggles the entries passed nor moves the focus to them.
    if (event->buttons() != Qt::NoButton && selectionMode() == QAbstractItemView::MultiSelection) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void TPickList::keyPressEvent(QKeyEvent* event)
{
    // A multiple-selection list reports every arrow key, moved or not.
    const bool arrow = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                       event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    const bool multiple = selectionMode() == QAbstractItemView::MultiSelection ||
                          selectionMode() == QAbstractItemView::ExtendedSelection;
    runUserInput([&] { QListWidget::keyPressEvent(event); }, arrow && multiple && count() > 0);
}
