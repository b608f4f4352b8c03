// Reading a table while a host writes it, with the reader's default timing: the host makes the
// three kinds of change (two blocks with a pause between the writes and the header last; a new
// block linked before the header counts it, and the file cut to nothing and written again;
// back-to-back writes without a pause) while a whole-table reader and a reader of two fields
// (with a later fetch) read all the time. Prints what they saw, then how long a reading of a
// file that stayed quiet takes with the quiet interval and without any:
//
//   build/bench/bench_engine_follow [records=1000000] [rounds=6] [seconds=0] [pause=150]
//                                   [pause_max=0] [idle=400] [quiet=MS] [password=PW]
//
// pause_max above pause: a host on a slow share, each pause drawn from pause to pause_max and
// one between every two writes of a change. idle: the host's rest after each change. seconds: write
// rounds until that long has passed (rounds is then the least). quiet: the reader's quiet interval
// (default: the reader's own). Not a Google Benchmark: its figures are counts (torn, damage, keeps
// changing) and the time a reading took from its call to its return, waits for the host included.
//
// A slow host at 10^5 records for five minutes:
//   bench_engine_follow records=100000 seconds=300 pause=0 pause_max=1000 idle=2000

#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "support/HostWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// The median of `count` readings of two fields of a file that is not being written.
double quietReadingMs(const std::string& path, std::chrono::milliseconds quiet,
                      const std::string& password, int count)
{
    pdx::OpenOptions options;
    options.quietInterval = quiet;
    if (!password.empty())
        options.passwords = {password};
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const pdx::Reading reading = pdx::Reading::open(path, {"Seq", "Gen"}, options);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        if (reading.recordCount() == 0)
            std::abort();
    }
    return percentile(ms, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args{
        {"records", "1000000"}, {"rounds", "6"}, {"seconds", "0"}, {"pause", "150"},
        {"pause_max", "0"},     {"idle", "400"}, {"password", ""}};
    args["quiet"] = std::to_string(pdx::OpenOptions{}.quietInterval.count());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || !args.count(arg.substr(0, eq))) {
            std::fprintf(stderr, "bench_engine_follow: unknown argument %s\n", argv[i]);
            return 2;
        }
        args[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    const int records = std::atoi(args["records"].c_str());
    const int rounds = std::atoi(args["rounds"].c_str());
    const int seconds = std::atoi(args["seconds"].c_str());
    const int pauseMs = std::atoi(args["pause"].c_str());
    const int pauseMaxMs = std::atoi(args["pause_max"].c_str());
    const int idleMs = std::atoi(args["idle"].c_str());
    const int quietMs = std::atoi(args["quiet"].c_str());
    const std::string password = args["password"];
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-follow-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        hostwriter::HostWriter host(dir / "EVENT.DB", records, password);
        const hostwriter::Timing timing{.pause = std::chrono::milliseconds(pauseMs),
                                        .pauseMax = std::chrono::milliseconds(pauseMaxMs),
                                        .idle = std::chrono::milliseconds(idleMs),
                                        .burst = 8};
        std::atomic<bool> stop{false};
        hostwriter::ReadTally whole, chosen;
        std::thread a([&] { readUntil(host, true, quietMs, stop, whole, password); });
        std::thread b([&] { readUntil(host, false, quietMs, stop, chosen, password); });
        using C = hostwriter::HostWriter::Change;
        const auto start = std::chrono::steady_clock::now();
        int done = 0;
        while (done < rounds ||
               std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
            for (C kind : {C::TwoBlocks, C::AppendBlock, C::Burst, C::Rewrite})
                host.change(kind, timing);
            ++done;
        }
        stop = true;
        a.join();
        b.join();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d records, %s, %zu host changes in %d rounds (%.0f s), host pause %d",
                    records, password.empty() ? "plain" : "protected", host.changes(), done, took,
                    pauseMs);
        if (pauseMaxMs > pauseMs)
            std::printf(" to %d ms between every two writes of a change", pauseMaxMs);
        else
            std::printf(" ms");
        std::printf(", idle %d ms, quiet interval %d ms\n", idleMs, quietMs);
        for (const auto* t : {&whole, &chosen}) {
            std::printf("%-14s readings %4d  torn %d  damage %d  keeps-changing %d  "
                        "reading ms median %.0f p90 %.0f max %.0f",
                        t == &whole ? "whole table" : "two fields", t->readings.load(),
                        t->torn.load(), t->damage.load(), t->changing.load(),
                        percentile(t->millis, 0.5), percentile(t->millis, 0.9),
                        percentile(t->millis, 1.0));
            if (t == &chosen)
                std::printf("  fetch ok %d  changed-since %d  wrong %d", t->fetched.load(),
                            t->refetch.load(), t->badFetch.load());
            std::printf("\n");
            for (std::size_t i = 0; i < t->messages.size() && i < 3; ++i)
                std::printf("    %s\n", t->messages[i].c_str());
        }

        // The host has stopped: once the file is older than the quiet interval a reading waits
        // for nothing, whatever the interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs) + 2s);
        const std::string path = host.path().string();
        std::printf("quiet file, two fields, median of 20: quiet interval %d ms %.1f ms, "
                    "250 ms %.1f ms, none %.1f ms\n",
                    quietMs, quietReadingMs(path, std::chrono::milliseconds(quietMs), password, 20),
                    quietReadingMs(path, 250ms, password, 20),
                    quietReadingMs(path, 0ms, password, 20));
    }
    fs::remove_all(dir);
    return 0;
}
