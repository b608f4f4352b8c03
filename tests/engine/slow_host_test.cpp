// A host on a slow share pauses long inside one change. The reader's default quiet interval
// covers a pause of a second; a file whose changes this run has watched pausing longer than the
// interval is waited for longer, both before a reading counts and before a fault counts as
// damage, and the bound for a table that keeps changing grows with it. A pause too long to be
// one change is not learned.

#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/EngineTestSupport.h"
#include "support/HostWriter.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hostwriter::HostWriter;
using Clock = std::chrono::steady_clock;

// "whole": the state read is one the host completed; "torn": it is not; else the error.
std::string readingOf(const HostWriter& host, const pdx::OpenOptions& options)
{
    try {
        const pdx::Reading reading =
            pdx::Reading::open(host.path().string(), {"Seq", "Gen"}, options);
        hostwriter::StateHash h;
        for (std::size_t r = 0; r < reading.recordCount(); ++r)
            h.add(reading.cell(r, 0).integer(), reading.cell(r, 1).integer());
        return host.completed(h.value()) ? "whole" : "torn";
    } catch (const pdx::Error& e) {
        return e.what();
    }
}

// Probes the file every 10 ms, as the window's watch does, until it differs from `from`; the
// change came after *lastSame, when a probe last found `from`.
pdx::ChangeStamp waitForChange(const HostWriter& host, const pdx::ChangeStamp& from,
                               Clock::time_point* lastSame = nullptr)
{
    const auto until = Clock::now() + 20s;
    for (;;) {
        const auto at = Clock::now();
        const pdx::ChangeStamp now = pdx::Table::probe(host.path().string());
        if (now != from || Clock::now() > until)
            return now;
        if (lastSame)
            *lastSame = at;
        std::this_thread::sleep_for(10ms);
    }
}

pdx::OpenOptions timing(std::chrono::milliseconds quiet, std::chrono::milliseconds bound)
{
    pdx::OpenOptions o;
    o.quietInterval = quiet;
    o.changeBound = bound;
    return o;
}

TEST(SlowHost, TheDefaultQuietCoversAPauseOfASecond)
{
    enginetest::TempDir dir;
    HostWriter host(dir / "EVENT.DB", 3000);
    const pdx::ChangeStamp start = pdx::Table::probe(host.path().string());
    std::thread writer([&] {
        host.change(HostWriter::Change::TwoBlocks, {.pause = 1000ms, .idle = 0ms, .burst = 0});
    });
    waitForChange(host, start); // the first block is written; the second follows in a second
    const std::string got = readingOf(host, pdx::OpenOptions{});
    writer.join();
    EXPECT_EQ(got, "whole");
}

struct LearnCase {
    const char* name;
    HostWriter::Change kind;
    int writes; // of the change before the reading: it then waits for the rest
};

void PrintTo(const LearnCase& c, std::ostream* os)
{
    *os << c.name;
}

class SlowHostLearned : public testing::TestWithParam<LearnCase> {};

// A reading inside a change, and whether it may have come back too late to have been inside it:
// more than 500 ms after the last probe before the change, of the host's pause of 600 ms (a
// loaded machine can hold a thread that long).
struct Inside {
    std::string got;
    bool late = false;
};

// The readings of a host that pauses 600 ms between the writes of a change: one inside its
// first change and one at the same point of its second, after the probes watched the first to
// its end; each with `options`.
std::pair<Inside, Inside> readingsInsideTwoChanges(const LearnCase& c,
                                                   const pdx::OpenOptions& options)
{
    enginetest::TempDir dir;
    HostWriter host(dir / "EVENT.DB", 3000);
    const hostwriter::Timing slow{.pause = 600ms, .pauseMax = 601ms, .idle = 300ms, .burst = 0};
    std::atomic<int> done{0};
    std::atomic<bool> again{false};
    std::atomic<bool> probed{false};
    std::thread writer([&] {
        // The first change starts once the reader has probed the state before it, as the
        // second does through `again`: a writer that started first would leave the reader
        // waiting for the change's second write, and reading the change whole.
        while (!probed)
            std::this_thread::sleep_for(1ms);
        host.change(c.kind, slow);
        ++done;
        while (!again)
            std::this_thread::sleep_for(1ms);
        host.change(c.kind, slow);
    });
    const std::string path = host.path().string();
    const auto readInside = [&] {
        auto before = Clock::now();
        pdx::ChangeStamp seen = pdx::Table::probe(path);
        probed = true;
        for (int i = 0; i < c.writes; ++i)
            seen = waitForChange(host, seen, &before);
        Inside r{readingOf(host, options)};
        r.late = Clock::now() - before > 500ms;
        return r;
    };

    const Inside first = readInside();
    while (done < 1) { // probed as the window's watch does, to the end of the change
        (void)pdx::Table::probe(path);
        std::this_thread::sleep_for(10ms);
    }
    Inside second;
    {
        probed = false;
        std::thread reader([&] { second = readInside(); });
        while (!probed) // the reader has probed the state before the change, however loaded
            std::this_thread::sleep_for(1ms);
        again = true;
        reader.join();
    }
    writer.join();

    return {first, second};
}

