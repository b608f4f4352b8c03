#pragma once

// The screen cursor of the schedule window and its views.

#include <QApplication>

namespace screencursor {

// The screen cursor is one value, as on the original platform: the default arrow ends every
// hourglass at once, however many were set.
inline void setScreenCursor(Qt::CursorShape shape)
{
    if (shape == Qt::ArrowCursor) {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    } else if (QApplication::overrideCursor()) {
        QApplication::changeOverrideCursor(shape);
    } else {
        QApplication::setOverrideCursor(shape);
    }
}

// Puts the default cursor back when the work under the hourglass ends, also by an error.
class Hourglass {
public:
    Hourglass() { setScreenCursor(Qt::WaitCursor); }
    ~Hourglass() { setScreenCursor(Qt::ArrowCursor); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

} // namespace screencursor
