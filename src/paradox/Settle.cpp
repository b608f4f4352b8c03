#include "Settle.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pdx::detail {
namespace {

// How long ago the newer of the two files was last modified, by its modification time;
// nothing when that time lies ahead of this machine's clock (a share's clock can differ).
std::optional<std::chrono::nanoseconds> modifiedAgo(const ChangeStamp& stamp)
{
    using std::filesystem::file_time_type;
    file_time_type latest = stamp.dbTime;
    if (stamp.memoPresent)
        latest = std::max(latest, stamp.memoTime);
    const auto ago = file_time_type::clock::now() - latest;
    if (ago < file_time_type::duration::zero())
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(ago);
}

using Clock = std::chrono::steady_clock;

// A pause is learned only from a state seen within this time of its write.
constexpr std::chrono::seconds kLatestFirstSighting{1};

// The time of the state's last write: the newer of the two files' modification times.
std::filesystem::file_time_type writtenAt(const ChangeStamp& stamp)
{
    return stamp.memoPresent ? std::max(stamp.dbTime, stamp.memoTime) : stamp.dbTime;
}

bool sameData(const ChangeStamp& a, const ChangeStamp& b)
{
    return a.dbSize == b.dbSize && a.dbTime == b.dbTime && a.memoPresent == b.memoPresent &&
           a.memoSize == b.memoSize && a.memoTime == b.memoTime;
}

struct Watched {
    ChangeStamp last;
    Clock::time_point firstSeen;
    Clock::time_point lastSeen;
    std::filesystem::file_time_type firstSeenOnFileClock;
    std::filesystem::file_time_type lastSeenOnFileClock;
    bool unfinished = false;
    std::chrono::nanoseconds longestPause{};

    // The unfinished state `last` has just given way to `next`. The next write came after the
    // last sighting of `last` and before now: the pause lies between the age `last` had when
    // last seen (or how long it was watched, when the file's clock is not ours) and its age now
    // (or the files' times apart, when less). When the sightings were further apart than the
    // surely still part, states may have come and gone unseen, and only the surely still part
    // is learned.
    void learnPauseUntil(const ChangeStamp& next, Clock::time_point now)
    {
        using std::chrono::nanoseconds;
        using std::filesystem::file_time_type;
        const auto span = [](file_time_type from, file_time_type to) {
            return std::chrono::duration_cast<nanoseconds>(to - from);
        };
        const file_time_type written = writtenAt(last);
        // A state first seen long after its write was not watched being written: it may as well
        // be a finished change (a writer that keeps the counters, a copied file's old time).
        if (firstSeenOnFileClock - written > kLatestFirstSighting)
            return;
        nanoseconds lower = lastSeen - firstSeen;
        if (lastSeenOnFileClock > written)
            lower = std::max(lower, span(written, lastSeenOnFileClock));
        const nanoseconds gap = now - lastSeen;
        nanoseconds upper = lower + gap;
        if (const auto nowOnFileClock = file_time_type::clock::now(); nowOnFileClock > written)
            upper = std::min(upper, span(written, nowOnFileClock));
        if (writtenAt(next) > written)
            upper = std::min(upper, span(written, writtenAt(next)));
        const nanoseconds pause = gap <= lower ? std::max(lower, upper) : lower;
        if (pause <= kLongestLearnedPause)
            longestPause = std::max(longestPause, pause);
    }
};

// A handful of table files per run: the map never needs trimming.
std::mutex watchedMutex;
std::unordered_map<std::string, Watched>& watchedFiles()
{
    static std::unordered_map<std::string, Watched> files;
    return files;
}

} // namespace

void noteProbed(const std::string& path, const ChangeStamp& stamp, bool whole)
{
    const auto now = Clock::now();
    const std::lock_guard lock(watchedMutex);
    auto [it, fresh] = watchedFiles().try_emplace(path);
    Watched& w = it->second;
    if (fresh || w.last != stamp) {
        if (!fresh && w.unfinished)
            w.learnPauseUntil(stamp, now);
        const bool countersKept =
            stamp.header == w.last.header && stamp.memoCounter == w.last.memoCounter;
        w.unfinished = !whole || (!fresh && countersKept && !sameData(stamp, w.last));
        w.last = stamp;
        w.firstSeen = now;
        w.firstSeenOnFileClock = std::filesystem::file_time_type::clock::now();
    }
    w.lastSeen = now;
    w.lastSeenOnFileClock = std::filesystem::file_time_type::clock::now();
}

