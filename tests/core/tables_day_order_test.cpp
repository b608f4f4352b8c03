// The order of a date-time index: rows by day, later first, each day's rows in time order
// (later first) once a span reaches it, rows of equal day and time in file order, whether the
// days are counted on one thread, in several shares, or sorted.

#include "DayOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using detail::DayOrder;
using Rows = std::vector<std::uint32_t>;
using Values = std::vector<std::int32_t>;

// The rows ordered by day, later first, then (when timed) by time, later first; ties in file
// order.
Rows expectedOrder(const Values& dayOf, const Values& timeOf, bool timed)
{
    Rows rows(dayOf.size());
    std::iota(rows.begin(), rows.end(), 0u);
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (dayOf[a] != dayOf[b])
            return dayOf[a] > dayOf[b];
        return timed && !timeOf.empty() && timeOf[a] > timeOf[b];
    });
    return rows;
}

Rows all(DayOrder& order)
{
    const DayOrder::Span span = order.span(std::nullopt, std::nullopt);
    const Rows& rows = order.order();
    return Rows(rows.begin() + static_cast<std::ptrdiff_t>(span.from),
                rows.begin() + static_cast<std::ptrdiff_t>(span.to));
}

struct OrderCase {
    const char* name;
    Values dayOf;
    Values timeOf; // empty: no time field
};

const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

std::vector<OrderCase> orderCases()
{
    return {
        {"no rows", {}, {}},
        {"one row", {738000}, {3600000}},
        {"one day, no time field", {5, 5, 5, 5, 5}, {}},
        {"one day, equal times keep file order", {7, 7, 7, 7, 7, 7}, {10, 20, 10, 20, 10, 20}},
        {"close days, no time field", {3, 1, 2, 3, 1, 2, 2, 3}, {}},
        {"close days and times", {3, 1, 2, 3, 1, 2, 2, 3}, {5, 9, 9, 7, 0, 1, 9, 5}},
        {"blank dates and times count as zero", {0, 4, 0, 4, 2, 0}, {8, 0, 0, 3, 0, 8}},
        {"negative times sort below blank ones", {1, 1, 1, 1}, {0, -5, 86399999, -1}},
        {"days far apart are sorted", {0, 738000, 1, 738000, 0, 500000}, {1, 2, 3, 2, 1, 0}},
        {"extreme days", {kMax, kMin, 0, kMax, kMin, -1}, {kMin, kMax, 0, kMax, kMin, 0}},
    };
}

TEST(DayOrderTest, OrdersRowsByDayThenTimeKeepingFileOrderOfTies)
{
    for (const OrderCase& c : orderCases()) {
        for (const std::size_t parts :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
            SCOPED_TRACE(std::string(c.name) + ", parts " + std::to_string(parts));
            DayOrder order(c.dayOf, c.timeOf, parts);
            // Before a span reaches a day, its rows are in file order.
            EXPECT_EQ(order.order(), expectedOrder(c.dayOf, c.timeOf, false));
            EXPECT_EQ(all(order), expectedOrder(c.dayOf, c.timeOf, true));
            // A second span over the same days finds them ordered already.
            EXPECT_EQ(all(order), expectedOrder(c.dayOf, c.timeOf, true));
        }
    }
}

