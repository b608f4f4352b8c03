#include "Settle.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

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

} // namespace

void settleLoop(const std::string& path, const std::string& name, const OpenOptions& options,
                const std::function<bool(const ChangeStamp&)>& attempt)
{
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const auto start = Clock::now();
    const auto deadline = start + options.changeBound;
    const auto quiet = std::max(options.quietInterval, milliseconds(0));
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
