#pragma once

#include <cstddef>

namespace pdx {

// `bytes` of zeroed memory straight from the system (none for 0; std::bad_alloc when there is
// no more): nothing is written to it here, so its pages are first touched, and zeroed, by
// whoever fills them. With `huge`, it starts on a huge page's edge and asks for huge pages, which
// a system that grants them sets up 2 MiB at once instead of as 512 small pages.
void* mapPages(std::size_t bytes, bool huge);
// Gives back what mapPages(bytes, ...) returned.
void unmapPages(void* at, std::size_t bytes);

} // namespace pdx
