#pragma once

// The memo file as the readers use it: opened beside the table, and the values of the table's
// memo, blob, OLE and graphic fields. Internal to the library.

#include "Header.h"
#include "paradox/MemoFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdx::detail {

// The memo file beside the table at dbPath (MemoFile::locate), open for reading its values.
// Throws Error naming the table and why when it is missing or cannot be read.
MemoFile openMemoFile(const std::string& dbPath, const Layout& layout);

// The record's memo value: from the leader or from the memo file.
std::string memoValue(const Layout& layout, const MemoFile& memo, std::size_t row, const Field& f,
                      const std::uint8_t* p);

} // namespace pdx::detail
