// The frames that the schedule window paints: at the start a frame of the window as made (the
// grid and the status line empty) before the show step's selection, then the show step's
// effects in their order and a frame with its rows; when the operator changes the day count,
// the new rows, the status line and the spin box come on the screen together, in one frame, not
// in a first frame followed by a second once the grid has laid itself out again.

#include "support/HostBuilder.h"
#include "support/ShowStep.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The window's repaint passes that painted something: each update request of the top-level
// window during which at least one of its widgets got a paint event, with the widgets painted
// (for the failure message).
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FrameCounter() override { qApp->removeEventFilter(this); }

    int frames() const { return static_cast<int>(m_frames.size()); }
    std::string painted() const
    {
        std::string text;
        for (const QStringList& frame : m_frames)
            text += "[" + frame.join(u' ').toStdString() + "] ";
        return text;
    }
    void reset()
    {
        m_frames.clear();
        m_inFrame = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == m_window) {
            m_inFrame = false;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                   static_cast<QWidget*>(watched)->window() == m_window) {
            if (!m_inFrame)
                m_frames.emplace_back();
            m_inFrame = true;
            const QString name = watched->objectName();
            m_frames.back() << (name.isEmpty()
                                    ? QString::fromLatin1(watched->metaObject()->className())
                                    : name);
        }
        return false;
    }

private:
    QWidget* m_window;
    std::vector<QStringList> m_frames;
    bool m_inFrame = false;
};

// Lets every pending event, timer and deferred layout run.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 150)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class WindowFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
        // The day count's text cursor does not blink: its blinks are frames of their own.
        m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
    void TearDown() override
    {
        m_window.reset();
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
        DateFormats::setFormats({}, {});
    }

    TFrmCheck& open()
    {
        m_window = std::make_unique<TFrmCheck>();
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        settle();
        return *m_window;
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> m_window;
    int m_flashTime = 0;
};

struct ChangeCase {
    const char* name;
    int events; // one a day from tomorrow on
    int fromDays;
    Qt::Key key;
};

class DayCountChange : public WindowFrames, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(DayCountChange, PaintsOneFrame)
{
    const ChangeCase& c = GetParam();
    m_install.writeStandardTables();
    std::vector<EventSpec> events;
    for (int day = 0; day < c.events; ++day)
        events.push_back(dayEvent(QString::number(day + 1), QStringLiteral("ABC"), day + 1));
    m_install.writeEvents(events);
    m_install.writeSettings(QStringLiteral("[System]\nDays=%1\n").arg(c.fromDays));
    TFrmCheck& w = open();
    w.SpinEdit1->setFocus();
    settle();

    const QString caption = w.Panel1->text();
    FrameCounter counter(&w);
    // Pressed and released apart, as a hand does: the release comes after the change's frame.
    QTest::keyPress(w.SpinEdit1, c.key);
    settle();
    QTest::keyRelease(w.SpinEdit1, c.key);
    settle();
    EXPECT_EQ(counter.frames(), 1) << counter.painted();
    EXPECT_EQ(w.SpinEdit1->value(), c.fromDays + (c.key == Qt::Key_Up ? 1 : -1));
    EXPECT_NE(w.Panel1->text(), caption);

    // And back: again one frame, the rows as before.
    counter.reset();
    const Qt::Key back = c.key == Qt::Key_Up ? Qt::Key_Down : Qt::Key_Up;
    QTest::keyPress(w.SpinEdit1, back);
    settle();
    QTest::keyRelease(w.SpinEdit1, back);
    settle();
    EXPECT_EQ(counter.frames(), 1) << counter.painted();
    EXPECT_EQ(w.SpinEdit1->value(), c.fromDays);
    EXPECT_EQ(w.Panel1->text(), caption);
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DayCountChange,
    ::testing::Values(
        // A few rows: the grid keeps no scroll bar either way.
        ChangeCase{.name = "FewRowsUp", .events = 3, .fromDays = 2, .key = Qt::Key_Up},
        ChangeCase{.name = "FewRowsDown", .events = 3, .fromDays = 3, .key = Qt::Key_Down},
        // One day finds nothing, so the grid has kept its 12000 blank rows; two days find
        // tomorrow's event and the grid shrinks to it.
        ChangeCase{.name = "FromNothingFoundUp", .events = 3, .fromDays = 1, .key = Qt::Key_Up},
        // Enough rows that the change moves the vertical scroll bar's range.
        ChangeCase{.name = "ScrolledRowsUp", .events = 60, .fromDays = 20, .key = Qt::Key_Up}),
    [](const auto& p) { return std::string(p.param.name); });

