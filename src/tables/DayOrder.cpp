#include "DayOrder.h"

#include "paradox/Parallel.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

namespace detail {

namespace {

// Rows whose days span at most this many more slots than twice their count are counted into
// their days; days farther apart are sorted.
constexpr std::uint64_t kCountedSlack = 4096;

// Days of at least this many rows are put in time order by counting, smaller ones by sorting.
constexpr std::size_t kCountedTimes = 1024;

// A span whose rows not in time order yet are at least a part of this many of the table reads
// their times in the order of the file.
constexpr std::size_t kTimesInFileOrder = 16;

std::uint64_t daySpanOf(const std::vector<std::int32_t>& dayOf, std::int32_t& hi)
{
    if (dayOf.empty()) {
        hi = 0;
        return 0;
    }
    // Values rather than positions: a loop the compiler does in vector registers.
    std::int32_t low = dayOf[0], high = dayOf[0];
    for (const std::int32_t d : dayOf) {
        low = std::min(low, d);
        high = std::max(high, d);
    }
    hi = high;
    return std::uint64_t(std::int64_t(high) - low) + 1;
}

} // namespace

std::size_t DayOrder::partsFor(std::size_t rows, std::size_t daySlots)
{
    return rows >= 65536 && daySlots * 8 <= rows ? 8 : 1;
}

DayOrder::DayOrder(std::vector<std::int32_t> dayOf, std::vector<std::int32_t> timeOf)
    : DayOrder(std::move(dayOf), std::move(timeOf), 0)
{
}

DayOrder::DayOrder(std::vector<std::int32_t> dayOf, std::vector<std::int32_t> timeOf,
                   std::size_t parts)
    : DayOrder(std::move(dayOf),
               timeOf.empty()
                   ? TimesOf()
                   : TimesOf([timeOf = std::move(timeOf)](const std::uint32_t* rows,
                                                          std::size_t count, std::int32_t* out) {
                         for (std::size_t i = 0; i < count; ++i)
                             out[i] = timeOf[rows[i]];
                     }),
               parts)
{
}

DayOrder::DayOrder(std::vector<std::int32_t> dayOf, TimesOf timesOf, std::size_t parts)
    : m_timesOf(std::move(timesOf))
{
    const std::size_t n = dayOf.size();
    const std::uint64_t span = daySpanOf(dayOf, m_hi);
    // Not written here: the pages of the days that no span reaches are never touched.
    m_order = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    m_rows = n;
    if (n > 0 && span <= 2 * n + kCountedSlack) {
        m_daySlots = static_cast<std::size_t>(span);
        countByDay(dayOf, parts == 0 ? partsFor(n, m_daySlots) : parts);
    } else {
        sortByDay(dayOf);
    }
}

template <class Body> void DayOrder::withSlots(Body&& body) const
{
    if (!m_slots8.empty())
        body(m_slots8.data());
    else if (!m_slots16.empty())
        body(m_slots16.data());
    else
        body(m_slots32.data());
}

void DayOrder::countByDay(const std::vector<std::int32_t>& dayOf, std::size_t parts)
{
    // Counting sort: slot k holds day hi - k. A big table is counted and placed in parts, on
    // several threads; a day's rows of one part follow those of the parts before it, so that
    // they stay in file order.
    const std::int32_t hi = m_hi;
    const std::size_t daySlots = m_daySlots;
    const std::size_t n = dayOf.size();
    m_parts = parts;
    m_share = (n + parts - 1) / parts;
    const std::size_t share = m_share;
    // Part p's count of slot k, then where its next row of that slot goes.
    std::vector<std::uint32_t> at(parts * daySlots, 0);
    const auto eachPart = [&](auto&& body) {
        pdx::inParallel(parts, 2, [&](std::size_t from, std::size_t to) {
            for (std::size_t p = from; p < to; ++p)
                body(p, p * share, std::min(n, (p + 1) * share));
        });
    };
    // Each row's slot is kept, in as few bytes as the slots need, for the placing of its day.
    const auto countInto = [&](auto& slots) {
        slots.resize(n);
        using Slot = typename std::remove_reference_t<decltype(slots)>::value_type;
        eachPart([&](std::size_t p, std::size_t from, std::size_t to) {
            std::uint32_t* count = at.data() + p * daySlots;
            for (std::size_t r = from; r < to; ++r) {
                const auto k = static_cast<Slot>(hi - dayOf[r]);
                slots[r] = k;
                ++count[k];
            }
        });
    };
    if (daySlots <= 0x100)
        countInto(m_slots8);
    else if (daySlots <= 0x10000)
        countInto(m_slots16);
    else
        countInto(m_slots32);
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < daySlots; ++k) {
        const std::uint32_t begin = next;
        for (std::size_t p = 0; p < parts; ++p) {
            const std::uint32_t count = at[p * daySlots + k];
            at[p * daySlots + k] = next;
            next += count;
        }
        if (next != begin)
            m_days.push_back(
                {static_cast<std::int32_t>(hi - std::int64_t(k)), begin, next, false, false});
    }
    // The rows are placed when a span first reaches their days.
    m_starts = std::move(at);
}

