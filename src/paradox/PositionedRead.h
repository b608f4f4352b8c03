#pragma once

// Positioned reads of an open file, which several threads may make at once.

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/types.h>
#include <unistd.h>

namespace pdx::detail {

// Up to size bytes from offset; fewer only at the end of the file or on an error.
inline std::size_t readAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace pdx::detail
