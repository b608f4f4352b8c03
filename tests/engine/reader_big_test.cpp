// A protected table big enough to be decrypted on several threads reads exactly like the same
// table without protection; the work split those threads share.

#include "paradox/Parallel.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Writes one set of rows to two tables, one with a password and one without, and compares them
// cell by cell after reading them back; the other tests drive pdx::inParallel directly. The
// comparison rests on writeTable giving the same rows for the same count, so nothing in it may
// depend on the clock or on a random seed. The split tests note what the runs did and check it
// after inParallel has returned.
void writeTable(const std::filesystem::path& path, const std::string& password, std::size_t records)
{
    pdx::WriterOptions options;
    options.password = password;
    options.blockSizeKiB = 4;
    pdx::TableWriter w({{"Recno", pdx::FieldType::Alpha, 21},
                        {"Summary", pdx::FieldType::Alpha, 200},
                        {"EventDate", pdx::FieldType::Date, 4},
                        {"Completed", pdx::FieldType::Logical, 1}},
                       options);
    // The generator is seeded afresh in each call and its sequence is fixed by the C++ standard,
    // so both tables get the same summary lengths.
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < records; ++i) {
        // Lengths run from 0 to 199 and so fit the 200-byte field; length 0 is stored as NULL
        // below. Record 27 repeats the letter b, since 27 % 26 is 1.
        const std::string summary(rng() % 200, static_cast<char>('a' + i % 26));
        w.addRecord({"R" + std::to_string(i),
                     summary.empty() ? pdx::Value(pdx::Null{}) : pdx::Value(summary),
                     static_cast<std::int32_t>(730000 + i % 3000), (i % 3) == 0});
    }
    w.write(path.string());
}

TEST(BigProtectedTable, ReadsLikeTheUnprotectedOne)
{
    const testsupport::TempDir dir;     // removed even when an assertion ends the test early
    const std::size_t records = 45'000; // about 10 MiB
    writeTable(dir / "PLAIN.DB", "", records);
    writeTable(dir / "SECRET.DB", "evt123", records);
    ASSERT_GT(std::filesystem::file_size(dir / "SECRET.DB"), 8u * 1024 * 1024);

    const pdx::Table plain = pdx::Table::open((dir / "PLAIN.DB").string());
    pdx::OpenOptions options;
    options.passwords = {"evt123"};
    const pdx::Table secret = pdx::Table::open((dir / "SECRET.DB").string(), options);
    ASSERT_EQ(secret.recordCount(), records);
    ASSERT_EQ(plain.recordCount(), records);
    for (std::size_t r = 0; r < records; ++r) {
        ASSERT_EQ(secret.alpha(r, 0), plain.alpha(r, 0)) << r;
        ASSERT_EQ(secret.alpha(r, 1), plain.alpha(r, 1)) << r;
        ASSERT_EQ(secret.date(r, 2), plain.date(r, 2)) << r;
        ASSERT_EQ(secret.logical(r, 3), plain.logical(r, 3)) << r;
    }
    // Shows that the file really is protected; a writer that ignored the password would still pass
    // the comparison above.
    EXPECT_THROW(pdx::Table::open((dir / "SECRET.DB").string()), pdx::Error);
}

// Every index in exactly one run; the runs in order, of one length but a shorter last, the
// first on the calling thread; one run below the size worth the threads.
TEST(InParallel, SplitsTheRangeIntoRunsThatTakeEachIndexOnce)
{
    struct Case {
        std::size_t n, bigEnough;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {3, 1}, {7, 8}, {8, 8}, {9, 1}, {1000, 8}, {1001, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", bigEnough " + std::to_string(c.bigEnough));
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        std::vector<int> hits(c.n, 0);
        // Starts as the id of no thread, so the check against the caller fails if no run began at
        // 0.
        std::thread::id firstRunOn;
        pdx::inParallel(c.n, c.bigEnough, [&](std::size_t from, std::size_t to) {
            // Runs may come from several threads at once, and they share runs, hits and
            // firstRunOn.
            const std::lock_guard lock(mutex);
            runs.emplace_back(from, to);
            if (from == 0)
                firstRunOn = std::this_thread::get_id();
            for (std::size_t i = from; i < to; ++i)
                ++hits[i];
        });
        EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }));
        // Threads finish in no fixed order, so the runs are sorted by start before neighbours are
        // compared.
        std::sort(runs.begin(), runs.end());
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(firstRunOn, std::this_thread::get_id());
        EXPECT_LE(runs.size(), 4u * pdx::WorkerPool::shared().threads());
        if (c.n < c.bigEnough || c.n <= 1) {
            EXPECT_EQ(runs.size(), 1u);
        }
        EXPECT_EQ(runs.front().first, 0u);
        EXPECT_EQ(runs.back().second, c.n);
        const std::size_t share = runs.front().second - runs.front().first;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const auto [from, to] = runs[r];
            if (r > 0) {
                EXPECT_EQ(from, runs[r - 1].second);
            }
            // With n 0 the single run goes from 0 to 0, the one case where a run may be empty.
            if (c.n > 0) {
                EXPECT_GT(to, from) << "no run is empty";
            }
            if (r + 1 < runs.size()) {
                EXPECT_EQ(to - from, share);
            } else {
                EXPECT_LE(to - from, share);
            }
        }
    }
}

TEST(InParallel, AnExceptionOfARunReachesTheCallerOnceEveryRunHasEnded)
{
    // Index 0 lies in the run on the calling thread, index 63 in the last run.
    for (const std::size_t thrower : {std::size_t{0}, std::size_t{63}}) {
        SCOPED_TRACE("the run of index " + std::to_string(thrower) + " throws");
        std::atomic<std::size_t> done{0};
        EXPECT_THROW(pdx::inParallel(64, 1,
                                     [&](std::size_t from, std::size_t to) {
                                         // Counted before the throw, so the failing run adds its
                                         // share too and the total reaches 64 if no run is
                                         // skipped.
                                         done += to - from;
                                         if (from <= thrower && thrower < to)
                                             throw std::runtime_error("run failed");
                                     }),
                     std::runtime_error);
        EXPECT_EQ(done.load(), 64u);
    }
}

} // namespace
