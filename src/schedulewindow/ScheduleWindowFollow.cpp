// The schedule window following the host's changes to the tables: a change seen by the watch,
// the quiet reading paced so that it costs little of the office share, the grid kept as it was
// until a reading succeeds, and the status line's word that the host is saving.

#include "ScreenCursor.h"
#include "schedulewindow/ScheduleWindow.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include "schedule/CurrentRow.h"
#include "schedule/HostTables.h"
#include "schedulewindow/EventDetails.h"
#include "schedulewindow/HostWatch.h"
#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

using screencursor::Hourglass;

// A selection's writes to the window, held back until the selection has read the tables whole,
// so that a reading that fails leaves the grid and the status line as they were.
class StagedSelection : public SelectionTarget {
public:
    void clearRows() override
    {
        m_steps.push_back([](SelectionTarget& t) { t.clearRows(); });
    }
    void setRows(std::vector<GridRow> rows) override
    {
        auto held = std::make_shared<std::vector<GridRow>>(std::move(rows));
        m_steps.push_back([held](SelectionTarget& t) { t.setRows(std::move(*held)); });
    }
    void setSelectedRows(std::shared_ptr<const SelectedEvents> rows) override
    {
        m_steps.push_back([rows](SelectionTarget& t) { t.setSelectedRows(rows); });
    }
    void setCaption(const QString& caption) override
    {
        m_steps.push_back([caption](SelectionTarget& t) { t.setCaption(caption); });
    }
    void setDefaultCursor() override
    {
        m_steps.push_back([](SelectionTarget& t) { t.setDefaultCursor(); });
    }
    void replay(SelectionTarget& target)
    {
        for (const auto& step : m_steps)
            step(target);
    }

private:
    std::vector<std::function<void(SelectionTarget&)>> m_steps;
};

// How long a reading that nobody waits for waits for a table file that keeps changing: the
// window is not held up while a host saves, and the reading is tried again later.
constexpr std::chrono::milliseconds kFollowChangeBound{600};

} // namespace

void TFrmCheck::hostChanged()
{
    // Not under a dialog of the window (its own or a message): the next poll tries again.
    if (QApplication::activeModalWidget() || !isVisible())
        return;
    followHost();
}

void TFrmCheck::refreshFromHost()
{
    if (m_formShown && !m_showDone) {
        // The last show step stopped before its end (an empty or failing event table): run it
        // whole on the table as it is now, so that the settings are read and the host is
        // followed from now on.
        if (guarded([this] {
                if (TblEvents.Active())
                    TblEvents.First();
            }))
            FormShow();
        return;
    }
    guarded([this] {
        if (!m_formShown || !TblEvents.Active())
            return;
        selectAgain(false);
        m_busyReason.reset();
        showHostState();
    });
}

void TFrmCheck::followHost()
{
    if (!m_showDone || !TblEvents.Active() || !isVisible())
        return;
    if (QApplication::activeModalWidget()) {
        scheduleFollow(m_hostWatch->quietInterval());
        return;
    }
    const std::int64_t now = m_clock.elapsed();
    if (const std::int64_t at = m_pace.earliestStart(now); at > now) {
        scheduleFollow(at - now);
        return;
    }
    // A host writing right now would make the reading wait for it: try once it is still.
    if (!m_hostWatch->filesQuiet()) {
        scheduleFollow(m_hostWatch->quietInterval());
        return;
    }
    m_followTimer->stop();
    const std::optional<std::chrono::milliseconds> bound = Session().changeBound();
    Session().setChangeBound(kFollowChangeBound);
    std::optional<QString> failure;
    try {
        failure = selectAgain(true);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    Session().setChangeBound(bound);
    m_busyReason = failure;
    if (failure) {
        const std::int64_t after = m_clock.elapsed();
        scheduleFollow(m_pace.earliestStart(after) - after);
        // The status line says it when the bound is reached, whenever the next try comes.
        if (const auto since = m_pace.failingSince(); since && !m_pace.pastSettleBound(after)) {
            const auto due = *since + RefreshPace::kSettleBoundMs - after;
            QTimer::singleShot(std::chrono::milliseconds(due), this, [this] {
                if (m_busyReason)
                    showHostState();
            });
        }
    }
    showHostState();
}

void TFrmCheck::scheduleFollow(std::int64_t delayMs)
{
    const int delay = static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, 3'600'000));
    if (m_followTimer->isActive() && m_followTimer->remainingTime() <= delay)
        return;
    m_followTimer->start(delay);
}

std::optional<QString> TFrmCheck::selectAgain(bool quietly)
{
    const QModelIndex current = StringGrid1->currentIndex();
    QScrollBar* scroll = StringGrid1->verticalScrollBar();
    const int scrolled = scroll->value();
    const CurrentRow kept(m_shownRows, current.isValid() ? current.row() : -1);
    const std::int64_t start = m_clock.elapsed();
    if (quietly) {
        StagedSelection staged;
        try {
            m_hostWatch->markRead();
            EventSelection(TblEvents, TblContact)
                .turnFilterOn(SpinEdit1->value(), selectionState(), staged);
        } catch (const std::exception& e) {
            m_pace.readingDone(start, m_clock.elapsed() - start, false);
            return QString::fromUtf8(e.what());
        }
        m_pace.readingDone(start, m_clock.elapsed() - start, true);
        staged.replay(*this);
    } else {
        Hourglass hourglass;
        try {
            turnFilterOn(SpinEdit1->value());
        } catch (...) {
            m_pace.readingDone(start, m_clock.elapsed() - start, false);
            throw;
        }
        m_pace.readingDone(start, m_clock.elapsed() - start, true);
    }
    const std::optional<std::size_t> found = kept.findIn(m_shownRows);
    if (!found)
        return std::nullopt;
    const int moved = static_cast<int>(*found) - current.row();
    StringGrid1->setCurrentIndex(StringGrid1->model()->index(int(*found), current.column()));
    const int step = StringGrid1->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                         ? 1
                         : StringGrid1->verticalHeader()->defaultSectionSize();
    scroll->setValue(scrolled + moved * step);
    return std::nullopt;
}

void TFrmCheck::notePendingTexts()
{
    if (m_busyReason)
        return;
    m_busyReason = QStringLiteral("Texts of rows not read before the host's change are shown "
                                  "as \u2026 until then.");
    showHostState();
}

void TFrmCheck::showHostState()
{
    if (!m_busyReason) {
        Panel1->setText(m_caption);
        Panel1->setToolTip({});
        return;
    }
    const QString readAt = DateFormats::formatLongTime(m_readAt);
    Panel1->setToolTip(QStringLiteral("The host is saving its tables: the events shown are as "
                                      "read at %1, and are read again when it has saved.\n%2")
                           .arg(readAt, *m_busyReason));
    if (!m_pace.pastSettleBound(m_clock.elapsed())) {
        Panel1->setText(m_caption);
        return;
    }
    // The note in words when the line holds them, else only the time of the rows shown.
    const QString note = m_caption + QStringLiteral(" (as of %1; the host is saving)").arg(readAt);
    const bool fits =
        Panel1->fontMetrics().horizontalAdvance(note) <= Panel1->contentsRect().width() - 8;
    Panel1->setText(fits ? note : m_caption + QStringLiteral(" (as of %1)").arg(readAt));
}