void noteFault(const std::string& path, const ChangeStamp& stamp)
{
    const std::lock_guard lock(watchedMutex);
    const auto it = watchedFiles().find(path);
    // Learned from when the file moves on; one that has moved on already was not watched
    // enough to say how long the state lasted.
    if (it != watchedFiles().end() && it->second.last == stamp)
        it->second.unfinished = true;
}

std::chrono::nanoseconds longestPause(const std::string& path)
{
    const std::lock_guard lock(watchedMutex);
    const auto it = watchedFiles().find(path);
    return it == watchedFiles().end() ? std::chrono::nanoseconds{} : it->second.longestPause;
}

std::chrono::nanoseconds requiredQuiet(const std::string& path, const OpenOptions& options)
{
    using std::chrono::milliseconds;
    const std::chrono::nanoseconds quiet = std::max(options.quietInterval, milliseconds(0));
    if (quiet == quiet.zero())
        return quiet;
    const auto pause = longestPause(path);
    if (pause == pause.zero())
        return quiet;
    return std::max(quiet, pause + pause / 4 + milliseconds(50));
}

void settleLoop(const std::string& path, const std::string& name, const OpenOptions& options,
                const std::function<bool(const ChangeStamp&)>& attempt)
{
    using std::chrono::milliseconds;
    const auto start = Clock::now();
    // Delays between readings that overlapped a change: short first (a host that writes one
    // block), longer for a host that keeps writing.
    auto retryDelay = milliseconds(5);
    constexpr auto kMaxRetryDelay = milliseconds(400);
    std::optional<ChangeStamp> seen; // the last state probed
    Clock::time_point seenSince;     // when it was first probed
    // After a fault, quiet counts only as watched: a file being cut short can show its new size
    // with its old modification time for a moment, so the time alone does not prove it still.
    bool watchedOnly = false;
    for (;;) {
        const ChangeStamp before = Table::probe(path);
        const auto now = Clock::now();
        // What the probes have learned so far of this file's pauses: it can grow while waiting.
        const auto quiet = requiredQuiet(path, options);
        const auto deadline =
            start + (options.firmChangeBound
                         ? Clock::duration(options.changeBound)
                         : std::max<Clock::duration>(options.changeBound, 4 * quiet));
        if (before != seen) {
            seen = before;
            seenSince = now;
        }
        // Quiet by the file's own time, or by having watched it stay the same for that long
        // (the only way when its clock is ahead of ours).
        std::chrono::nanoseconds age = now - seenSince;
        if (const auto ago = modifiedAgo(before); ago && !watchedOnly)
            age = std::max(age, *ago);
        Clock::duration wait{};
        if (age >= quiet) {
            bool done = false;
            try {
                done = attempt(before);
            } catch (const Changed&) {
                done = false; // a later read saw another state: the file is changing
            } catch (const Error&) {
                // A fault that stays while the file is watched still is damage; one in a
                // changing file may be a passing state of the host's write (a block linked
                // before the header counts it, a file cut short before it is written again).
                const bool still = Table::probe(path) == before;
                // Only a state that faults while still is one the host has not finished (or
                // damage); a fault of a read that overlapped a write says nothing of the state.
                if (still)
                    noteFault(path, before);
                if (still && watchedOnly)
                    throw;
                watchedOnly = true;
                if (still)
                    continue; // read again once it has been watched for the quiet interval
            }
            if (done && Table::probe(path) == before)
                return;
            wait = retryDelay;
            retryDelay = std::min(retryDelay * 2, kMaxRetryDelay);
        } else {
            wait = std::chrono::duration_cast<Clock::duration>(quiet - age);
        }
        const auto after = Clock::now();
        if (after >= deadline)
            throw Error(name + ": the table keeps changing while it is read");
        std::this_thread::sleep_for(std::min(wait, deadline - after));
    }
}

} // namespace pdx::detail
