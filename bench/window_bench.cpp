// The schedule window on a big host (10^6 events, 10^5 contacts, 20 databases):
// - process start to the window shown with its first selection, beside a bare Qt window's
//   start measured in the same run (both as child processes of this program);
// - one day-count change in the open window, beside the selection alone on the same tables;
// - the grid alone: a million rows filled, and a frame painted in the middle of them.
//
//   build/bench/bench_window [--benchmark_repetitions=3]
//
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "engine/Tables.h"
#include "paradox/Writer.h"
#include "platform/SortedListBox.h"
#include "platform/StringGrid.h"
#include "schedule/Checkm.h"
#include "schedule/EventSelection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

constexpr int kEvents = 1'000'000;
constexpr int kContacts = 100'000;
constexpr int kDatabases = 20;
constexpr int kDays = 30;

std::int32_t dayNumber(const QDate& d)
{
    return static_cast<std::int32_t>(d.toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1);
}

std::string numbered(const char* prefix, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

// An installation written once per run: events over two years around today.
struct BigHost {
    QTemporaryDir dir;

    BigHost(int eventCount, int contactCount)
    {
        QFile ini(dir.filePath(QStringLiteral("DBENGINE.INI")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Aliases]\nMELDB=.\n");
        using pdx::FieldType;
        std::mt19937 rng(7);
        pdx::WriterOptions keyed;
        keyed.keyFields = 1;
        pdx::TableWriter contacts({{"Recno", FieldType::Alpha, 21},
                                   {"DB", FieldType::Alpha, 20},
                                   {"Company", FieldType::Alpha, 40},
                                   {"LastName", FieldType::Alpha, 30},
                                   {"FirstName", FieldType::Alpha, 20},
                                   {"Addr1", FieldType::Alpha, 40},
                                   {"City", FieldType::Alpha, 25},
                                   {"State", FieldType::Alpha, 2},
                                   {"Zip", FieldType::Alpha, 10},
                                   {"Phone1", FieldType::Alpha, 20},
                                   {"Phone2", FieldType::Alpha, 20},
                                   {"Fax1", FieldType::Alpha, 20}},
                                  keyed);
        for (int i = 0; i < contactCount; ++i)
            contacts.addRecord({numbered("R", 1000000 + i), numbered("DB", i % kDatabases),
                                numbered("Company ", i % 5000), numbered("Last", i % 7919),
                                std::string("First"), std::string("1 Main St"),
                                std::string("Springfield"), std::string("IL"), std::string("62701"),
                                std::string("555-0100"), std::string("555-0101"),
                                std::string("555-0102")});
        contacts.write(dir.filePath(QStringLiteral("CONTACT.DB")).toStdString());

        pdx::TableWriter events({{"Recno", FieldType::Alpha, 21},
                                 {"Who", FieldType::Alpha, 3},
                                 {"Type", FieldType::Alpha, 10},
                                 {"Summary", FieldType::Alpha, 80},
                                 {"Where", FieldType::Alpha, 120},
                                 {"EventDate", FieldType::Date, 4},
                                 {"EventTime", FieldType::Time, 4},
                                 {"Duration", FieldType::Long, 4},
                                 {"Completed", FieldType::Logical, 1}});
        std::uniform_int_distribution<int> day(-365, 365), contact(0, contactCount - 1), user(0, 9),
            quarter(0, 95);
        const QDate today = QDate::currentDate();
        const char* const types[] = {"CALL", "MEETING", "LETTER", "TO-DO"};
        for (int i = 0; i < eventCount; ++i)
            events.addRecord({numbered("R", 1000000 + contact(rng)), numbered("U", user(rng)),
                              std::string(types[i % 4]), numbered("Follow up on item ", i),
                              pdx::Null{}, dayNumber(today.addDays(day(rng))),
                              std::int32_t(quarter(rng) * 15 * 60'000), std::int32_t(30),
                              i % 7 == 0});
        events.write(dir.filePath(QStringLiteral("EVENT.DB")).toStdString());

        pdx::TableWriter databases({{"db", FieldType::Alpha, 20}}, keyed);
        for (int i = 0; i < kDatabases; ++i)
            databases.addRecord({numbered("DB", i)});
        databases.write(dir.filePath(QStringLiteral("DATABASE.DB")).toStdString());
        pdx::TableWriter users({{"Who", FieldType::Alpha, 3}});
        for (int i = 0; i < 10; ++i)
            users.addRecord({numbered("U", i)});
        users.write(dir.filePath(QStringLiteral("USERDB.DB")).toStdString());
    }

    // The settings file of a program named `program` in this installation.
    void writeSettings(const QString& program) const
    {
        QFile file(dir.filePath(program + QStringLiteral(".INI")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("[System]\nDays=" + QByteArray::number(kDays) + "\n");
    }
};

BigHost& host()
{
    static BigHost h(kEvents, kContacts);
    return h;
}

// The same with a thousand events: the window's start without the big table's cost.
BigHost& smallHost()
{
    static BigHost h(1000, 100);
    return h;
}

enum class ChildWindow { Bare, BareWithText, Schedule };

// Child process: the schedule window (or a bare window of the same size, empty or with one line
// of text) shown, then "shown" on stdout and an immediate exit.
int runChild(int argc, char** argv, ChildWindow kind)
{
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window;
    TFrmCheck* frm = nullptr;
    if (kind == ChildWindow::Schedule) {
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
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

void startChild(benchmark::State& state, const char* mode, const BigHost& installation)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTREL_HOME"), installation.dir.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    installation.writeSettings(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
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
        if (!out.contains("shown")) {
            state.SkipWithError("the child did not show its window");
            break;
        }
    }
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

void BM_StartScheduleWindow(benchmark::State& state)
{
    startChild(state, "--child-window", host());
}
BENCHMARK(BM_StartScheduleWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartScheduleWindowSmallHost(benchmark::State& state)
{
    startChild(state, "--child-window", smallHost());
}
BENCHMARK(BM_StartScheduleWindowSmallHost)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The window open on the big host in this process; closed before the application ends.
std::unique_ptr<TFrmCheck> g_window;

TFrmCheck& openWindow()
{
    if (!g_window) {
        qputenv("VANTREL_HOME", host().dir.path().toLocal8Bit());
        host().writeSettings(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        Session().reset();
        auto w = std::make_unique<TFrmCheck>();
        w->show();
        while (!w->formShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        g_window = std::move(w);
    }
    return *g_window;
}

void BM_DayCountChange(benchmark::State& state)
{
    TFrmCheck& w = openWindow();
    int days = kDays;
    for (auto _ : state) {
        days = days == kDays ? kDays + 1 : kDays;
        w.SpinEdit1->setValue(days);
        QCoreApplication::processEvents(); // the repaint
    }
    state.counters["rows"] = w.StringGrid1->RowCount() - 1;
}
BENCHMARK(BM_DayCountChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class DiscardingTarget : public SelectionTarget {
public:
    void clearRows() override {}
    void setRows(std::vector<GridRow> rows) override { benchmark::DoNotOptimize(rows.data()); }
    void setCaption(const QString&) override {}
    void setDefaultCursor() override {}
};

// The same selection on the window's own tables with nothing shown: what the change costs
// beyond it is the window's share.
void BM_SelectionAlone(benchmark::State& state)
{
    TFrmCheck& w = openWindow();
    SelectionState selection;
    selection.all = w.CBAll->isChecked();
    selection.userIndex = w.ComboUsers->currentIndex();
    selection.userText = w.ComboUsers->currentText();
    selection.databases = w.ListBox1->entries();
    DiscardingTarget target;
    int days = kDays;
    for (auto _ : state) {
        days = days == kDays ? kDays + 1 : kDays;
        EventSelection(w.TblEvents, w.TblContact).turnFilterOn(days, selection, target);
    }
}
BENCHMARK(BM_SelectionAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<GridRow> millionRows()
{
    std::vector<GridRow> rows(1'000'000);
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

void BM_GridFillMillionRows(benchmark::State& state)
{
    const std::vector<GridRow> rows = millionRows();
    StringGrid grid(7, 12000);
    grid.resize(509, 289);
    grid.show();
    for (auto _ : state) {
        grid.gridModel()->clearDataRows();
        grid.gridModel()->setDataRows(rows);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_GridFillMillionRows)->Unit(benchmark::kMillisecond);

void BM_GridScrollFrameMillionRows(benchmark::State& state)
{
    StringGrid grid(7, 12000);
    grid.gridModel()->setDataRows(millionRows());
    grid.resize(509, 289);
    grid.show();
    QCoreApplication::processEvents();
    int row = 0;
    for (auto _ : state) {
        row = (row + 499'979) % 1'000'000;
        grid.scrollTo(grid.model()->index(row, 1), QAbstractItemView::PositionAtTop);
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