void DayOrder::sortByDay(const std::vector<std::int32_t>& dayOf)
{
    // Days far apart: sort by day instead (rows in file order within a day).
    const std::size_t n = dayOf.size();
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
    for (std::size_t r = 0; r < n; ++r)
        keys[r] = {-std::int64_t(dayOf[r]), static_cast<std::uint32_t>(r)};
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < n; ++i) {
        m_order[i] = keys[i].second;
        const auto day = static_cast<std::int32_t>(-keys[i].first);
        if (m_days.empty() || m_days.back().day != day)
            m_days.push_back(
                {day, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), false, true});
        m_days.back().end = static_cast<std::uint32_t>(i + 1);
    }
}

DayOrder::Span DayOrder::span(std::optional<std::int32_t> later,
                              std::optional<std::int32_t> earlier)
{
    // Days run from later to earlier.
    const auto first = later ? std::partition_point(m_days.begin(), m_days.end(),
                                                    [&](const Day& g) { return g.day > *later; })
                             : m_days.begin();
    const auto last = earlier
                          ? std::partition_point(first, m_days.end(),
                                                 [&](const Day& g) { return g.day >= *earlier; })
                          : m_days.end();
    if (first == last)
        return {};
    std::size_t unordered = 0;
    bool placed = true;
    for (auto g = first; g != last; ++g) {
        if (!g->timeOrdered)
            unordered += g->end - g->begin;
        placed = placed && g->placed;
    }
    // Many rows' times are read as the rows are placed, in the order of the file, which reads
    // the time column in order; a day's rows lie far apart in the file, so a few days' are
    // read row by row from wherever they lie.
    std::vector<std::int32_t> times;
    if (m_timesOf && m_daySlots > 0 && unordered * kTimesInFileOrder >= m_rows)
        times.resize((last - 1)->end - first->begin);
    if (!placed || !times.empty())
        place(&*first, &*(last - 1) + 1, times.empty() ? nullptr : times.data());
    // Each day is ordered apart from the others, so many days share the work.
    pdx::inParallel(unordered == 0 ? 0 : static_cast<std::size_t>(last - first), 8,
                    [&](std::size_t from, std::size_t to) {
                        for (std::size_t g = from; g < to; ++g) {
                            Day& day = first[static_cast<std::ptrdiff_t>(g)];
                            orderByTime(day, times.empty()
                                                 ? nullptr
                                                 : times.data() + (day.begin - first->begin));
                        }
                    });
    return {first->begin, (last - 1)->end};
}

std::vector<std::uint32_t> DayOrder::order()
{
    if (!std::all_of(m_days.begin(), m_days.end(), [](const Day& g) { return g.placed; }))
        place(m_days.data(), m_days.data() + m_days.size(), nullptr);
    return std::vector<std::uint32_t>(m_order.get(), m_order.get() + m_rows);
}

void DayOrder::place(Day* first, Day* last, std::int32_t* times)
{
    // Part by part, as the days were counted: a day's rows of one part follow those of the
    // parts before it, in file order, and each row's position comes out the same whichever
    // days are placed. The rows whose times are read are handed over a batch at a time.
    std::vector<std::uint8_t> placing(m_daySlots, 0), timing(m_daySlots, 0);
    for (Day* g = first; g != last; ++g) {
        const auto k = std::size_t(m_hi - g->day);
        placing[k] = g->placed ? 0 : 1;
        timing[k] = times && !g->timeOrdered ? 1 : 0;
    }
    const std::uint32_t base = first->begin;
    const std::size_t n = m_rows;
    withSlots([&](const auto* slots) {
        pdx::inParallel(m_parts, 2, [&](std::size_t fromPart, std::size_t toPart) {
            constexpr std::size_t kBatch = 512;
            std::uint32_t rows[kBatch], places[kBatch];
            std::int32_t read[kBatch];
            std::uint32_t sink = 0; // where the rows of the days not placed now go
            std::vector<std::uint32_t> at(m_daySlots);
            std::vector<std::uint32_t*> to(m_daySlots);
            for (std::size_t p = fromPart; p < toPart; ++p) {
                for (std::size_t k = 0; k < m_daySlots; ++k) {
                    at[k] = m_starts[p * m_daySlots + k];
                    to[k] = placing[k] ? m_order.get() + at[k] : &sink;
                }
                std::size_t count = 0;
                const auto flush = [&] {
                    m_timesOf(rows, count, read);
                    for (std::size_t i = 0; i < count; ++i)
                        times[places[i] - base] = read[i];
                    count = 0;
                };
                const std::size_t end = std::min(n, (p + 1) * m_share);
                // Without a branch on whether a row's day is wanted: the days of the file's rows
                // follow no pattern that the processor could guess.
                if (!times) {
                    for (std::size_t r = p * m_share; r < end; ++r) {
                        const std::size_t k = slots[r];
                        *to[k] = static_cast<std::uint32_t>(r);
                        to[k] += placing[k];
                    }
                    continue;
                }
                for (std::size_t r = p * m_share; r < end; ++r) {
                    const std::size_t k = slots[r];
                    *to[k] = static_cast<std::uint32_t>(r);
                    to[k] += placing[k];
                    rows[count] = static_cast<std::uint32_t>(r);
                    places[count] = at[k]++;
                    count += timing[k];
                    if (count == kBatch)
                        flush();
                }
                if (count > 0)
                    flush();
            }
        });
    });
    for (Day* g = first; g != last; ++g)
        g->placed = true;
}