TEST(DayOrderTest, SpanHoldsTheRowsOfTheDaysBetweenItsEnds)
{
    // Days 9 to 1 with no rows on days 6 and 3; two rows on most days.
    const Values dayOf = {9, 1, 8, 7, 5, 4, 2, 9, 8, 7, 5, 4, 2, 1};
    struct Case {
        const char* name;
        std::optional<std::int32_t> later, earlier;
        std::vector<std::int32_t> days; // the days whose rows the span holds
    };
    const std::vector<Case> cases = {
        {"both ends open", std::nullopt, std::nullopt, {9, 8, 7, 5, 4, 2, 1}},
        {"ends on days with rows", 8, 4, {8, 7, 5, 4}},
        {"ends on days without rows", 6, 3, {5, 4}},
        {"one day", 7, 7, {7}},
        {"a day without rows", 6, 6, {}},
        {"later than every day", 20, 10, {}},
        {"earlier than every day", 0, -5, {}},
        {"reversed ends", 4, 8, {}},
        {"later end open", std::nullopt, 5, {9, 8, 7, 5}},
        {"earlier end open", 2, std::nullopt, {2, 1}},
        {"around every day", 100, -100, {9, 8, 7, 5, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayOrder order(dayOf, {});
        const DayOrder::Span span = order.span(c.later, c.earlier);
        Rows expected;
        for (const std::int32_t day : c.days)
            for (std::uint32_t r = 0; r < dayOf.size(); ++r)
                if (dayOf[r] == day)
                    expected.push_back(r);
        ASSERT_LE(span.from, span.to);
        const Rows rows = order.order();
        ASSERT_LE(span.to, rows.size());
        EXPECT_EQ(Rows(rows.begin() + static_cast<std::ptrdiff_t>(span.from),
                       rows.begin() + static_cast<std::ptrdiff_t>(span.to)),
                  expected);
    }
}

TEST(DayOrderTest, OrdersByTimeOnlyTheDaysThatASpanReaches)
{
    const Values dayOf = {2, 1, 2, 1, 2, 1};
    const Values timeOf = {1, 1, 2, 2, 3, 3};
    DayOrder order(dayOf, timeOf);
    const DayOrder::Span span = order.span(1, 1);
    EXPECT_EQ(span.from, 3u);
    EXPECT_EQ(span.to, 6u);
    // Day 1 by time, later first; day 2 still in file order.
    EXPECT_EQ(order.order(), (Rows{0, 2, 4, 5, 3, 1}));
    (void)order.span(2, 2);
    EXPECT_EQ(order.order(), (Rows{4, 2, 0, 5, 3, 1}));
}

TEST(DayOrderTest, ReadsTheTimesOfADayOnlyWhenASpanFirstReachesIt)
{
    // Day 5 has enough rows to be counted by time, day 3 few: both ways read only their rows.
    Values dayOf, timeOf;
    for (std::uint32_t r = 0; r < 3000; ++r) {
        dayOf.push_back(r % 3 == 0 ? 3 : 5);
        timeOf.push_back(static_cast<std::int32_t>((r * 7919) % 86'400'000));
    }
    Rows asked;
    DayOrder order(
        dayOf,
        [&](const std::uint32_t* rows, std::size_t count, std::int32_t* out) {
            for (std::size_t i = 0; i < count; ++i) {
                asked.push_back(rows[i]);
                out[i] = timeOf[rows[i]];
            }
        },
        1);
    EXPECT_TRUE(asked.empty());
    const auto rowsOf = [&](std::int32_t day) {
        Rows rows;
        for (std::uint32_t r = 0; r < dayOf.size(); ++r)
            if (dayOf[r] == day)
                rows.push_back(r);
        return rows;
    };
    for (const std::int32_t day : {3, 5}) {
        asked.clear();
        (void)order.span(day, day);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, rowsOf(day)) << "day " << day;
        asked.clear();
        (void)order.span(day, day); // in time order already: nothing read again
        EXPECT_TRUE(asked.empty()) << "day " << day;
    }
    EXPECT_EQ(all(order), expectedOrder(dayOf, timeOf, true));
}

TEST(DayOrderTest, SharesAreCountedOnlyForBigTablesWithManyRowsADay)
{
    struct Case {
        std::size_t rows, daySlots, parts;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 1},
                                           {65535, 1, 1},
                                           {65536, 1, 8},
                                           {65536, 8192, 8},
                                           {65536, 8193, 1},
                                           {1'000'000, 60, 8}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows over " + std::to_string(c.daySlots));
        EXPECT_EQ(DayOrder::partsFor(c.rows, c.daySlots), c.parts);
    }
}

