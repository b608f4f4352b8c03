#pragma once

#include <QLabel>

// A label whose text stands out of the surface: a light edge above and left of the lettering,
// a dark one below and right, then the face in the label's text colour.
class RaisedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    void setHighlightColor(const QColor& color);
    void setShadowColor(const QColor& color);
    QColor highlightColor() const { return m_highlight; }
    QColor shadowColor() const { return m_shadow; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_highlight = Qt::white;
    QColor m_shadow = Qt::darkGray;
};
