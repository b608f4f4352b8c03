// When the window may read the host's tables again on its own: at most a tenth of any minute,
// at least nine times a reading's length after it, growing delays after failed readings, and
// the settle bound after which the failures are said.

#include "schedule/RefreshPace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Reading {
    std::int64_t start, took;
    bool ok = true;
};

struct PaceCase {
    const char* name;
    std::vector<Reading> readings;
    std::int64_t now;
    std::int64_t earliest;
};

void PrintTo(const PaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, WaitsAsLongAsTheRuleSays)
{
    RefreshPace pace;
    for (const Reading& r : GetParam().readings)
        pace.readingDone(r.start, r.took, r.ok);
    EXPECT_EQ(pace.earliestStart(GetParam().now), GetParam().earliest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pace,
    ::testing::Values(
        PaceCase{"NoReadingYet", {}, 500, 500},
        // 200 ms of reading: 1.8 s of rest after it.
        PaceCase{"NineTimesTheReading", {{1000, 200}}, 1300, 3000},
        PaceCase{"AlreadyRestedLongEnough", {{1000, 200}}, 5000, 5000},
        // A first failure waits at least its retry delay, a quick one more than 9·T.
        PaceCase{"FirstRetryOfAQuickFailure", {{1000, 10, false}}, 1010, 1260},
        PaceCase{"RetriesGrow", {{0, 10, false}, {300, 10, false}, {800, 10, false}}, 810, 1810},
        PaceCase{"RetriesStopGrowingAt16s",
                 {{0, 1, false},
                  {1, 1, false},
                  {2, 1, false},
                  {3, 1, false},
                  {4, 1, false},
                  {5, 1, false},
                  {6, 1, false},
                  {7, 1, false},
                  {8, 1, false}},
                 9,
                 9 + 16'000},
        PaceCase{"ASuccessEndsTheRetries", {{0, 10, false}, {300, 10, true}}, 310, 400},
        // Readings of 5.5 s every 55 s would fill 10.5 s of the minute from one's start: the
        // next waits until the minute that ends with it holds 6 s.
        PaceCase{"AMinuteHoldsATenth", {{0, 5500}, {55'000, 5500}}, 60'500, 115'000}),
    [](const auto& p) { return std::string(p.param.name); });

// Whatever the host does, the readings of any minute take at most a tenth of it: a host that
// saves every 100 ms, readings of 0.4 to 5.9 s, each begun as soon as the pace allows.
TEST(Pace, ReadingsTakeATenthOfAnyMinute)
{
    for (const std::int64_t took : {400, 1000, 3333, 5500, 5900}) {
        SCOPED_TRACE(took);
        RefreshPace pace;
        std::vector<Reading> done;
        std::int64_t now = 0;
        while (now < 20 * 60'000) {
            const std::int64_t start = pace.earliestStart(now);
            pace.readingDone(start, took, true);
            done.push_back({start, took});
            now = start + took + 100; // the host's next save
        }
        for (std::int64_t from = 0; from < now - 60'000; from += 250) {
            std::int64_t busy = 0;
            for (const Reading& r : done)
                busy += std::max<std::int64_t>(0, std::min(r.start + r.took, from + 60'000) -
                                                      std::max(r.start, from));
            ASSERT_LE(busy, 6000) << "in the minute from " << from;
        }
    }
}

TEST(Pace, SaysTheFailuresOnlyPastTheSettleBound)
{
    RefreshPace pace;
    EXPECT_FALSE(pace.failingSince());
    pace.readingDone(1000, 100, false);
    pace.readingDone(2000, 100, false);
    EXPECT_EQ(pace.failingSince(), 1000);
    EXPECT_FALSE(pace.pastSettleBound(1000 + RefreshPace::kSettleBoundMs - 1));
    EXPECT_TRUE(pace.pastSettleBound(1000 + RefreshPace::kSettleBoundMs));
    pace.readingDone(7000, 100, true);
    EXPECT_FALSE(pace.failingSince());
    EXPECT_FALSE(pace.pastSettleBound(20'000));
}

} // namespace
