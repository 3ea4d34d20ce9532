#pragma once
// A started child process: its process id, the host's ends of the pipes it
// was given and, once reaped, its exit status.
//
// Ownership and threads: a Child belongs to exactly one owner at a time. It
// moves but does not copy; every member is called by the owner only (moving
// it to another thread moves the ownership). The pipe ends can be taken out
// with take_stdin()/take_stdout()/take_stderr() and handed to reader or
// writer threads, which then own those descriptors.
//
// Signals are never sent to a child that has been reaped: its process id may
// already belong to another process. A Child destroyed (or assigned over)
// while its process has not been reaped kills its process group and reaps
// it, so a forgotten handle cannot leave a process or a zombie behind; an
// owner that wants the process to outlive the handle says so with release().

#include "util/fd.h"
#include "util/result.h"

#include <chrono>
#include <optional>

#include <sys/types.h>

namespace proc {

struct Command;

// How a child ended, as the wait status reports it.
class ExitStatus {
public:
    explicit ExitStatus(int raw) : m_raw(raw) { }

    int raw() const { return m_raw; }
    bool exited() const;   // ended through exit()
    int code() const;      // the exit code when exited(), else -1
    bool signaled() const; // ended by a signal
    int signal() const;    // that signal when signaled(), else 0
    // True exactly for a normal exit with code 0.
    bool success() const { return exited() && code() == 0; }

private:
    int m_raw;
};

class Child {
public:
    Child() = default; // an empty handle, owning nothing
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child();

    // The process id (for a guarded child also its process group id); 0 for
    // an empty handle.
    pid_t pid() const { return m_pid; }
    bool empty() const { return m_pid <= 0; }

    // The host's pipe ends; invalid when the stream was not a pipe or has
    // been taken or closed.
    util::Fd& stdin_pipe() { return m_stdin; }
    util::Fd& stdout_pipe() { return m_stdout; }
    util::Fd& stderr_pipe() { return m_stderr; }
    util::Fd take_stdin() { return std::move(m_stdin); }
    util::Fd take_stdout() { return std::move(m_stdout); }
    util::Fd take_stderr() { return std::move(m_stderr); }
    void close_pipes();

    // Asks without blocking whether the child has exited, reaping it if so.
    // The answer is cached: once reaped, every later call returns it. Fails
    // when the status cannot be read (the process was reaped elsewhere).
    util::Result<std::optional<ExitStatus>> try_wait();

    // Asks without blocking whether the child has exited, WITHOUT reaping
    // it: an exited child stays a zombie that keeps its process id and its
    // group's number reserved, so its group can still be signalled safely.
    // Answers the cached status once reaped.
    util::Result<std::optional<ExitStatus>> peek_exit();

    // Blocks until the child has exited and reaps it (cached likewise).
    util::Result<ExitStatus> wait();

    // The cached exit status; none until reaped.
    std::optional<ExitStatus> status() const { return m_status; }

    // True once the process can no longer be signalled through this handle:
    // it has been reaped, or its status was lost to another waiter.
    bool finished() const { return m_status.has_value() || m_lost; }

    // Sleeps for `step`, or less when the child exits meanwhile: the polling
    // loops wait in steps like this so a child that ends is noticed at once,
    // not at the next step. Does not reap.
    void pause(std::chrono::nanoseconds step);

    // SIGKILL to the child itself (not its group); does nothing once the
    // child has been reaped.
    util::Result<void> kill();

    // Gives up the process: the handle becomes empty and no longer kills or
    // reaps it; the pipe ends are closed. Returns the process id.
    pid_t release();

private:
    friend util::Result<Child> spawn(Command const&);
    Child(pid_t pid, util::Fd in, util::Fd out, util::Fd err, util::Fd exit_event);

    // Kills and reaps a process still owned by this handle.
    void dispose();

    pid_t m_pid = 0;
    util::Fd m_stdin;
    util::Fd m_stdout;
    util::Fd m_stderr;
    util::Fd m_exit_event; // a pidfd, readable once the process has exited (none: plain sleeps)
    std::optional<ExitStatus> m_status;
    bool m_lost = false;
};

} // namespace proc
