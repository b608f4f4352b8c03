#pragma once

// A list box for picking several entries: selected entries are marked by a drawn check box
// (the default) or by bold text instead of highlight colours, and tabs inside entry texts
// expand at stops given in average character widths.

#include "platform/ProgramError.h"

#include <QListWidget>
#include <QStringList>

#include <cstdint>
#include <functional>

class QPainter;

enum TSelectedStyle : std::uint8_t { psStandard, psCheckbox, psBoldText, psOwnerDraw };

// Raised for a tab-stop entry that is not an integer; the message is the entry followed by
// " is an invalid tab stop".
class TabStopError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

class TPickList : public QListWidget {
    Q_OBJECT
public:
    // Draws one item in the psOwnerDraw style.
    using DrawItemHandler = std::function<void(TPickList& control, int index, QPainter& painter,
                                               const QRect& rect, bool selected)>;

    explicit TPickList(QWidget* owner = nullptr);
    ~TPickList() override;

    bool UseTabStops() const { return m_useTabStops; }
    void SetUseTabStops(bool value);
    TSelectedStyle SelectedStyle() const { return m_selectedStyle; }
    void SetSelectedStyle(TSelectedStyle value);
    // The entries as they were entered, joined with ";".
    QString GetTabStops() const;
    // Throws TabStopError; the entries before the faulty one are kept.
    void SetTabStops(const QString& value);
    const QStringList& tabStopEntries() const { return m_tabStops; }

    int ItemHeight() const { return m_itemHeight; }
    void setItemHeight(int height);
    // The focused item (the list's current row), -1 when none.
    int ItemIndex() const { return currentRow(); }
    int SelCount() const;
    bool Selected(int index) const;
    // The item index recorded by the last Change.
    int lastIndex() const { return m_lastIndex; }

    void setOnDrawItem(DrawItemHandler handler) { m_onDrawItem = std::move(handler); }

    // The background colour of the items (the control's colour) and the text colour.
    QColor Color() const;
    QColor fontColor() const;
    // Tab stops in pixels from the control's left edge, in list order; throws TabStopError.
    QList<int> tabStopPositions() const;

    // Draws item `index` into `rect` by the selected style, as the list does for every item;
    // public so that an item can be rendered onto any surface.
    void DrawItem(QPainter& painter, int index, const QRect& rect, bool selected);

signals:
    void OnClick(TPickList* sender);
    void OnChange(TPickList* sender);

protected:
    // User input that changed the selection or the focused item (and, in a multiple-selection
    // list, every arrow key) lands here.
    virtual void Click();
    virtual void Change();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Delegate;
    friend class Delegate;

    void DrawCheckItem(QPainter& painter, int index, const QRect& rect, bool selected);
    void DrawBoldItem(QPainter& painter, int index, const QRect& rect, bool selected);
    void drawDefaultItem(QPainter& painter, int index, const QRect& rect, bool selected);
    void writeItemText(QPainter& painter, int x, int y, const QString& text,
                       const QList<int>& stops) const;
    void noteInputChange();
    void runUserInput(const std::function<void()>& input, bool alwaysClick);

    bool m_useTabStops = true;
    TSelectedStyle m_selectedStyle = psCheckbox;
    int m_lastIndex = -1;
    QStringList m_tabStops;
    int m_itemHeight = 16;
    DrawItemHandler m_onDrawItem;
    bool m_inUserInput = false;
    bool m_inputChanged = false;
};

// Pixel position of every character after tab expansion, exposed for the drawing tests:
// the x at which each segment between tabs starts, for text written at x with the given
// stops and average character width (tab origin 0).
QList<int> tabbedSegmentStarts(const QString& text, int x, const QList<int>& stops,
                               int averageCharWidth, const QFontMetrics& metrics);
