#include "PageArray.h"

#include "paradox/PageMemory.h"

#include <cstdlib>
#include <new>

namespace {

// A huge page's size; smaller arrays come from the heap, zeroed by calloc (which, for a big
// block, maps fresh pages too).
constexpr std::size_t kHuge = std::size_t{2} << 20;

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
    return pdx::mapPages(bytes, true);
}

void unmap(void* at, std::size_t bytes)
{
    if (bytes < kHuge)
        std::free(at);
    else
        pdx::unmapPages(at, bytes);
}

} // namespace agenda_detail
