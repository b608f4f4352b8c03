// Reading a 10^6-record table while a host writes it, with the reader's default timing: the
// host makes the three kinds of change (two blocks with a pause between the writes and the
// header last; a new block linked before the header counts it, and the file cut to nothing and
// written again; back-to-back writes without a pause) while a whole-table reader and a reader
// of two fields (with a later fetch) read all the time. Prints what they saw:
//
//   build/bench/bench_engine_follow [records=1000000] [rounds=6] [pause_ms=150] [quiet_ms=250]
//                                   [password]
//
// Not a Google Benchmark: its figures are counts (torn, damage, keeps changing) and the time a
// reading took from its call to its return, waits for the host included.

#include "support/HostWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

} // namespace

int main(int argc, char** argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 6;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 150;
    const int quietMs = argc > 4 ? std::atoi(argv[4]) : 250; // the reader's default
    const std::string password = argc > 5 ? argv[5] : "";
    const fs::path dir =
        fs::temp_directory_path() / ("vantrel-bench-follow-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        hostwriter::HostWriter host(dir / "EVENT.DB", records, password);
        // The host idles 400 ms after a change; the reader waits at most its default 5 s.
        const hostwriter::Timing timing{
            .pause = std::chrono::milliseconds(pauseMs), .idle = 400ms, .burst = 8};
        std::atomic<bool> stop{false};
        hostwriter::ReadTally whole, chosen;
        std::thread a([&] { readUntil(host, true, quietMs, stop, whole, password); });
        std::thread b([&] { readUntil(host, false, quietMs, stop, chosen, password); });
        using C = hostwriter::HostWriter::Change;
        for (int round = 0; round < rounds; ++round)
            for (C kind : {C::TwoBlocks, C::AppendBlock, C::Burst, C::Rewrite})
                host.change(kind, timing);
        stop = true;
        a.join();
        b.join();
        std::printf("%d records, %s, %zu host changes in %d rounds, host pause %d ms, quiet "
                    "interval %d ms\n",
                    records, password.empty() ? "plain" : "protected", host.changes(), rounds,
                    pauseMs, quietMs);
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
    }
    fs::remove_all(dir);
    return 0;
}
