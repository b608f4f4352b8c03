/*
 * Draws a label's text three times, a highlight copy one pixel up and left, a shadow copy one
 * pixel down and right and the plain text last, so that the copies show only as edges.
 */
#include "widgets/RaisedLabel.h"

#include <QPainter>

void RaisedLabel::setHighlightColor(const QColor& color)
{
    m_highlight = color;
    update();
}

void RaisedLabel::setShadowColor(const QColor& color)
{
    m_shadow = color;
    update();
}

QSize RaisedLabel::sizeHint() const
{
    // Room for the one-pixel edges on either side.
    return QLabel::sizeHint() + QSize(2, 2);
}

void RaisedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // One pixel smaller on each side, so the shifted copies' rectangles stay inside the contents.
    const QRect area = contentsRect().adjusted(1, 1, -1, -1);
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    const QString shown = text();
    painter.setFont(font());
    painter.setPen(m_highlight);
    painter.drawText(area.translated(-1, -1), flags, shown);
    painter.setPen(m_shadow);
    painter.drawText(area.translated(1, 1), flags, shown);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, flags, shown);
}
