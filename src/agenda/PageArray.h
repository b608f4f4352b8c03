#pragma once

// A big array of plain values, zeroed, whose memory comes straight from the system: nothing is
// written to it when it is made, so its pages are first touched (and zeroed) by the threads
// that fill it instead of by the one that makes it, and, on a system that gives huge pages
// when asked, in pages of 2 MiB, each faulted in and let go at once instead of 512 small ones.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace agenda_detail {

// `bytes` of zeroed memory (none for 0); std::bad_alloc when there is no more.
void* mapZeroed(std::size_t bytes);
void unmap(void* at, std::size_t bytes);

} // namespace agenda_detail

template <class T> class PageArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "its values are bytes set to zero, never constructed nor destroyed");

public:
    PageArray() = default;
    explicit PageArray(std::size_t size)
        : m_data(static_cast<T*>(agenda_detail::mapZeroed(size * sizeof(T)))), m_size(size)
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
    ~PageArray() { agenda_detail::unmap(m_data, m_size * sizeof(T)); }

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
