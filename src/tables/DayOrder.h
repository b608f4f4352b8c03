#pragma once

// The order of a date-time index over a table's rows (private to the table layer).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace detail {

// A table's rows by their date, then their time, later first; a blank date or time counts as
// zero. The rows' days are counted once, in linear time; a day's rows are placed and put in
// time order only when a span first reaches that day, so a selection of a few days out of many
// places and orders only those. Within a day, rows of the same time stay in file order.
class DayOrder {
public:
    // Positions into order() and spanRows(), from included, to not.
    struct Span {
        std::size_t from = 0, to = 0;
    };

    // The times in milliseconds (0 when blank) of `count` rows into out, one a row; called
    // for the rows of the days that a span first reaches (a day's rows, or for a span of many
    // rows batches of them in file order), from several threads at once.
    using TimesOf =
        std::function<void(const std::uint32_t* rows, std::size_t count, std::int32_t* out)>;

    // dayOf: each row's day number (0 when blank). timeOf: each row's time in milliseconds
    // (0 when blank), or empty for an index without a time field.
    DayOrder(std::vector<std::int32_t> dayOf, std::vector<std::int32_t> timeOf);
    // The same with the days counted in `parts` shares of the rows, on several threads when
    // there are several; 0 takes partsFor's number, as the other constructor does.
    DayOrder(std::vector<std::int32_t> dayOf, std::vector<std::int32_t> timeOf, std::size_t parts);
    // The same with the times read only for the days a span reaches (none without a time
    // field: an empty timesOf).
    DayOrder(std::vector<std::int32_t> dayOf, TimesOf timesOf, std::size_t parts);

    // The shares that rows spread over daySlots days (the latest minus the earliest, plus one)
    // are counted in: several only for a big table with many rows a day.
    static std::size_t partsFor(std::size_t rows, std::size_t daySlots);

    // The rows between two days, both included (either end open when absent), later first.
    Span span(std::optional<std::int32_t> later, std::optional<std::int32_t> earlier);

    // Every row: by day, later first; within a day in time order once a span has reached it,
    // in file order before (the days that no span has reached are placed now).
    std::vector<std::uint32_t> order();
    // The rows at the positions of the spans returned; other days' positions may not hold
    // their rows yet.
    const std::uint32_t* spanRows() const { return m_order.get(); }

private:
    struct Day {
        std::int32_t day;
        std::uint32_t begin, end; // positions in m_order
        bool timeOrdered;
        bool placed; // its rows are in m_order
    };
    void countByDay(const std::vector<std::int32_t>& dayOf, std::size_t parts);
    void sortByDay(const std::vector<std::int32_t>& dayOf);
    // body(slots): each row's slot, in the one of the three arrays that holds them.
    template <class Body> void withSlots(Body&& body) const;
    // Puts the rows of the days from `first` to `last` that are not placed yet into m_order,
    // and, when times is not null, reads the times of those not in time order yet in the
    // order of the file into times (by position in m_order, from first->begin on).
    void place(Day* first, Day* last, std::int32_t* times);
    // times: the day's rows' times in its order, or null to read them here.
    void orderByTime(Day& day, const std::int32_t* times);

    // Each row's slot, kept while the days are counted into slots: in 1, 2 or 4 bytes.
    std::vector<std::uint8_t> m_slots8;
    std::vector<std::uint16_t> m_slots16;
    std::vector<std::uint32_t> m_slots32;
    std::int32_t m_hi = 0;      // slot k holds day m_hi - k
    std::size_t m_daySlots = 0; // 0 when the days were sorted instead
    std::size_t m_parts = 1, m_share = 0;
    std::vector<std::uint32_t> m_starts;      // part p's first position in slot k: p * slots + k
    std::unique_ptr<std::uint32_t[]> m_order; // rows by day, later first; file order in a day
    std::size_t m_rows = 0;
    std::vector<Day> m_days; // later first
    TimesOf m_timesOf;       // empty when there is no time field
};

} // namespace detail
