#pragma once

// When the window may read the host's tables again on its own, after a host save. Every save
// makes every running window read the tables again, so on an office share these readings must
// stay a small part of the time: after a reading that took T the next one waits at least 9·T,
// and the readings of any minute add up to at most a tenth of it. A reading that failed (the host
// was in the middle of a save) is tried again with growing delays, and the window says so once
// the failures have lasted longer than the settle bound.
//
// Times are milliseconds of one steady clock, given by the caller, so that tests set them.

#include <cstdint>
#include <deque>
#include <optional>

class RefreshPace {
public:
    static constexpr std::int64_t kShareDivisor = 10;  // readings take at most 1/10 of the time
    static constexpr std::int64_t kWindowMs = 60'000;  // over any minute
    static constexpr std::int64_t kFirstRetryMs = 250; // after the first failed reading
    static constexpr std::int64_t kLongestRetryMs = 16'000;
    static constexpr std::int64_t kSettleBoundMs = 5'000; // failing longer than this is said

    // A reading that began at `startMs` and took `tookMs`; `ok` when it gave a consistent state.
    void readingDone(std::int64_t startMs, std::int64_t tookMs, bool ok);

    // The earliest time at which a reading that nobody asked for may begin, at or after `nowMs`.
    std::int64_t earliestStart(std::int64_t nowMs) const;

    // Since when the readings have failed without one that succeeded; nullopt when the last one
    // succeeded (or none was made).
    std::optional<std::int64_t> failingSince() const { return m_failingSince; }
    // Whether the failures have lasted past the settle bound at `nowMs`.
    bool pastSettleBound(std::int64_t nowMs) const
    {
        return m_failingSince && nowMs - *m_failingSince >= kSettleBoundMs;
    }

    // The reading time in [fromMs, toMs), of the readings remembered (those of the last minute).
    std::int64_t busyBetween(std::int64_t fromMs, std::int64_t toMs) const;
    // The readings made, all told.
    long readings() const { return m_count; }

private:
    struct Reading {
        std::int64_t start, end;
    };
    std::deque<Reading> m_readings; // of the last minute, oldest first
    std::optional<std::int64_t> m_failingSince;
    long m_count = 0;
    std::int64_t m_retryMs = 0; // the delay before the next try after a failure; 0 after success
};
