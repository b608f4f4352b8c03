#pragma once

// A big array of plain values, zeroed, whose memory comes straight from the system: nothing is
// written to it when it is made, so its pages are first touched (and zeroed) by the threads
// that fill it instead of by the one that makes it, and, on a system that gives huge pages
// when asked, in pages of 2 MiB, each faulted in and let go at once instead of 512 small ones.

#include "paradox/PageMemory.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace pdx {

namespace page_array_detail {

// A huge page's size; smaller arrays come from the heap, zeroed by calloc (which, for a big
// block, maps fresh pages too).
inline constexpr std::size_t kHuge = std::size_t{2} << 20;

// `bytes` of zeroed memory (none for 0); std::bad_alloc when there is no more.
inline void* mapZeroed(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    if (bytes < kHuge) {
        void* at = std::calloc(1, bytes);
        if (!at)
            throw std::bad_alloc();
        return at;
    }
    return mapPages(bytes, true);
}

inline void unmap(void* at, std::size_t bytes)
{
    if (bytes < kHuge)
        std::free(at);
    else
        unmapPages(at, bytes);
}

} // namespace page_array_detail

template <class T> class PageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "its values are bytes set to zero, never constructed nor destroyed");

public:
    PageArray() = default;
    explicit PageArray(std::size_t size)
        : m_data(static_cast<T*>(page_array_detail::mapZeroed(size * sizeof(T)))), m_size(size)
    {
    }
    PageArray(PageArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
    {
    }
    PageArray& operator=(PageArray&& other) noexcept
    {
        PageArray gone(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }
    ~PageArray() { page_array_detail::unmap(m_data, m_size * sizeof(T)); }

    std::size_t size() const { return m_size; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

private:
    T* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace pdx
