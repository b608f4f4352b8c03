#pragma once

// Reading a table file only in a settled state: internal to the library.

#include "paradox/Table.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pdx::detail {

// What this run has watched of a table file's changes, from every probe of it (a reading's and
// a window's polls alike). A state is unfinished when its data changed while its header
// counters did not (the host writes them last), when the file is shorter than its header
// addresses (cut and not yet written again), or when a reading of it failed and the file then
// moved on. The time from an unfinished state to the file's next state is a pause inside one
// change; the longest one seen is kept for the file. Only a state first seen within a second of
// its write counts: one seen later was not watched being written.
void noteProbed(const std::string& path, const ChangeStamp& stamp, bool whole);
void noteFault(const std::string& path, const ChangeStamp& stamp);
// The longest pause seen inside one change of the file in this run (0 when none was seen).
std::chrono::nanoseconds longestPause(const std::string& path);

// A pause longer than this is not one change being written but a host that changed the file
// without a counter and then left it: it is not learned.
inline constexpr std::chrono::seconds kLongestLearnedPause{10};

// How long a file must have been still before a reading of it counts: the quiet interval, and
// a quarter more than the longest pause seen inside one of its changes (with 50 ms for the
// clocks' steps). 0 for a file known to be complete (a quiet interval of 0).
std::chrono::nanoseconds requiredQuiet(const std::string& path, const OpenOptions& options);

// Repeats attempt() until it sees the file settled: the same state (Table::probe) before and
// after the attempt, and no change for at least requiredQuiet() before it began. Waits with
// growing delays up to options.changeBound (or four times the required quiet when that is
// longer and the bound is not firm), then reports that the table keeps changing. A fault that
// attempt() throws counts only when the file was settled around it; otherwise it is retried.
// attempt() returns false when what it read does not belong to the state it was given.
void settleLoop(const std::string& path, const std::string& name, const OpenOptions& options,
                const std::function<bool(const ChangeStamp&)>& attempt);

// settleLoop() for a read that gives a value: read() returns nothing when what it read does
// not belong to the state it was given.
template <class T>
T settledRead(const std::string& path, const std::string& name, const OpenOptions& options,
              const std::function<std::optional<T>(const ChangeStamp&)>& read)
{
    std::optional<T> result;
    settleLoop(path, name, options, [&](const ChangeStamp& before) {
        result = read(before);
        return result.has_value();
    });
    return std::move(*result);
}

} // namespace pdx::detail
