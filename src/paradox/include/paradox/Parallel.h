#pragma once

// Work split over a few threads: for the passes over many records or blocks that only read
// what they share and write their own part.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

namespace pdx {

// A few workers started once for the whole run: every pass shares them instead of starting
// threads of its own. A pass is cut into runs that the workers and the calling thread take
// one after another as they free up, so a core taken by another program slows only its runs.
class WorkerPool {
public:
    // Starts a thread that runs work; throws (as std::thread does) when it cannot.
    using Starter = std::function<std::thread(std::function<void()> work)>;

    // Up to `workers` threads beside the calling one: those that cannot be started are done
    // without, down to none, when the calling thread does all the work alone.
    explicit WorkerPool(unsigned workers, Starter start = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The pool of the program: one worker fewer than the cores this process may run on, at
    // most 7, started on first use.
    static WorkerPool& shared();

    // The threads a pass runs on: the workers that started and the calling thread.
    unsigned threads() const;

    // Runs run(k) for every k in [0, runs), run 0 on the calling thread, and returns when
    // every run has ended. A call made while the pool serves another (from a run, or from a
    // second thread) runs on its calling thread alone. An exception of a run reaches the
    // caller, the one of the lowest run, once every run has ended.
    void run(std::size_t runs, const std::function<void(std::size_t)>& run);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Runs body(from, to) over [0, n) in runs of equal length (the last may be shorter) on the
// pool's threads when n is at least bigEnough (else on this one, as one run). This thread
// takes the first run; no run is empty.
template <class Body> void inParallel(std::size_t n, std::size_t bigEnough, Body&& body)
{
    WorkerPool& pool = WorkerPool::shared();
    const std::size_t threads = n < bigEnough ? 1 : pool.threads();
    if (threads <= 1 || n <= 1) {
        body(std::size_t{0}, n);
        return;
    }
    // A few runs per thread, so that one slowed thread leaves its share to the others.
    const std::size_t wanted = threads * 4;
    const std::size_t share = (n + wanted - 1) / wanted;
    const std::size_t runs = (n + share - 1) / share;
    pool.run(runs, [&](std::size_t r) { body(r * share, std::min(n, (r + 1) * share)); });
}

} // namespace pdx
