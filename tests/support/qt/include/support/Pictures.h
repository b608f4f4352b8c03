#pragma once

// Checks of what a grabbed window shows: ink in an area, where it lies, a picture found in it.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdlib>
#include <optional>

namespace pictures {

inline bool differs(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue()) >
           120;
}

// Pixels in the area that differ clearly from the given background.
inline int inkIn(const QImage& image, const QRect& area, const QColor& background)
{
    int ink = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ink += differs(image.pixelColor(x, y), background);
    return ink;
}

// Pixels in the area of exactly this colour.
inline int pixelsOf(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

// The smallest rectangle that holds the area's ink; empty when there is none.
inline QRect inkBounds(const QImage& image, const QRect& area, const QColor& background)
{
    QRect bounds;
    const QRect clipped = area & image.rect();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (differs(image.pixelColor(x, y), background))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Where every opaque pixel of `picture` stands unchanged in `image` with its top left corner
// inside `area`, if anywhere.
inline std::optional<QPoint> findPicture(const QImage& image, const QImage& picture,
                                         const QRect& area)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int top = area.top(); top + argb.height() <= area.bottom() + 1; ++top)
        for (int left = area.left(); left + argb.width() <= area.right() + 1; ++left) {
            bool same = true;
            for (int y = 0; same && y < argb.height(); ++y)
                for (int x = 0; same && x < argb.width(); ++x) {
                    const QRgb p = argb.pixel(x, y);
                    if (qAlpha(p) == 255 &&
                        QColor(image.pixel(left + x, top + y)).rgb() != QColor(p).rgb())
                        same = false;
                }
            if (same)
                return QPoint(left, top);
        }
    return std::nullopt;
}

// The rectangle of `widget` in the coordinates of `top`, one of its ancestors.
inline QRect areaIn(const QWidget& top, const QWidget& widget)
{
    return QRect(widget.mapTo(&top, QPoint(0, 0)), widget.size());
}

} // namespace pictures
