// The agenda's formats as a fresh `vantrel --list` process on a sample installation of 10^6
// events (10^5 contacts): rows, tsv, json and ics on the same selection, 60 and 7 days, each
// with its peak RSS (the child's own, from wait4). The formats read the memos that they write
// (ics) and write their text as they make it, so each should stay near `rows`, measured
// beside them in the same run.
//
//   build/bench/bench_agenda [--benchmark_repetitions=3] [--benchmark_filter=60]
//
// VANTREL_BENCH_HOST=DIR runs it on an installation made before (sample-host DIR --events
// 1000000 --contacts 100000), which it only reads, instead of writing one.
#include "ChildRun.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 1'000'000;

// The installation, written once per run.
QString host()
{
    if (const QString given = qEnvironmentVariable("VANTREL_BENCH_HOST"); !given.isEmpty())
        return given;
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        QProcess tool;
        tool.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {d->path(), QStringLiteral("--events"), QString::number(kEvents),
                    QStringLiteral("--contacts"), QString::number(kEvents / 10)});
        if (!tool.waitForFinished(600'000) || tool.exitCode() != 0)
            qFatal("sample-host failed: %s", tool.readAllStandardError().constData());
        return d;
    }();
    return dir->path();
}

const char* const kFormats[] = {"rows", "tsv", "json", "ics"};

// Arguments: the format (an index into kFormats), the days.
void BM_ListFormat(benchmark::State& state)
{
    const char* format = kFormats[state.range(0)];
    state.SetLabel(format);
    const std::vector<std::string> args{VANTREL_PROGRAM, "--list", "--format",
                                        format,          "--days", std::to_string(state.range(1))};
    const std::vector<std::string> env{"VANTREL_HOME=" + host().toStdString(),
                                       "QT_QPA_PLATFORM=offscreen"};
    runToEnd(args, env); // the table files into the page cache
    timeEachRun(state, args, env, "vantrel --list failed");
}
BENCHMARK(BM_ListFormat)
    ->ArgsProduct({{0, 1, 2, 3}, {60, 7}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
