/*
 * Moves whole texts through raw descriptors in loops that carry on after partial transfers and
 * after calls interrupted by a signal.
 */
#include "util/stdio_gate.h"

#include <cerrno>
#include <unistd.h>

namespace util {

std::string read_all_stdin()
{
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both land here; the result does not tell them apart.
        break;
    }
    return out;
}

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace util
