#pragma once

// Work split over a few threads: for the passes over many records or blocks that only read
// what they share and write their own part.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace pdx {

// Runs body(from, to) over [0, n) in runs of equal length (the last may be shorter), on up to 8
// threads when n is at least bigEnough (else on this one, as one run). This thread takes the
// first run; no thread is started for an empty one. An exception of a run reaches the caller
// once every run has ended.
template <class Body> void inParallel(std::size_t n, std::size_t bigEnough, Body&& body)
{
    const unsigned threads =
        n < bigEnough ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (threads <= 1 || n <= 1) {
        body(std::size_t{0}, n);
        return;
    }
    const std::size_t share = (n + threads - 1) / threads;
    const std::size_t runs = (n + share - 1) / share;
    std::vector<std::exception_ptr> errors(runs);
    auto run = [&](std::size_t r) {
        try {
            body(r * share, std::min(n, (r + 1) * share));
        } catch (...) {
            errors[r] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(runs - 1);
    for (std::size_t r = 1; r < runs; ++r)
        workers.emplace_back(run, r);
    run(0);
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace pdx
