#pragma once

// The values of a table's memo, blob, OLE and graphic fields. Internal to the library.

#include "Header.h"
#include "paradox/MemoFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdx::detail {

// The record's memo value: from the leader or from the memo file.
std::string memoValue(const Layout& layout, const MemoFile& memo, std::size_t row, const Field& f,
                      const std::uint8_t* p);

} // namespace pdx::detail
