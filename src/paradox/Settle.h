#pragma once

// Reading a table file only in a settled state: internal to the library.

#include "paradox/Table.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pdx::detail {

// Repeats attempt() until it sees the file settled: the same state (Table::probe) before and
// after the attempt, and no change for at least options.quietInterval before it began. Waits
// with growing delays up to options.changeBound, then reports that the table keeps changing. A
// fault that attempt() throws counts only when the file was settled around it; otherwise it is
// retried. attempt() returns false when what it read does not belong to the state it was given.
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
