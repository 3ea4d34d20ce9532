#pragma once
// The host's thin layer over the system calls it uses.
//
// Each wrapper retries on EINTR where a retry is correct, captures errno in
// a util::Error named after the call ("read: Bad file descriptor"), and
// hands descriptors back as owning util::Fd values. Every descriptor opened
// here is close-on-exec: a child only receives what its spawn maps onto its
// standard streams. All functions may be called from any thread.

#include "util/fd.h"
#include "util/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/types.h>

namespace util::sys {

// open(2) with O_CLOEXEC added to `flags`.
Result<Fd> open(char const* path, int flags, mode_t mode = 0);

// A pipe whose two ends are both close-on-exec (created atomically, so a
// concurrent fork elsewhere cannot inherit them).
Result<Pipe> pipe();

// A close-on-exec duplicate of `fd` numbered `min_fd` or higher.
Result<Fd> dup_at_least(int fd, int min_fd);

// Sets or clears O_NONBLOCK on `fd`.
Result<void> set_nonblocking(int fd, bool nonblocking = true);

// One read(2): the number of bytes read, 0 at end of file.
Result<std::size_t> read(int fd, void* buffer, std::size_t size);

// Writes all of `data`, continuing after short writes. With SIGPIPE ignored
// (proc::init_process_signals) a closed reader gives "write: Broken pipe".
Result<void> write_all(int fd, std::string_view data);

// Appends everything read from `fd` until end of file to `out`. On a read
// error the bytes read before it stay in `out` and the error is returned.
Result<void> read_to_end(int fd, std::string& out);

// The whole content of a (small) file, such as one under /proc.
Result<std::string> read_file(char const* path);

// poll(2), retried on EINTR with the same timeout. The number of ready
// descriptors, 0 on time-out.
Result<int> poll(pollfd* fds, std::size_t count, int timeout_ms);

struct WaitResult {
    pid_t pid = 0;  // 0 when WNOHANG found the child still running
    int status = 0; // the raw wait status
};

// waitpid(2) on one child; never pass -1 (other owners' children would be
// reaped behind their backs).
Result<WaitResult> waitpid(pid_t pid, int options);

// kill(2).
Result<void> kill(pid_t pid, int signal);

} // namespace util::sys
