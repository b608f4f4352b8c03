// What the host's saves cost a running schedule window, on sample installations of 10^4 to 10^6
// events (a tenth as many contacts, Days = 30):
// - one save: the tables read again and the grid given the new selection, in the window's own
//   way after a save (the reading, then the frame), beside `cat` of the table files;
// - a host that saves every second for a minute at 10^6: the share of the wall time that the
//   window spends reading the tables on its own (at most a tenth), and how many of the saves it
//   followed.
//
//   build-bench/bench/bench_window_follow [--benchmark_filter=Share]
//
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise. The host's save is a
// new modification time of EVENT.DB, with its bytes still in the page cache: what any save costs
// a window, whatever it changed, since every save makes the tables be read again.

#include "platform/System.h"
#include "schedulewindow/HostWatch.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Installation.h"
#include "tables/Tables.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kMillion = 1'000'000;

struct SampleHost {
    QTemporaryDir dir;
    explicit SampleHost(int events)
    {
        QProcess tool;
        tool.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {dir.path(), QStringLiteral("--events"), QString::number(events),
                    QStringLiteral("--contacts"), QString::number(std::max(150, events / 10))});
        if (!tool.waitForFinished(900'000) || tool.exitCode() != 0)
            qFatal("sample-host failed: %s", tool.readAllStandardError().constData());
        QFile settings(dir.filePath(
            QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".INI"));
        if (settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
            settings.write("[System]\nDays=30\n");
    }
    QString eventsFile() const { return QDir(dir.filePath("data")).filePath("EVENT.DB"); }
};

// One installation and its window at a time: the window of the last one asked for.
struct Open {
    int events = 0;
    std::unique_ptr<SampleHost> host;
    std::unique_ptr<TFrmCheck> window;
};
Open g_open;

TFrmCheck& windowOn(int events)
{
    if (g_open.events != events) {
        g_open.window.reset();
        g_open.host = std::make_unique<SampleHost>(events);
        g_open.events = events;
        qputenv("VANTREL_HOME", g_open.host->dir.path().toLocal8Bit());
        Session().reset();
        Installation::prepareSession(Session(), SystemServices::programDir());
        g_open.window = std::make_unique<TFrmCheck>();
        g_open.window->show();
        while (!g_open.window->formShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return *g_open.window;
}

// The host saves: EVENT.DB gets a new modification time.
void hostSaves(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
}

// One save at N events, once it has settled: the tables read again, the rows selected and the
// frame drawn.
void BM_OneSave(benchmark::State& state)
{
    TFrmCheck& w = windowOn(static_cast<int>(state.range(0)));
    w.hostWatch()->stop(); // this benchmark makes the readings itself
    const QString events = g_open.host->eventsFile();
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a new time stamp
        hostSaves(events);
        // The window reads a save once it has been still for the quiet interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(w.hostWatch()->quietInterval() + 20));
        state.ResumeTiming();
        w.refreshFromHost();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = w.StringGrid1->RowCount() - 1;
}
BENCHMARK(BM_OneSave)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The floor of a reading: `cat` of the table files of the installation open now.
void BM_CatTables(benchmark::State& state)
{
    windowOn(static_cast<int>(state.range(0)));
    const QDir data(g_open.host->dir.filePath("data"));
    QStringList files;
    for (const QString& name : data.entryList({"*.DB", "*.MB"}, QDir::Files, QDir::Name))
        files << data.filePath(name);
    for (auto _ : state) {
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.start(QStringLiteral("/bin/cat"), files);
        cat.waitForFinished(60'000);
    }
}
BENCHMARK(BM_CatTables)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(kMillion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A host that saves every second for a minute and a quarter, the window following it on its
// own; the share is that of the last minute, as the window's pace counts it.
void BM_ShareUnderASaveEverySecond(benchmark::State& state)
{
    TFrmCheck& w = windowOn(static_cast<int>(state.range(0)));
    const QString events = g_open.host->eventsFile();
    w.hostWatch()->follow({w.TblEvents.filePath(), w.TblContact.filePath()});
    const auto run = std::chrono::seconds(75);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> saves{0};
        std::thread host([&] {
            while (!stop) {
                hostSaves(events);
                ++saves;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        const long before = w.refreshPace().readings();
        QEventLoop loop;
        QTimer::singleShot(run, &loop, &QEventLoop::quit);
        loop.exec();
        stop = true;
        host.join();
        const RefreshPace& pace = w.refreshPace();
        const std::int64_t now = w.paceClockMs();
        const std::int64_t busy = pace.busyBetween(now - 60'000, now);
        const long readings = pace.readings() - before;
        state.counters["saves"] = saves.load();
        state.counters["readings"] = static_cast<double>(readings);
        state.counters["share_pct_last_minute"] = 100.0 * static_cast<double>(busy) / 60'000.0;
        state.counters["reading_ms_last_minute"] = static_cast<double>(busy);
    }
    w.hostWatch()->stop();
}
BENCHMARK(BM_ShareUnderASaveEverySecond)->Arg(kMillion)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_open.window.reset();
    benchmark::Shutdown();
    return 0;
}
