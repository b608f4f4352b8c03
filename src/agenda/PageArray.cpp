#include "PageArray.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A huge page's size; smaller arrays come from the heap, zeroed by calloc (which, for a big
// block, maps fresh pages too).
constexpr std::size_t kHuge = std::size_t{2} << 20;

// The bytes mapped for an array: whole small pages.
std::size_t mapped(std::size_t bytes)
{
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

} // namespace

namespace agenda_detail {

void* mapZeroed(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    if (bytes < kHuge) {
        void* at = std::calloc(1, bytes);
        if (!at)
            throw std::bad_alloc();
        return at;
    }
    // Mapped from a huge page's boundary, so that each whole huge page of it can be one; what
    // is left after the last whole one is small pages, none past the array's end.
    const std::size_t size = mapped(bytes);
    void* map =
        mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    const std::uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
    if (aligned > start)
        munmap(map, aligned - start);
    if (const std::uintptr_t tail = start + size + kHuge - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* at = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(at, size, MADV_HUGEPAGE); // only advice: without it, small pages
#endif
    return at;
}

void unmap(void* at, std::size_t bytes)
{
    if (!at)
        return;
    if (bytes < kHuge)
        std::free(at);
    else
        munmap(at, mapped(bytes));
}

} // namespace agenda_detail
