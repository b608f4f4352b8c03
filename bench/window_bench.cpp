// The schedule window on sample installations of 10^3 to 10^6 events (a tenth as many
// contacts):
// - process start to the window shown with its first selection, beside a bare Qt window's
//   start and `cat` of the table files measured in the same run (all child processes of this
//   program), with each child's peak RSS;
// - `vantrel --list` as a fresh process at 1 and 60 days, with its peak RSS;
// - one day-count change in the open window (10^6), beside the selection alone on the same
//   tables;
// - the grid alone: a million rows filled, and a frame painted in the middle of them.
//
//   build/bench/bench_window [--benchmark_repetitions=3] [--benchmark_filter=Start]
//
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "ChildRun.h"
#include "host/SettingsKeys.h"
#include "platform/IniFile.h"
#include "platform/System.h"
#include "schedule/EventSelection.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Installation.h"
#include "tables/Tables.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#ifdef VANTREL_BENCH_XCB
#include <xcb/xcb.h>
#endif

namespace {

constexpr int kEvents = 1'000'000;
constexpr int kContacts = 100'000;
constexpr int kDays = 30;

// An installation that sample-host writes once per run.
struct BigHost {
    QTemporaryDir dir;
    int events = 0;

    BigHost(int eventCount, int contactCount) : events(eventCount)
    {
        QProcess tool;
        tool.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {dir.path(), QStringLiteral("--events"), QString::number(eventCount),
                    QStringLiteral("--contacts"), QString::number(contactCount)});
        if (!tool.waitForFinished(600'000) || tool.exitCode() != 0)
            qFatal("sample-host failed: %s", tool.readAllStandardError().constData());
    }

    // The settings file of a program named `program` in this installation.
    void writeSettings(const QString& program) const
    {
        QFile file(dir.filePath(program + QStringLiteral(".INI")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("[System]\nDays=" + QByteArray::number(kDays) + "\n");
    }
};

// Installations by event count, each written when first needed.
BigHost& hostOf(int events)
{
    static std::map<int, std::unique_ptr<BigHost>> hosts;
    auto& h = hosts[events];
    if (!h)
        h = std::make_unique<BigHost>(events, std::max(150, events / 10));
    return *h;
}

BigHost& host()
{
    return hostOf(kEvents);
}

// The same with a thousand events: the window's start without the big table's cost.
BigHost& smallHost()
{
    return hostOf(1000);
}

std::vector<std::string> tableFiles(const BigHost& installation)
{
    std::vector<std::string> files;
    const QDir data(installation.dir.filePath(QStringLiteral("data")));
    for (const QString& name :
         data.entryList({QStringLiteral("*.DB"), QStringLiteral("*.MB")}, QDir::Files, QDir::Name))
        files.push_back(data.filePath(name).toStdString());
    return files;
}

// The floor of any reading of the host: `cat` of its table files (from the page cache).
void BM_CatTableFiles(benchmark::State& state)
{
    const BigHost& h = hostOf(static_cast<int>(state.range(0)));
    std::vector<std::string> args{"/bin/cat"};
    for (const std::string& f : tableFiles(h))
        args.push_back(f);
    runToEnd(args, {}); // into the page cache
    for (auto _ : state) {
        const ChildRun run = runToEnd(args, {});
        state.SetIterationTime(run.seconds);
    }
}
BENCHMARK(BM_CatTableFiles)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(kEvents)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// `vantrel --list --days N` as a fresh process: arguments events, days.
void BM_ListFreshProcess(benchmark::State& state)
{
    const BigHost& h = hostOf(static_cast<int>(state.range(0)));
    const std::vector<std::string> args{VANTREL_PROGRAM, "--list", "--days",
                                        std::to_string(state.range(1))};
    const std::vector<std::string> env{"VANTREL_HOME=" + h.dir.path().toStdString(),
                                       "QT_QPA_PLATFORM=offscreen"};
    timeEachRun(state, args, env, "vantrel --list failed");
}
BENCHMARK(BM_ListFreshProcess)
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({kEvents, 1})
    ->Args({kEvents, 60})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

enum class ChildWindow { Bare, BareWithText, Schedule };

// Child process: the schedule window (or a bare window of the same size, empty or with one line
// of text) shown, then "shown" on stdout and an immediate exit.
int runChild(int argc, char** argv, ChildWindow kind)
{
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    TFrmCheck* frm = nullptr;
    if (kind == ChildWindow::Schedule) {
        Installation::prepareSession(Session(), SystemServices::programDir());
        window = std::make_unique<TFrmCheck>();
        frm = static_cast<TFrmCheck*>(window.get());
    } else {
        window = std::make_unique<QWidget>();
        window->setFixedSize(624, 450);
        if (kind == ChildWindow::BareWithText)
            new QLabel(QStringLiteral("Vantrel Professional"), window.get());
    }
    window->show();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) ||
           (frm && !frm->formShown()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents(); // the first frame with the selection in it
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("shown %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    std::_Exit(0);
}

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each window that the X server maps, with the time its map notice came; nothing without an X
// server (or without libxcb). A connection of its own, read on a thread of its own, sees the
// map when the server makes it, not when the program's event loop gets round to it.
class MapWatch {
public:
    MapWatch()
    {
#ifdef VANTREL_BENCH_XCB
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // In place before the window is shown.
        free(xcb_request_check(m_connection, xcb_change_window_attributes_checked(
                                                 m_connection, root, XCB_CW_EVENT_MASK, &mask)));
        std::thread([this] {
            while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    const std::lock_guard lock(m_mutex);
                    m_maps.emplace_back(map->window, steadyNs());
                }
                free(event);
            }
        }).detach(); // the child ends with _Exit
#endif
    }
    // When `window` was mapped, or 0 when no map of it was seen.
    std::int64_t mappedAt(WId window) const
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [id, at] : m_maps)
            if (id == window)
                return at;
        return 0;
    }

private:
#ifdef VANTREL_BENCH_XCB
    xcb_connection_t* m_connection = nullptr;
#endif
    mutable std::mutex m_mutex;
    std::vector<std::pair<WId, std::int64_t>> m_maps;
};

// The moments of a start as the operator sees them: the window mapped (first exposed), its
// first frame painted, and the first frame painted with the selection's rows and status line.
// Each is the steady clock's time of the last paint of that frame.
class StartFrames : public QObject {
public:
    explicit StartFrames(TFrmCheck* window) : m_window(window) { qApp->installEventFilter(this); }
    ~StartFrames() override { qApp->removeEventFilter(this); }
    std::int64_t mapped = 0, firstFrame = 0, rowsFrame = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && mapped == 0 && m_window->windowHandle() &&
            watched == m_window->windowHandle()) {
            mapped = steadyNs();
        } else if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose) {
            m_inFrame = false; // the next paint begins a frame
        } else if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                   static_cast<QWidget*>(watched)->window() == m_window) {
            if (!m_inFrame)
                ++m_frame;
            m_inFrame = true;
            if (m_frame == 1)
                firstFrame = steadyNs();
            const bool rows = !m_window->Panel1->text().isEmpty();
            if (rows && (m_rowsFrame == 0 || m_rowsFrame == m_frame)) {
                m_rowsFrame = m_frame;
                rowsFrame = steadyNs();
            }
        }
        return false;
    }