TEST(DayOrderTest, DaysOfManyRowsAreInTimeOrderWithTiesInFileOrder)
{
    // Big days are put in time order by counting the times' bits, small ones by sorting: both
    // give later times first and rows of one time in file order, whichever bits the times of
    // a day share.
    struct TimeCase {
        const char* name;
        std::function<std::int32_t(std::mt19937&)> time;
    };
    const TimeCase times[] = {
        {"quarter hours", [](std::mt19937& r) { return std::int32_t(r() % 96) * 900'000; }},
        {"any millisecond", [](std::mt19937& r) { return std::int32_t(r() % 86'400'000); }},
        {"whole seconds, some below zero",
         [](std::mt19937& r) { return std::int32_t(r() % 86'400) * 1'000 - 43'200'000; }},
        {"whole minutes, some below zero",
         [](std::mt19937& r) { return std::int32_t(r() % 2'880) * 60'000 - 86'400'000; }},
        {"one time for all", [](std::mt19937&) { return 3'600'000; }},
        {"blank, negative and extreme",
         [](std::mt19937& r) {
             const std::int32_t picks[] = {0, -1, -5, kMin, kMax, 86'399'999, 1 << 11, 1 << 22};
             return picks[r() % 8];
         }},
    };
    for (const TimeCase& c : times) {
        for (const std::size_t rowsADay :
             {std::size_t{1023}, std::size_t{1024}, std::size_t{7000}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(rowsADay) + " rows a day");
            std::mt19937 random(20261219);
            // Two days of that many rows and a small one, their rows mixed in the file.
            Values dayOf, timeOf;
            for (std::size_t r = 0; r < 2 * rowsADay + 10; ++r) {
                dayOf.push_back(r < 10 ? 40 : r < 10 + rowsADay ? 41 : 42);
                timeOf.push_back(c.time(random));
            }
            std::shuffle(dayOf.begin(), dayOf.end(), random);
            DayOrder order(dayOf, timeOf, 1);
            EXPECT_TRUE(all(order) == expectedOrder(dayOf, timeOf, true));
        }
    }
}

TEST(DayOrderTest, CountedDaysComeOutTheSameWhateverTheWidthOfTheirSlots)
{
    // A row's slot is kept in one, two or four bytes, as many as the span of the days needs
    // (a blank date counts as day 0, far below the others).
    struct WidthCase {
        const char* name;
        std::int32_t low, high;
    };
    for (const WidthCase& c :
         {WidthCase{"256 days", 739'000, 739'255}, WidthCase{"257 days", 739'000, 739'256},
          WidthCase{"65,536 days", 1, 65'536},
          WidthCase{"blank dates below 70,001 days", 0, 70'000}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(20261219);
        std::uniform_int_distribution<std::int32_t> day(c.low, c.high), time(0, 95);
        Values dayOf(40'000), timeOf(dayOf.size());
        for (std::size_t r = 0; r < dayOf.size(); ++r) {
            dayOf[r] = r % 97 == 0 ? c.low : r % 89 == 0 ? c.high : day(random);
            timeOf[r] = time(random) * 900'000;
        }
        DayOrder order(dayOf, timeOf);
        const DayOrder::Span span = order.span(c.high - 1, c.low + 1);
        const Rows byTime = expectedOrder(dayOf, timeOf, true);
        EXPECT_TRUE(std::equal(order.spanRows() + span.from, order.spanRows() + span.to,
                               byTime.begin() + static_cast<std::ptrdiff_t>(span.from)));
        EXPECT_TRUE(all(order) == byTime);
    }
}

TEST(DayOrderTest, ThreadedCountingGivesTheSingleThreadOrderOnABigTable)
{
    // 200,000 rows over 1,000 days, a tenth of them blank, with few distinct times so that
    // many rows of a day share a time and their file order has to survive the shares.
    constexpr std::size_t kRows = 200'000;
    ASSERT_EQ(DayOrder::partsFor(kRows, 1000), 8u);
    std::mt19937 random(20260615);
    std::uniform_int_distribution<std::int32_t> day(1, 999), time(0, 23), blank(0, 9);
    Values dayOf(kRows), timeOf(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        dayOf[r] = blank(random) == 0 ? 0 : day(random);
        timeOf[r] = blank(random) == 0 ? 0 : time(random) * 3'600'000;
    }
    DayOrder threaded(dayOf, timeOf);
    DayOrder single(dayOf, timeOf, 1);
    const Rows byDay = expectedOrder(dayOf, timeOf, false);
    EXPECT_TRUE(threaded.order() == byDay);
    EXPECT_TRUE(single.order() == byDay);

    // A span of few rows reads its days' times row by row, one of many in the order of the
    // file, also when some of its days are in time order already.
    const Rows byTime = expectedOrder(dayOf, timeOf, true);
    for (const auto& [later, earlier] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {500, 500}, {900, 800}, {999, 850}, {999, 0}}) {
        SCOPED_TRACE(std::to_string(later) + " to " + std::to_string(earlier));
        const DayOrder::Span a = threaded.span(later, earlier);
        const DayOrder::Span b = single.span(later, earlier);
        EXPECT_EQ(a.from, b.from);
        EXPECT_EQ(a.to, b.to);
        const Rows rows = threaded.order();
        EXPECT_TRUE(std::equal(rows.begin() + static_cast<std::ptrdiff_t>(a.from),
                               rows.begin() + static_cast<std::ptrdiff_t>(a.to),
                               byTime.begin() + static_cast<std::ptrdiff_t>(a.from)));
        EXPECT_TRUE(threaded.order() == single.order());
    }

    // Days placed as spans first reach them, before the whole order is asked for: the same
    // rows at the same positions.
    DayOrder lazy(dayOf, timeOf);
    for (const auto& [later, earlier] : std::vector<std::pair<std::int32_t, std::int32_t>>{
             {500, 500}, {900, 800}, {999, 850}, {400, 300}}) {
        SCOPED_TRACE("placed by the span " + std::to_string(later) + " to " +
                     std::to_string(earlier));
        const DayOrder::Span a = lazy.span(later, earlier);
        EXPECT_TRUE(std::equal(lazy.spanRows() + a.from, lazy.spanRows() + a.to,
                               byTime.begin() + static_cast<std::ptrdiff_t>(a.from)));
    }
    const Rows placedLater = lazy.order();
    (void)lazy.span(std::nullopt, std::nullopt);
    EXPECT_TRUE(lazy.order() == threaded.order());
    // The days no span had reached were placed in file order.
    const DayOrder::Span rest = single.span(299, 0);
    EXPECT_TRUE(std::equal(placedLater.begin() + static_cast<std::ptrdiff_t>(rest.from),
                           placedLater.begin() + static_cast<std::ptrdiff_t>(rest.to),
                           byDay.begin() + static_cast<std::ptrdiff_t>(rest.from)));
}

} // namespace
