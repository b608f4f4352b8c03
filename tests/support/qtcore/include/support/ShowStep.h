#pragma once

// The schedule window's show step runs from the event loop once the window's first frame is on
// the screen, and its selection's rows come on the screen in the frame after it: a test that
// opens the window runs the events until both have, as the operator would see the window.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace testsupport {

// Runs the events for at most `ms` of real time, until `done` holds; whether it does.
template <class Done> bool waitFor(Done&& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop wait;
        QTimer::singleShot(5, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return done();
}

namespace detail {

// Says when the events posted before it have been sent: posted below the repaint's priority,
// it comes after the frame that those events asked for.
class PostedMarker : public QObject {
public:
    PostedMarker()
    {
        QCoreApplication::postEvent(this, new QEvent(kType), Qt::LowEventPriority - 1);
    }
    bool reached() const { return m_reached; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kType)
            return QObject::event(event);
        m_reached = true;
        return true;
    }

private:
    static inline const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    bool m_reached = false;
};

} // namespace detail

// Runs the events until `window.formShown()` and the frame that the show step asked for is
// painted, for at most `ms`; true when the step has run. A test that reads or moves the rows
// after it finds them drawn, so their texts are those of the show step's selection even when
// the host changes a table right after.
template <class Window> bool waitForShowStep(const Window& window, int ms = 10000)
{
    if (!waitFor([&] { return window.formShown(); }, ms))
        return false;
    const detail::PostedMarker painted;
    return waitFor([&] { return painted.reached(); }, ms);
}

} // namespace testsupport