private:
    TFrmCheck* m_window;
    int m_frame = 0, m_rowsFrame = 0;
    bool m_inFrame = false;
};

// Child process: the schedule window shown until its frame with rows is painted, then
// "frames START MAPPED FIRST ROWS" (steady clock, ns) on stdout.
int runFramesChild(int argc, char** argv)
{
    const std::int64_t start = steadyNs();
    QApplication app(argc, argv);
    Installation::prepareSession(Session(), SystemServices::programDir());
    const MapWatch maps;
    TFrmCheck window;
    StartFrames frames(&window);
    window.show();
    QElapsedTimer waited;
    waited.start();
    // A frame is painted whole within one event: the rows' frame is over once it is seen.
    while (waited.elapsed() < 60'000 && frames.rowsFrame == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The X server's map when it was seen, else the first expose event.
    const std::int64_t mapped = maps.mappedAt(window.winId());
    std::printf("frames %lld %lld %lld %lld\n", static_cast<long long>(start),
                static_cast<long long>(mapped != 0 ? mapped : frames.mapped),
                static_cast<long long>(frames.firstFrame),
                static_cast<long long>(frames.rowsFrame));
    std::fflush(stdout);
    std::_Exit(0);
}

// The environment of a child started on `installation`, with the settings file that this
// program's name reads written there first.
QProcessEnvironment childEnvironment(const BigHost& installation)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTREL_HOME"), installation.dir.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    installation.writeSettings(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    return env;
}

