#pragma once

// Work split over a few threads: for the passes over many records or blocks that only read
// what they share and write their own part.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace pdx {

// Runs body(from, to) over [0, n) in runs, on up to 8 threads when n is at least bigEnough
// (else on this one). An exception of a run reaches the caller once every run has ended.
template <class Body> void inParallel(std::size_t n, std::size_t bigEnough, Body&& body)
{
    const unsigned threads =
        n < bigEnough ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    if (threads <= 1) {
        body(std::size_t{0}, n);
        return;
    }
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> workers;
    const std::size_t share = (n + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                body(std::min(n, t * share), std::min(n, (t + 1) * share));
            } catch (...) {
                errors[t] = std::current_exception();
            }
        });
    for (std::thread& w : workers)
        w.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace pdx
