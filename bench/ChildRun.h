#pragma once

// A program run to its end as its own process, its output thrown away: wall time and the
// child's own peak RSS (wait4 reports it per child). Shared by the benchmarks that time whole
// processes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

struct ChildRun {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;
};

// `env` is added to this process's environment ("NAME=value" each).
inline ChildRun runToEnd(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        envText.emplace_back(*e);
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        rusage usage{};
        int status = 0;
        wait4(pid, &status, 0, &usage);
        clock_gettime(CLOCK_MONOTONIC, &end);
        run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        run.peakMiB = double(usage.ru_maxrss) / 1024.0;
        run.status = status;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A manually timed benchmark of whole runs: each iteration one run, its wall time the
// iteration's, the highest peak RSS of them the counter peak_MiB; a run that fails ends the
// benchmark with `failure`.
inline void timeEachRun(benchmark::State& state, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const char* failure)
{
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = runToEnd(args, env);
        if (run.status != 0) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(run.seconds);
        peak = std::max(peak, run.peakMiB);
    }
    state.counters["peak_MiB"] = peak;
}
