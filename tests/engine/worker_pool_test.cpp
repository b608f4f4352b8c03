// The worker pool every pass shares: it works on the threads it could start, down to the
// calling one alone, and a process limit on threads does not end the program.

#include "paradox/Parallel.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the first `allowed` threads and then fails as the system does at a process limit.
pdx::WorkerPool::Starter startingOnly(unsigned allowed)
{
    auto started = std::make_shared<unsigned>(0);
    return [=](std::function<void()> work) {
        if (*started >= allowed)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        ++*started;
        return std::thread(std::move(work));
    };
}

// Every run once, run 0 on the calling thread, on no more threads than the pool has.
void expectEachRunOnce(pdx::WorkerPool& pool, std::size_t runs)
{
    std::mutex mutex;
    std::vector<int> hits(runs, 0);
    std::set<std::thread::id> on;
    std::thread::id run0On;
    pool.run(runs, [&](std::size_t r) {
        const std::lock_guard lock(mutex);
        ++hits[r];
        on.insert(std::this_thread::get_id());
        if (r == 0)
            run0On = std::this_thread::get_id();
    });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }));
    if (runs > 0) {
        EXPECT_EQ(run0On, std::this_thread::get_id());
    }
    EXPECT_LE(on.size(), pool.threads());
}

TEST(WorkerPool, WorksOnTheThreadsItCouldStart)
{
    struct Case {
        unsigned wanted, allowed;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {3, 1}, {3, 3}, {7, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " workers wanted, " + std::to_string(c.allowed) +
                     " can start");
        pdx::WorkerPool pool(c.wanted, startingOnly(c.allowed));
        EXPECT_EQ(pool.threads(), std::min(c.wanted, c.allowed) + 1);
        for (const std::size_t runs : {0u, 1u, 2u, 97u, 5000u})
            expectEachRunOnce(pool, runs);
    }
}

TEST(WorkerPool, PassesStartedInsideARunOrBesideOneStillDoEveryRun)
{
    pdx::WorkerPool pool(3);
    std::atomic<std::size_t> inner{0};
    pool.run(16, [&](std::size_t) { pool.run(10, [&](std::size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 160u);

    // Two threads at once: one has the pool, the other works alone; neither loses a run.
    std::atomic<std::size_t> done{0};
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            pool.run(50, [&](std::size_t) { ++done; });
    });
    for (int i = 0; i < 200; ++i)
        pool.run(50, [&](std::size_t) { ++done; });
    other.join();
    EXPECT_EQ(done.load(), 2u * 200 * 50);
}

TEST(WorkerPool, TheLowestFailedRunsErrorReachesTheCallerAfterEveryRun)
{
    pdx::WorkerPool pool(3);
    std::atomic<std::size_t> done{0};
    try {
        pool.run(64, [&](std::size_t r) {
            ++done;
            if (r == 40 || r == 9)
                throw std::runtime_error("run " + std::to_string(r));
        });
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "run 9");
    }
    EXPECT_EQ(done.load(), 64u);
}

void writeTable(const std::filesystem::path& path, const std::string& password, std::size_t records)
{
    pdx::WriterOptions options;
    options.password = password;
    options.blockSizeKiB = 4;
    pdx::TableWriter w({{"Recno", pdx::FieldType::Alpha, 21},
                        {"Summary", pdx::FieldType::Alpha, 200},
                        {"EventDate", pdx::FieldType::Date, 4}},
                       options);
    for (std::size_t i = 0; i < records; ++i)
        w.addRecord({"R" + std::to_string(i), std::string(i % 200, char('a' + i % 26)),
                     static_cast<std::int32_t>(730000 + i % 3000)});
    w.write(path.string());
}

// In a child whose user may start no more processes or threads (RLIMIT_NPROC): a big protected
// table, decrypted and read in runs, reads whole on the calling thread alone.
TEST(WorkerPool, ABigTableReadsWholeWhenNoThreadCanStart)
{
    const testsupport::TempDir dir;
    const std::size_t records = 45'000; // past the size the readers share out
    writeTable(dir / "SECRET.DB", "evt123", records);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir / "SECRET.DB", std::filesystem::perms::all);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A limit binds neither root nor a process with CAP_SYS_RESOURCE: become a plain user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        const rlimit none{1, 1};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            _exit(77);
        try {
            std::thread probe([] {});
            probe.join();
            _exit(77); // the limit did not hold here
        } catch (const std::system_error&) {
        }
        try {
            pdx::OpenOptions options;
            options.passwords = {"evt123"};
            options.quietInterval = {};
            const pdx::Table table = pdx::Table::open((dir / "SECRET.DB").string(), options);
            const pdx::Reading reading =
                pdx::Reading::open((dir / "SECRET.DB").string(), {"Recno", "EventDate"}, options);
            if (pdx::WorkerPool::shared().threads() != 1 || table.recordCount() != records ||
                reading.recordCount() != records)
                _exit(2);
            const std::vector<std::int32_t> dates = reading.dateTimeValues(2);
            for (std::size_t r = 0; r < records; ++r) {
                const std::string key = "R" + std::to_string(r);
                if (table.alpha(r, 0) != key || reading.cell(r, 0).alpha() != key ||
                    dates[r] != static_cast<std::int32_t>(730000 + r % 3000) ||
                    table.alpha(r, 1) != std::string(r % 200, char('a' + r % 26)))
                    _exit(3);
            }
        } catch (...) {
            _exit(4);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "a process limit could not be set here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: sizes, 3: a value, 4: an error";
}

} // namespace
