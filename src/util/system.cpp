/*
 * Wraps system calls so that failures come back as Result errors instead of a return code plus
 * errno. The single-call wrappers are the base: read_file opens a descriptor, read_to_end drains
 * it through read, and an error from either step is passed up unchanged. Nothing is shared between
 * calls, and errno is turned into an Error right after the failing call, before another call can
 * overwrite it.
 */
#include "util/system.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace util::sys {

Result<Fd> open(char const* path, int flags, mode_t mode)
{
    for (;;) {
        int fd = ::open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return Fd(fd);
        if (errno != EINTR)
            return Error::from_errno("open");
    }
}

Result<Pipe> pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Error::from_errno("pipe2");
    return Pipe { Fd(fds[0]), Fd(fds[1]) };
}

Result<Fd> dup_at_least(int fd, int min_fd)
{
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, min_fd);
    if (copy < 0)
        return Error::from_errno("fcntl");
    return Fd(copy);
}

Result<void> set_nonblocking(int fd, bool nonblocking)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return Error::from_errno("fcntl");
    // F_SETFL replaces the whole set of status flags, so the current ones are fetched first and
    // only O_NONBLOCK changes; O_APPEND, for example, survives.
    flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) != 0)
        return Error::from_errno("fcntl");
    return {};
}

Result<std::size_t> read(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return Error::from_errno("read");
    }
}

Result<void> write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Part of the data may already be written by now, and the error does not say how much.
            // On a non-blocking descriptor a full pipe ends up here too, with EAGAIN.
            return Error::from_errno("write");
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> read_to_end(int fd, std::string& out)
{
    char buffer[16384];
    for (;;) {
        // Unqualified, so this is the wrapper above: EINTR is already handled, and a failure
        // arrives as a finished Error.
        auto n = read(fd, buffer, sizeof buffer);
        if (!n)
            return n.error();
        if (*n == 0)
            return {};
        out.append(buffer, *n);
    }
}

Result<std::string> read_file(char const* path)
{
    auto fd = open(path, O_RDONLY);
    if (!fd)
        return fd.error();
    std::string content;
    auto r = read_to_end(fd->get(), content);
    if (!r)
        return r.error();
    return content;
}

Result<int> poll(pollfd* fds, std::size_t count, int timeout_ms)
{
    for (;;) {
        int n = ::poll(fds, count, timeout_ms);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return Error::from_errno("poll");
    }
}

Result<WaitResult> waitpid(pid_t pid, int options)
{
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, options);
        // With WNOHANG, 0 means no state change yet. It counts as success, and status then keeps
        // its initial 0, so check pid before reading it.
        if (r >= 0)
            return WaitResult { r, status };
        if (errno != EINTR)
            return Error::from_errno("waitpid");
    }
}

Result<void> kill(pid_t pid, int signal)
{
    if (::kill(pid, signal) != 0)
        return Error::from_errno("kill");
    return {};
}

} // namespace util::sys