// The readings inside two changes again, up to five times, while a reading that must fall
// inside its change came back too late for it (then it may well hold the whole new state).
std::pair<Inside, Inside> onTime(const LearnCase& c, const pdx::OpenOptions& options,
                                 bool secondInside)
{
    std::pair<Inside, Inside> r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = readingsInsideTwoChanges(c, options);
        if (!r.first.late && !(secondInside && r.second.late))
            break;
    }
    return r;
}

// The quiet interval is 100 ms and the bound 300 ms. The reading inside the first change,
// unlearned, takes a torn state or reports the passing state as damage; the one inside the
// second waits for the change's end, past the bound it was given.
TEST_P(SlowHostLearned, ASecondChangeIsWaitedForOnceTheFirstWasWatched)
{
    const auto [first, second] = onTime(GetParam(), timing(100ms, 300ms), false);
    ASSERT_FALSE(first.late)
        << "the first reading came back after its change each time (held, or a machine too loaded)";
    EXPECT_NE(first.got, "whole");
    EXPECT_EQ(second.got, "whole");
}

// The same with the bound firm, as for a reading that nobody waits for: the second reading
// gives up at its bound, inside the change, instead of waiting for the change's end.
TEST_P(SlowHostLearned, AFirmBoundIsNotStretchedByWhatWasLearned)
{
    pdx::OpenOptions options = timing(100ms, 300ms);
    options.firmChangeBound = true;
    const auto [first, second] = onTime(GetParam(), options, true);
    ASSERT_FALSE(first.late || second.late) << "a reading came back after its change each time "
                                               "(held past its bound, or a machine too loaded)";
    EXPECT_NE(first.got, "whole");
    EXPECT_NE(second.got.find("keeps changing"), std::string::npos) << second.got;
}

INSTANTIATE_TEST_SUITE_P(Changes, SlowHostLearned,
                         testing::Values(LearnCase{"TwoBlocks", HostWriter::Change::TwoBlocks, 1},
                                         LearnCase{"TruncateAndRewrite",
                                                   HostWriter::Change::Rewrite, 1}),
                         [](const testing::TestParamInfo<LearnCase>& p) { return p.param.name; });

// A file that has not changed for longer than the quiet interval is read at once.
TEST(SlowHost, AQuietFileIsReadWithoutWaiting)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    pdx::WriterOptions o;
    o.settledFor = 30s;
    pdx::TableWriter w({{"Name", pdx::FieldType::Alpha, 10}}, o);
    w.addRecord({std::string("one")});
    w.write(db.string());
    const auto start = Clock::now();
    EXPECT_EQ(pdx::Reading::open(db.string(), {"Name"}, timing(10s, 40s)).recordCount(), 1u);
    EXPECT_LT(Clock::now() - start, 5s);
}

// A host that rewrote a record without touching a counter and then left the file for half a
// minute did not pause inside one change: nothing is learned, and a later reading is not held.
TEST(SlowHost, AStillnessTooLongForOneChangeIsNotLearned)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    pdx::TableWriter w({{"Name", pdx::FieldType::Alpha, 10}}, {});
    w.addRecord({std::string("one")});
    w.write(db.string());
    auto bytes = enginetest::readFile(db);
    const std::size_t header = enginetest::le16(bytes, 0x02);
    const auto rewrite = [&](char c, fs::file_time_type when) {
        bytes[header + 6] = static_cast<std::uint8_t>(c); // the record's first byte
        enginetest::writeFile(db, bytes);
        fs::last_write_time(db, when);
        (void)pdx::Table::probe(db.string());
    };
    (void)pdx::Table::probe(db.string());
    rewrite('O', fs::file_time_type::clock::now() - 30s);
    rewrite('o', fs::file_time_type::clock::now() - 2s);
    const auto start = Clock::now();
    EXPECT_EQ(pdx::Reading::open(db.string(), {"Name"}, timing(100ms, 1s)).recordCount(), 1u);
    EXPECT_LT(Clock::now() - start, 5s);
}

} // namespace
