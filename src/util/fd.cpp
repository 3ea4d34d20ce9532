#include "util/fd.h"

#include <unistd.h>

namespace util {

void Fd::reset(int fd)
{
    int old = std::exchange(m_fd, fd);
    // close() is never retried: on Linux the descriptor is released even
    // when it reports EINTR, and a retry could close a descriptor another
    // thread has just been given.
    if (old >= 0 && old != fd)
        ::close(old);
}

} // namespace util