// Later times first; rows of the same time stay in file order.
void DayOrder::orderByTime(Day& day, const std::int32_t* readTimes)
{
    if (day.timeOrdered)
        return;
    day.timeOrdered = true;
    if (!m_timesOf)
        return;
    std::uint32_t* const rows = m_order.get() + day.begin;
    const std::size_t n = day.end - day.begin;
    std::vector<std::int32_t> own;
    if (!readTimes) {
        own.resize(n);
        m_timesOf(rows, n, own.data());
        readTimes = own.data();
    }
    const std::int32_t* const times = readTimes;
    // One number per row that sorts later times first: the time made unsigned in its order
    // and inverted.
    const auto keyOf = [](std::int32_t time) {
        return ~(static_cast<std::uint32_t>(time) ^ 0x80000000u);
    };
    if (n < kCountedTimes) {
        // Few rows: the key above the row, which keeps rows of the same time in file order.
        std::vector<std::uint64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = std::uint64_t{keyOf(times[i])} << 32 | rows[i];
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < n; ++i)
            rows[i] = static_cast<std::uint32_t>(keys[i]);
        return;
    }
    // Many: counted by each 11 bits of the key, lowest first. Each pass keeps the order of
    // equal digits, so the day's file order stays among rows of the same time; a digit that
    // every row shares (the high bits of times within one day) needs no pass. Whole minutes or
    // seconds, as hosts store their times, are counted in those units, in which fewer digits
    // differ (a day's minutes in one pass); the order of whole multiples is theirs.
    constexpr unsigned kBits = 11, kDigits = 3;
    constexpr std::size_t kSlots = std::size_t{1} << kBits;
    std::vector<std::uint32_t> keys(n), rowsFrom(rows, rows + n), keysTo(n), rowsTo(n);
    // The unit a constant, so that no row pays a division.
    const auto keysIn = [&](auto unit) {
        constexpr std::int32_t u = decltype(unit)::value;
        if (!std::all_of(times, times + n, [](std::int32_t t) { return t % u == 0; }))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = keyOf(times[i] / u);
        return true;
    };
    if (!keysIn(std::integral_constant<std::int32_t, 60'000>()) &&
        !keysIn(std::integral_constant<std::int32_t, 1'000>()))
        for (std::size_t i = 0; i < n; ++i)
            keys[i] = keyOf(times[i]);
    // Every digit's counts in one pass: they do not change as the rows move.
    std::vector<std::uint32_t> at(kDigits * kSlots);
    for (const std::uint32_t k : keys)
        for (unsigned d = 0; d < kDigits; ++d)
            ++at[d * kSlots + ((k >> (d * kBits)) & (kSlots - 1))];
    for (unsigned d = 0; d < kDigits; ++d) {
        const unsigned shift = d * kBits;
        std::uint32_t* const slots = at.data() + d * kSlots;
        if (slots[(keys[0] >> shift) & (kSlots - 1)] == n)
            continue;
        std::uint32_t next = 0;
        for (std::size_t k = 0; k < kSlots; ++k)
            next += std::exchange(slots[k], next);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t place = slots[(keys[i] >> shift) & (kSlots - 1)]++;
            keysTo[place] = keys[i];
            rowsTo[place] = rowsFrom[i];
        }
        keys.swap(keysTo);
        rowsFrom.swap(rowsTo);
    }
    std::copy(rowsFrom.begin(), rowsFrom.end(), rows);
}

} // namespace detail
