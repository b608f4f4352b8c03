#pragma once

// The schedule window's show step runs from the event loop once the window is on the screen:
// a test that opens the window runs the events until it has.

#include <QCoreApplication>
#include <QEventLoop>

namespace testsupport {

// Runs the events until `window.formShown()`, for at most `ms`; true when the step has run.
template <class Window> bool waitForShowStep(const Window& window, int ms = 2000)
{
    for (int i = 0; i < ms / 10 && !window.formShown(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return window.formShown();
}

} // namespace testsupport
