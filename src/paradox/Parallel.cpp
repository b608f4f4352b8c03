#include "paradox/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace pdx {

namespace {

// Set on the pool's own threads: a pass started from a run is done on that thread alone.
thread_local bool tl_inRun = false;

unsigned usableCores()
{
#ifdef __linux__
    // The cores this process is let run on (taskset, a container's share), not all there are.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Job {
    std::size_t runs = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors;
    unsigned helpers = 0; // workers inside the job (under the pool's mutex)

    void take()
    {
        for (std::size_t r = next.fetch_add(1); r < runs; r = next.fetch_add(1)) {
            try {
                (*body)(r);
            } catch (...) {
                errors[r] = std::current_exception();
            }
        }
    }
};

} // namespace

struct WorkerPool::Impl {
    std::mutex mutex;
    std::condition_variable work; // a job has runs left, or the pool stops
    std::condition_variable idle; // the last helper left the job
    Job* job = nullptr;
    bool stop = false;
    std::vector<std::thread> workers;

    void serve()
    {
        tl_inRun = true;
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stop || (job && job->next.load() < job->runs); });
            if (stop)
                return;
            Job& j = *job;
            ++j.helpers;
            lock.unlock();
            j.take();
            lock.lock();
            if (--j.helpers == 0)
                idle.notify_all();
        }
    }
};

WorkerPool::WorkerPool(unsigned workers, Starter start) : d(std::make_unique<Impl>())
{
    if (!start)
        start = [](std::function<void()> work) { return std::thread(std::move(work)); };
    d->workers.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            d->workers.push_back(start([impl = d.get()] { impl->serve(); }));
        } catch (const std::system_error&) {
            break; // a process or thread limit: the workers started so far do the work
        }
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(d->mutex);
        d->stop = true;
    }
    d->work.notify_all();
    for (std::thread& w : d->workers)
        w.join();
}

WorkerPool& WorkerPool::shared()
{
    static WorkerPool pool(std::clamp(usableCores(), 1u, 8u) - 1);
    return pool;
}

unsigned WorkerPool::threads() const
{
    return static_cast<unsigned>(d->workers.size()) + 1;
}

void WorkerPool::run(std::size_t runs, const std::function<void(std::size_t)>& body)
{
    Job job;
    job.runs = runs;
    job.body = &body;
    job.errors.resize(runs);
    bool shared = false;
    if (!tl_inRun && !d->workers.empty() && runs > 1) {
        const std::lock_guard lock(d->mutex);
        if (!d->job) {
            // Run 0 is this thread's before the workers may take any.
            job.next.store(1);
            d->job = &job;
            shared = true;
        }
    }
    if (shared) {
        d->work.notify_all();
        try {
            body(0);
        } catch (...) {
            job.errors[0] = std::current_exception();
        }
    }
    {
        // This thread's own runs: run inParallel from a run, or as the pool's helper.
        const bool wasInRun = tl_inRun;
        tl_inRun = true;
        job.take();
        tl_inRun = wasInRun;
    }
    if (shared) {
        std::unique_lock lock(d->mutex);
        d->job = nullptr; // no worker joins it any more
        d->idle.wait(lock, [&] { return job.helpers == 0; });
    }
    for (const std::exception_ptr& e : job.errors)
        if (e)
            std::rethrow_exception(e);
}

} // namespace pdx
