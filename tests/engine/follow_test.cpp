// Reading a table while the host writes it: no reading is torn and no passing state of a write
// is reported as damage; a table that does not settle is reported as changing only after the
// bound; a fault that stays while the file is still is reported as itself.

#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/EngineTestSupport.h"
#include "support/HostWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hostwriter::HostWriter;

std::string joined(const std::vector<std::string>& messages)
{
    std::string out;
    for (std::size_t i = 0; i < messages.size() && i < 5; ++i)
        out += messages[i] + "\n";
    return out;
}

struct FollowCase {
    const char* name;
    std::string password;
    int records = 3000; // 100,000 make a table of several MiB, read by several threads
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class FollowTheHost : public testing::TestWithParam<FollowCase> {};

// Every kind of change, in turn, while a whole-table reader and a chosen-fields reader (with a
// later fetch) read all the time. The quiet interval is twice the host's pause inside a change.
TEST_P(FollowTheHost, NoReadingIsTornAndNoneReportsDamage)
{
    enginetest::TempDir dir;
    HostWriter host(dir / "EVENT.DB", GetParam().records, GetParam().password);
    const hostwriter::Timing timing{.pause = 40ms, .idle = 150ms, .burst = 8};
    const int quietMs = 80;

    std::atomic<bool> stop{false};
    hostwriter::ReadTally whole, chosen;
    std::thread a([&] { readUntil(host, true, quietMs, stop, whole, GetParam().password); });
    std::thread b([&] { readUntil(host, false, quietMs, stop, chosen, GetParam().password); });
    using C = HostWriter::Change;
    for (int round = 0; round < 4; ++round)
        for (C kind : {C::TwoBlocks, C::AppendBlock, C::Burst, C::Rewrite})
            host.change(kind, timing);
    stop = true;
    a.join();
    b.join();

    for (const auto* t : {&whole, &chosen}) {
        SCOPED_TRACE(t == &whole ? "whole table" : "chosen fields");
        EXPECT_EQ(t->torn, 0);
        EXPECT_EQ(t->damage, 0) << joined(t->messages);
        EXPECT_EQ(t->changing, 0);
        EXPECT_GE(t->readings, 4); // settled readings in the host's idle times
    }
    EXPECT_EQ(chosen.badFetch, 0);
    EXPECT_GT(chosen.fetched + chosen.refetch, 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, FollowTheHost,
                         testing::Values(FollowCase{"Plain", ""}, FollowCase{"Protected", "evt123"},
                                         FollowCase{"ProtectedBig", "evt123", 100'000}),
                         [](const testing::TestParamInfo<FollowCase>& p) { return p.param.name; });

// The same host without the quiet interval: readings that fall between the two block writes of
// a change are torn. This is what the interval is for (and shows the test above can fail).
TEST(FollowTheHostWithoutQuiet, ReadingsInTheHostsPauseAreTorn)
{
    enginetest::TempDir dir;
    HostWriter host(dir / "EVENT.DB", 3000);
    const hostwriter::Timing timing{.pause = 40ms, .idle = 10ms, .burst = 0};
    std::atomic<bool> stop{false};
    hostwriter::ReadTally tally;
    std::thread reader([&] { readUntil(host, true, 0, stop, tally); });
    for (int i = 0; i < 15; ++i)
        host.change(HostWriter::Change::TwoBlocks, timing);
    stop = true;
    reader.join();
    EXPECT_GT(tally.torn, 0);
}

void writeTable(const fs::path& path, std::chrono::milliseconds settledFor)
{
    pdx::WriterOptions o;
    o.settledFor = settledFor;
    pdx::TableWriter w({{"Name", pdx::FieldType::Alpha, 10}}, o);
    w.addRecord({std::string("one")});
    w.write(path.string());
}

using enginetest::errorOf;

pdx::OpenOptions timing(std::chrono::milliseconds quiet, std::chrono::milliseconds bound = 5s)
{
    pdx::OpenOptions o;
    o.quietInterval = quiet;
    o.changeBound = bound;
    return o;
}

TEST(Settle, AFreshTableIsReadOnceItHasBeenQuiet)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    writeTable(db, 0ms);
    const auto written = fs::last_write_time(db);
    (void)pdx::Table::open(db.string(), timing(300ms));
    // The reading began no sooner than the quiet interval after the write.
    EXPECT_GE(fs::file_time_type::clock::now() - written, 300ms);
}

TEST(Settle, AModificationTimeAheadOfTheClockIsWaitedOutByWatching)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    writeTable(db, 0ms);
    fs::last_write_time(db, fs::file_time_type::clock::now() + 1h); // a share's clock ahead
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pdx::Reading::open(db.string(), {"Name"}, timing(100ms, 3s)).recordCount(), 1u);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 3s);
}

TEST(Settle, AFaultInAStillFileIsTheFaultItself)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    writeTable(db, 0ms);
    auto bytes = enginetest::readFile(db);
    bytes[0x39] = 0x30; // version
    enginetest::writeFile(db, bytes);
    for (const auto quiet : {0ms, 100ms}) {
        SCOPED_TRACE(quiet.count());
        EXPECT_EQ(errorOf([&] { (void)pdx::Table::open(db.string(), timing(quiet)); }),
                  "T.DB: unknown file version 0x30");
        EXPECT_EQ(errorOf([&] { (void)pdx::Reading::open(db.string(), {}, timing(quiet)); }),
                  "T.DB: unknown file version 0x30");
    }
}

TEST(Settle, ATableThatNeverSettlesKeepsChangingAfterTheBound)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "T.DB";
    writeTable(db, 1000ms);
    fs::last_write_time(db, fs::file_time_type::clock::now());
    std::atomic<bool> stop{false};
    std::thread host([&] {
        while (!stop) {
            fs::last_write_time(db, fs::file_time_type::clock::now());
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string message =
        errorOf([&] { (void)pdx::Table::open(db.string(), timing(50ms, 400ms)); });
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    host.join();
    EXPECT_EQ(message, "T.DB: the table keeps changing while it is read");
    EXPECT_GE(took, 400ms);
}

} // namespace
