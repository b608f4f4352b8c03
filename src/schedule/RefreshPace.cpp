#include "schedule/RefreshPace.h"

#include <algorithm>

void RefreshPace::readingDone(std::int64_t startMs, std::int64_t tookMs, bool ok)
{
    tookMs = std::max<std::int64_t>(tookMs, 0);
    ++m_count;
    m_readings.push_back({startMs, startMs + tookMs});
    // Only the readings that can still share a minute with the next one count.
    while (!m_readings.empty() && m_readings.front().end <= startMs + tookMs - kWindowMs)
        m_readings.pop_front();
    if (ok) {
        m_failingSince.reset();
        m_retryMs = 0;
    } else {
        if (!m_failingSince)
            m_failingSince = startMs;
        m_retryMs = m_retryMs == 0 ? kFirstRetryMs : std::min(m_retryMs * 2, kLongestRetryMs);
    }
}

std::int64_t RefreshPace::busyBetween(std::int64_t fromMs, std::int64_t toMs) const
{
    std::int64_t busy = 0;
    for (const Reading& r : m_readings)
        busy += std::max<std::int64_t>(0, std::min(r.end, toMs) - std::max(r.start, fromMs));
    return busy;
}

std::int64_t RefreshPace::earliestStart(std::int64_t nowMs) const
{
    if (m_readings.empty())
        return nowMs;
    const Reading& last = m_readings.back();
    const std::int64_t took = last.end - last.start;
    std::int64_t start = std::max(nowMs, last.end + (kShareDivisor - 1) * took);
    if (m_retryMs > 0)
        start = std::max(start, last.end + m_retryMs);
    // The next reading is expected to take as long as the last one: it must fit the minute that
    // ends with it. Each step moves the minute past the reading that would overfill it.
    const std::int64_t budget = kWindowMs / kShareDivisor;
    if (took < budget) {
        for (const Reading& r : m_readings) {
            const std::int64_t end = start + took;
            if (busyBetween(end - kWindowMs, start) + took <= budget)
                break;
            start = std::max(start, r.end + kWindowMs - took);
        }
    }
    return start;
}