void startChild(benchmark::State& state, const char* mode, const BigHost& installation)
{
    const QProcessEnvironment env = childEnvironment(installation);
    double peak = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        QByteArray out;
        while (!out.contains("shown") && child.waitForReadyRead(60'000))
            out += child.readAllStandardOutput();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        child.waitForFinished(60'000);
        out += child.readAllStandardOutput();
        if (!out.contains("shown")) {
            state.SkipWithError("the child did not show its window");
            break;
        }
        const QList<QByteArray> words = out.simplified().split(' ');
        peak = std::max(peak, words.value(words.indexOf("shown") + 1).toDouble() / 1024.0);
    }
    state.counters["peak_MiB"] = peak;
}

void BM_StartBareQtWindow(benchmark::State& state)
{
    startChild(state, "--child-bare", smallHost());
}
BENCHMARK(BM_StartBareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first text drawn loads the font configuration: the floor for any window with text.
void BM_StartBareQtWindowWithText(benchmark::State& state)
{
    startChild(state, "--child-text", smallHost());
}
BENCHMARK(BM_StartBareQtWindowWithText)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Argument: the installation's event count.
void BM_StartScheduleWindow(benchmark::State& state)
{
    startChild(state, "--child-window", hostOf(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_StartScheduleWindow)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(kEvents)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The start as the operator sees it (argument: the installation's event count): the time is
// from the process's start to the first frame with the selection's rows; the counters are the
// window mapped (map_ms), its first frame (first_ms) and the frame with rows (rows_ms) after the
// start, and the gaps between them. Run under xvfb-run for an X server's map and frames.
void BM_StartFrames(benchmark::State& state)
{
    const BigHost& installation = hostOf(static_cast<int>(state.range(0)));
    const QProcessEnvironment env = childEnvironment(installation);
    double mapped = 0, first = 0, rows = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-frames")});
        child.waitForFinished(120'000);
        const QList<QByteArray> words = child.readAllStandardOutput().simplified().split(' ');
        const qsizetype at = words.indexOf("frames");
        if (at < 0 || words.size() < at + 5 || words[at + 4].toLongLong() == 0) {
            state.SkipWithError("the child painted no frame with rows");
            break;
        }
        const auto ms = [&](int i) {
            return double(words[at + i].toLongLong() - words[at + 1].toLongLong()) / 1e6;
        };
        mapped += ms(2);
        first += ms(3);
        rows += ms(4);
        state.SetIterationTime(ms(4) / 1e3);
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["map_ms"] = average(mapped);
    state.counters["first_ms"] = average(first);
    state.counters["rows_ms"] = average(rows);
    state.counters["map_to_first_ms"] = average(first - mapped);
    state.counters["first_to_rows_ms"] = average(rows - first);
}
BENCHMARK(BM_StartFrames)
    ->Arg(1000)
    ->Arg(kEvents)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The window open on the big host in this process; closed before the application ends.
std::unique_ptr<TFrmCheck> g_window;

TFrmCheck& openWindow()
{
    if (!g_window) {
        qputenv("VANTREL_HOME", host().dir.path().toLocal8Bit());
        host().writeSettings(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        Session().reset();
        Installation::prepareSession(Session(), SystemServices::programDir());
        auto w = std::make_unique<TFrmCheck>();
        w->show();
        while (!w->formShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        g_window = std::move(w);
    }
    return *g_window;
}

// The operator moves the day count between N and N + 1 (N = the argument).
void BM_DayCountChange(benchmark::State& state)
{
    TFrmCheck& w = openWindow();
    const int base = static_cast<int>(state.range(0));
    int days = base;
    for (auto _ : state) {
        days = days == base ? base + 1 : base;
        w.SpinEdit1->setValue(days);
        QCoreApplication::processEvents(); // the repaint
    }
    state.counters["rows"] = w.StringGrid1->RowCount() - 1;
}
BENCHMARK(BM_DayCountChange)->Arg(1)->Arg(kDays)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Paint events of one window, grouped into its repaint passes: the time of each pass's last
// paint after a start mark.
class FrameClock : public QObject {
public:
    explicit FrameClock(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FrameClock() override { qApp->removeEventFilter(this); }
    void start()
    {
        m_frames = 0;
        m_inFrame = false;
        m_clock.start();
        m_lastPaint = 0;
    }
    int frames() const { return m_frames; }
    double lastPaintMs() const { return double(m_lastPaint) / 1e6; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched == m_window) {
            m_inFrame = false;
        } else if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                   static_cast<QWidget*>(watched)->window() == m_window) {
            if (!m_inFrame)
                ++m_frames;
            m_inFrame = true;
            m_lastPaint = m_clock.nsecsElapsed();
        }
        return false;
    }

private:
    QWidget* m_window;
    QElapsedTimer m_clock;
    qint64 m_lastPaint = 0;
    int m_frames = 0;
    bool m_inFrame = false;
};

// The operator presses Up or Down in the day count (N <-> N + 1): from the key press to the
// last repaint it causes, with the frames painted per change (the events of 30 ms after the
// change are let run, outside the time). Run under xvfb-run for an X server's frames.
void BM_DayCountKeyToLastFrame(benchmark::State& state)
{
    // The day count's text cursor blinks every half second whatever the key does, and its
    // repaint would be counted as the change's second frame in about one change of fifteen.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    TFrmCheck& w = openWindow();
    const int base = static_cast<int>(state.range(0));
    w.SpinEdit1->setValue(base);
    w.SpinEdit1->setFocus();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    FrameClock frames(&w);
    double totalFrames = 0;
    bool up = true;
    for (auto _ : state) {
        const Qt::Key key = up ? Qt::Key_Up : Qt::Key_Down;
        up = !up;
        frames.start();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w.SpinEdit1, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w.SpinEdit1, &release);
        quiet.start();
        while (quiet.elapsed() < 30)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(frames.lastPaintMs() / 1e3);
        totalFrames += frames.frames();
    }
    state.counters["frames"] = benchmark::Counter(totalFrames, benchmark::Counter::kAvgIterations);
    QApplication::setCursorFlashTime(flashTime);
}
BENCHMARK(BM_DayCountKeyToLastFrame)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

SelectionState windowState(const TFrmCheck& w)
{
    SelectionState selection;
    selection.all = w.CBAll->isChecked();
    selection.userIndex = w.ComboUsers->currentIndex();
    selection.userText = w.ComboUsers->currentText();
    selection.databases = w.ListBox1->entries();
    return selection;
}

// Keeps what the window keeps: the selected rows, whose texts are made when drawn.
class KeepingTarget : public SelectionTarget {
public:
    void clearRows() override {}
    void setRows(std::vector<GridRow> rows) override { m_rows = std::move(rows); }
    void setSelectedRows(std::shared_ptr<const SelectedEvents> rows) override
    {
        m_found = std::move(rows);
    }
    void setCaption(const QString& caption) override { m_caption = caption; }
    void setDefaultCursor() override {}
    std::size_t size() const { return m_found ? m_found->size() : m_rows.size(); }
    std::vector<GridRow> m_rows;
    std::shared_ptr<const SelectedEvents> m_found;
    QString m_caption;
};

// The same selection on the window's own tables with nothing shown.
void BM_SelectionAlone(benchmark::State& state)
{
    TFrmCheck& w = openWindow();
    const SelectionState selection = windowState(w);
    const int base = static_cast<int>(state.range(0));
    int days = base;
    for (auto _ : state) {
        days = days == base ? base + 1 : base;
        KeepingTarget target;
        EventSelection(w.TblEvents, w.TblContact).turnFilterOn(days, selection, target);
        state.PauseTiming(); // the rows are freed by the grid in the window's share
        target.m_found.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectionAlone)->Arg(1)->Arg(kDays)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What a day-count change costs beyond the selection: the grid emptied and given the
// selection's rows, the status line, the Days key written and the frame painted. The two
// selections are kept from one turn to the next, so the drawn rows' texts are read only for
// the first frames: BM_DayCountChange has the whole of it.
void BM_DayCountWindowShare(benchmark::State& state)
{
    TFrmCheck& w = openWindow();
    const SelectionState selection = windowState(w);
    const int base = static_cast<int>(state.range(0));
    KeepingTarget found[2];
    for (int i = 0; i < 2; ++i)
        EventSelection(w.TblEvents, w.TblContact).turnFilterOn(base + i, selection, found[i]);
    int turn = 0;
    for (auto _ : state) {
        turn = 1 - turn;
        w.clearRows();
        w.setSelectedRows(found[turn].m_found);
        w.setCaption(found[turn].m_caption);
        IniFile(SystemServices::settingsPath())
            .WriteInteger(SettingsKeys::System, SettingsKeys::Days, base + turn);
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(found[turn].size());
}
BENCHMARK(BM_DayCountWindowShare)->Arg(1)->Arg(kDays)->Unit(benchmark::kMillisecond);

std::vector<GridRow> gridRows(std::size_t count)
{
    std::vector<GridRow> rows(count);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = {QStringLiteral("DB07 (U03)"),
                   QStringLiteral("6/15/26"),
                   QStringLiteral("9:30:00 AM"),
                   QStringLiteral("MEETING"),
                   QStringLiteral("Company 1234"),
                   QStringLiteral("Last42"),
                   QStringLiteral("Follow up on item %1").arg(i)};
    return rows;
}

// The grid alone, filled alternately with N and N/2 rows and painted.
void BM_GridFill(benchmark::State& state)
{
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<GridRow> rows[2] = {gridRows(count), gridRows(count / 2)};
    StringGrid grid(7, 12000);
    grid.resize(509, 289);
    grid.show();
    int turn = 0;
    for (auto _ : state) {
        turn = 1 - turn;
        grid.gridModel()->clearDataRows();
        grid.gridModel()->setDataRows(rows[turn]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_GridFill)->Arg(20'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_GridScrollFrameMillionRows(benchmark::State& state)
{
    StringGrid grid(7, 12000);
    grid.gridModel()->setDataRows(gridRows(1'000'000));
    grid.resize(509, 289);
    grid.show();
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        row = (row + 499'979) % 1'000'000;
        static_cast<QTableView&>(grid).scrollTo(grid.model()->index(row, 1),
                                                QAbstractItemView::PositionAtTop);
        grid.viewport()->repaint();
    }
}
BENCHMARK(BM_GridScrollFrameMillionRows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--child-window")
        return runChild(argc, argv, ChildWindow::Schedule);
    if (mode == "--child-bare")
        return runChild(argc, argv, ChildWindow::Bare);
    if (mode == "--child-text")
        return runChild(argc, argv, ChildWindow::BareWithText);
    if (mode == "--child-frames")
        return runFramesChild(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window.reset();
    return 0;
}