// The window with what the show step does written down as it happens: the controls' changes,
// each selection's rows with the state it read, and each frame with what it showed.
class RecordingWindow : public TFrmCheck {
public:
    RecordingWindow()
    {
        connect(SpinEdit1, &QSpinBox::valueChanged, this,
                [this](int days) { log << QStringLiteral("days %1").arg(days); });
        connect(ListBox1->model(), &QAbstractItemModel::rowsInserted, this, [this] {
            if (!log.endsWith(QStringLiteral("databases listed")))
                log << QStringLiteral("databases listed");
        });
        connect(CBAll, &QCheckBox::toggled, this,
                [this](bool on) { log << QStringLiteral("previous dates %1").arg(on); });
        qApp->installEventFilter(this);
    }
    ~RecordingWindow() override { qApp->removeEventFilter(this); }

    void setRows(std::vector<GridRow> rows) override
    {
        const std::size_t count = rows.size();
        TFrmCheck::setRows(std::move(rows));
        selected(count);
    }
    void setSelectedRows(std::shared_ptr<const SelectedEvents> rows) override
    {
        const std::size_t count = rows->size();
        TFrmCheck::setSelectedRows(std::move(rows));
        selected(count);
    }

    QStringList log;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == this) {
            m_inFrame = false;
        } else if (event->type() == QEvent::Expose && watched == windowHandle()) {
            m_inFrame = false;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                   static_cast<QWidget*>(watched)->window() == this && !m_inFrame) {
            m_inFrame = true;
            // What is on the screen in this frame: the status line and the grid's rows.
            const bool blank =
                StringGrid1->RowCount() == 12000 && StringGrid1->Cells(6, 1).isEmpty();
            log << QStringLiteral("frame: status line \"%1\", %2%3")
                       .arg(Panel1->text(),
                            blank ? QStringLiteral("grid blank")
                                  : QStringLiteral("%1 rows").arg(StringGrid1->RowCount() - 1),
                            formShown() ? QString() : QStringLiteral(", before the show step"));
        }
        return TFrmCheck::eventFilter(watched, event);
    }

private:
    void selected(std::size_t rows)
    {
        log << QStringLiteral("selection of %1 days, %2 databases, previous dates %3: %4 rows")
                   .arg(SpinEdit1->value())
                   .arg(ListBox1->count())
                   .arg(CBAll->isChecked())
                   .arg(rows);
    }
    bool m_inFrame = false;
};

// The window is on the screen as made before the show step's first selection; the step then
// applies the settings in their order, each control's handler selecting at once, and the next
// frame shows the selection that stands.
TEST_F(WindowFrames, PaintsTheWindowBeforeTheShowStepAndItsRowsAfterIt)
{
    m_install.writeStandardTables();
    m_install.writeEvents({dayEvent("C1", "ABC", 1, QTime(9, 0), "Call", "Alpha's"),
                           dayEvent("C2", "DEF", 1, QTime(10, 0), "Call", "Beta's"),
                           dayEvent("C1", "ABC", -2, QTime(9, 0), "Call", "Alpha's earlier")});
    m_install.writeSettings(
        QStringLiteral("[System]\nDays=5\nAllPrev=TRUE\n[Databases]\nNum=1\nDatabase0=Alpha\n"));
    RecordingWindow w;
    w.show();
    ASSERT_TRUE(testsupport::waitForShowStep(w));
    const QString caption = w.Panel1->text();
    ASSERT_FALSE(caption.isEmpty());
    const QStringList expected{
        "frame: status line \"\", grid blank, before the show step",
        // A control's change is written down after its own handler, which runs inside it: the
        // stored day count selects before the database list is read.
        "selection of 5 days, 0 databases, previous dates 0: 0 rows",
        "days 5",
        "databases listed",
        "selection of 5 days, 1 databases, previous dates 1: 2 rows",
        "previous dates 1",
        // The show step's own selection, the one that stands.
        "selection of 5 days, 1 databases, previous dates 1: 2 rows",
        "frame: status line \"" + caption + "\", 2 rows",
    };
    EXPECT_EQ(w.log, expected) << w.log.join(u'\n').toStdString();
    EXPECT_EQ(m_install.setting("System", "Days"), "5");
    EXPECT_EQ(m_install.setting("System", "AllPrev"), "TRUE");
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
}

} // namespace
