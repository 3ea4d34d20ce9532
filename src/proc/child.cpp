/*
 * Decodes wait statuses and keeps one child's pid, pipe ends and exit state together until it is
 * reaped. try_wait() and wait() reap and cache the status; peek_exit() only looks, so a reaping
 * call must still follow. An ECHILD from waitpid or waitid sets m_lost, after which kill() sends
 * nothing. Destruction and move assignment kill and reap an unfinished child through dispose(),
 * unless release() emptied the handle first.
 */
#include "proc/child.h"

#include "proc/signals.h"
#include "util/system.h"

#include <cerrno>
#include <thread>

#include <poll.h>

#include <signal.h>
#include <sys/wait.h>

namespace proc {

bool ExitStatus::exited() const { return WIFEXITED(m_raw); }
// WEXITSTATUS is meaningful only after WIFEXITED: raw 768 (3 << 8) gives 3, while raw 9, a death
// by signal, gives -1.
int ExitStatus::code() const { return exited() ? WEXITSTATUS(m_raw) : -1; }
bool ExitStatus::signaled() const { return WIFSIGNALED(m_raw); }
int ExitStatus::signal() const { return signaled() ? WTERMSIG(m_raw) : 0; }

Child::Child(pid_t pid, util::Fd in, util::Fd out, util::Fd err, util::Fd exit_event)
    : m_pid(pid)
    , m_stdin(std::move(in))
    , m_stdout(std::move(out))
    , m_stderr(std::move(err))
    , m_exit_event(std::move(exit_event))
{
}

// The source's pid becomes 0, so its destructor does not kill the child that moved.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0))
    , m_stdin(std::move(other.m_stdin))
    , m_stdout(std::move(other.m_stdout))
    , m_stderr(std::move(other.m_stderr))
    , m_exit_event(std::move(other.m_exit_event))
    , m_status(std::exchange(other.m_status, std::nullopt))
    , m_lost(std::exchange(other.m_lost, false))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    // Self-assignment would otherwise kill the handle's own child. dispose() comes first because
    // it needs the old m_pid.
    if (this != &other) {
        dispose();
        m_pid = std::exchange(other.m_pid, 0);
        m_stdin = std::move(other.m_stdin);
        m_stdout = std::move(other.m_stdout);
        m_stderr = std::move(other.m_stderr);
        m_exit_event = std::move(other.m_exit_event);
        m_status = std::exchange(other.m_status, std::nullopt);
        m_lost = std::exchange(other.m_lost, false);
    }
    return *this;
}

Child::~Child() { dispose(); }

void Child::dispose()
{
    close_pipes();
    if (empty() || finished())
        return;
    // The owner let go of a running (or unreaped) child. Leaving it would
    // leak a process, or at least a zombie, for the rest of the session.
    signal_group(m_pid, SIGKILL);
    (void)kill();
    (void)wait();
}

void Child::close_pipes()
{
    m_stdin.reset();
    m_stdout.reset();
    m_stderr.reset();
}

util::Result<std::optional<ExitStatus>> Child::try_wait()
{
    if (m_status)
        return m_status;
    if (empty())
        return util::Error::system("waitpid: no child", ECHILD);
    if (m_lost)
        return util::Error::from_errno("waitpid", ECHILD);
    auto r = util::sys::waitpid(m_pid, WNOHANG);
    if (!r) {
        if (r.error().code == ECHILD)
            m_lost = true;
        return r.error();
    }
    if (r->pid == 0)
        return std::optional<ExitStatus> {};
    m_status = ExitStatus(r->status);
    return m_status;
}

util::Result<std::optional<ExitStatus>> Child::peek_exit()
{
    if (m_status)
        return m_status;
    if (empty())
        return util::Error::system("waitid: no child", ECHILD);
    if (m_lost)
        return util::Error::from_errno("waitid", ECHILD);
    for (;;) {
        // waitid also returns 0 for a running child, so the zeroed si_pid is what tells the two
        // apart.
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            int const e = errno;
            if (e == ECHILD)
                m_lost = true;
            return util::Error::from_errno("waitid", e);
        }
        if (info.si_pid == 0)
            return std::optional<ExitStatus> {};
        // The raw status as waitpid would give it.
        int raw = info.si_code == CLD_EXITED ? ((info.si_status & 0xff) << 8) : (info.si_status & 0x7f);
        // Exit code 3 becomes 768 and SIGKILL stays 9. Caching this in m_status would make
        // finished() true with the zombie still unreaped.
        return std::optional<ExitStatus>(ExitStatus(raw));
    }
}

util::Result<ExitStatus> Child::wait()
{
    if (m_status)
        return *m_status;
    if (empty())
        return util::Error::system("waitpid: no child", ECHILD);
    if (m_lost)
        return util::Error::from_errno("waitpid", ECHILD);
    auto r = util::sys::waitpid(m_pid, 0);
    if (!r) {
        if (r.error().code == ECHILD)
            m_lost = true;
        return r.error();
    }
    m_status = ExitStatus(r->status);
    return *m_status;
}

util::Result<void> Child::kill()
{
    if (empty() || finished())
        return {};
    if (int e = signal_process(m_pid, SIGKILL))
        return util::Error::from_errno("kill", e);
    return {};
}

void Child::pause(std::chrono::nanoseconds step)
{
    if (step <= std::chrono::nanoseconds::zero())
        return;
    // An exited child's pidfd stays readable, so polling it after reaping would return at once and
    // make a waiting loop spin.
    if (!m_exit_event || finished()) {
        std::this_thread::sleep_for(step);
        return;
    }
    // Rounded up: 300 microseconds become 1 ms, not 0, which would not wait at all.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(step).count();
    pollfd fd = { m_exit_event.get(), POLLIN, 0 };
    (void)util::sys::poll(&fd, 1, static_cast<int>(ms));
}

// Reaping passes to the caller, and pipe ends still needed must be taken out beforehand.
pid_t Child::release()
{
    close_pipes();
    m_exit_event.reset();
    m_status.reset();
    m_lost = false;
    return std::exchange(m_pid, 0);
}

} // namespace proc
