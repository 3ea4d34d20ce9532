#pragma once
// The floor the engine benches compare against: lines read from a pipe with
// nothing done to them.

#include <cstddef>
#include <string>
#include <unistd.h>

namespace bench_support {

// Reads `fd` to its end and counts the line ends it carried.
inline long count_lines(int fd)
{
    long lines = 0;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        ssize_t const n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            return lines;
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[static_cast<std::size_t>(i)] == '\n';
    }
}

} // namespace bench_support
