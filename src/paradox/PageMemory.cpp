/*
 * Hands out zero-filled private memory from the kernel in whole pages, aligned to 2 MiB when huge
 * pages are wanted. unmapPages() must get the same byte count as mapPages(), since it works out
 * the mapped length from it again.
 */
#include "paradox/PageMemory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace pdx {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

// Whole small pages.
std::size_t pagesOf(std::size_t bytes)
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

void* mapPages(std::size_t bytes, bool huge)
{
    if (bytes == 0)
        return nullptr;
    const std::size_t size = pagesOf(bytes);
    // An aligned start needs the mapping a huge page longer, then cut at both ends.
    const std::size_t mapped = huge ? size + kHuge : size;
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::bad_alloc();
    if (!huge)
        return map;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    // With start at 3 MiB and size 4 MiB, the mapping runs to 9 MiB and aligned is 4 MiB, so the
    // stretches 3 to 4 and 8 to 9 are given back.
    const std::uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
    if (aligned > start)
        ::munmap(map, aligned - start);
    if (const std::uintptr_t end = aligned + size; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    void* at = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)::madvise(at, size, MADV_HUGEPAGE); // only advice: refused, small pages
#endif
    return at;
}

void unmapPages(void* at, std::size_t bytes)
{
    if (at)
        ::munmap(at, pagesOf(bytes));
}

} // namespace pdx
