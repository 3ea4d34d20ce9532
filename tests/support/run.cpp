/*
 * Starts a child process with its standard streams on pipes and collects what it prints. run()
 * does this in one go: it builds a Running, waits for the exit and copies the buffers; a test can
 * also hold a Running and call wait_line, signal and wait itself. Both waits read through pump,
 * which appends to the two buffers and sets a descriptor to -1 once its stream ends. The child
 * leads a process group of its own, so the kill on a deadline or in the destructor also reaches
 * the children it left in that group.
 */
#include "support/run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>


namespace testsupport {
namespace {

// Removals come before additions, so a name in both unset_env and env ends up set.
std::vector<std::string> make_env(RunOptions const& o)
{
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string s(*e);
        // Only the first '=' splits: "A=b=c" is the name A with the value "b=c".
        auto eq = s.find('=');
        if (eq != std::string::npos)
            env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (auto const& k : o.unset_env)
        env.erase(k);
    for (auto const& [k, v] : o.env)
        env[k] = v;
    std::vector<std::string> out;
    for (auto const& [k, v] : env)
        out.push_back(k + "=" + v);
    return out;
}

int spawn(RunOptions const& o, int& in_w, int& out_r, int& err_r)
{
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these descriptors out of the child, apart from the copies dup2 puts on 0, 1
    // and 2. A child holding the write end of its own stdin would never see it end.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!o.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes its group id, which kill(-m_pid) relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    auto env = make_env(o);
    std::vector<char*> argv, envp;
    for (auto const& a : o.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto const& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search is done, so argv[0] must be a path. The pointers lead into o.argv and `env`,
    // which must both live until this returns.
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // With a write end still open here, reading the child's output would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The output parameters stay untouched on failure, so the caller's -1 values tell it that
    // there is nothing to write or close.
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return -1;
    }
    in_w = in[1];
    out_r = out[0];
    err_r = err[0];
    return pid;
}

int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

Running::Running(RunOptions const& o)
{
    int in_w = -1;
    m_pid = spawn(o, in_w, m_out, m_err);
    if (in_w >= 0) {
        struct sigaction old {};
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        // A child may exit without reading its input; the write then fails and ends the loop
        // instead of raising SIGPIPE. The setting is process-wide, so the old one is put back
        // afterwards.
        sigaction(SIGPIPE, &ign, &old);
        std::size_t off = 0;
        while (off < o.stdin_text.size()) {
            auto n = write(in_w, o.stdin_text.data() + off, o.stdin_text.size() - off);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        sigaction(SIGPIPE, &old, nullptr);
        close(in_w);
    }
}

Running::~Running()
{
    // Skipped once wait() has reaped the child, as its pid may by then belong to another process.
    if (m_pid > 0 && !m_exited) {
        kill(-m_pid, SIGKILL);
        int st;
        waitpid(m_pid, &st, 0);
    }
    if (m_out >= 0)
        close(m_out);
    if (m_err >= 0)
        close(m_err);
}

void Running::pump(int timeout_ms)
{
    // poll skips an entry whose descriptor is -1, so a stream that has ended needs no special
    // case.
    pollfd fds[2] = { { m_out, POLLIN, 0 }, { m_err, POLLIN, 0 } };
    int n = poll(fds, 2, timeout_ms);
    if (n <= 0)
        return;
    char buf[8192];
    for (int i = 0; i < 2; ++i) {
        // POLLHUP may come without POLLIN when the writer is gone; the read then returns 0 and the
        // stream is closed.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
            continue;
        auto r = read(fds[i].fd, buf, sizeof buf);
        if (r > 0) {
            (i == 0 ? m_out_buf : m_err_buf).append(buf, static_cast<std::size_t>(r));
        } else {
            close(fds[i].fd);
            (i == 0 ? m_out : m_err) = -1;
        }
    }
}

std::optional<std::string> Running::wait_line(std::string const& prefix, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t scanned = 0;
    for (;;) {
        for (;;) {
            auto nl = m_out_buf.find('\n', scanned);
            if (nl == std::string::npos)
                break;
            std::string line = m_out_buf.substr(scanned, nl - scanned);
            scanned = nl + 1;
            if (line.rfind(prefix, 0) == 0) {
                // Drops the match and all lines before it: with "a\nport 80\nb\n" and the prefix
                // "port", "b\n" remains. Without a match nothing is dropped, and a later call
                // scans the same lines again.
                m_out_buf.erase(0, scanned);
                return line;
            }
        }
        if ((m_out < 0 && m_err < 0) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        if (m_out < 0) {
            // stdout closed: keep draining stderr until the deadline.
            pump(50);
            if (m_err < 0)
                return std::nullopt;
            continue;
        }
        pump(50);
    }
}

void Running::signal(int sig)
{
    if (m_pid > 0 && !m_exited)
        kill(m_pid, sig);
}

int Running::wait(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exited) {
        int st;
        pid_t r = waitpid(m_pid, &st, WNOHANG);
        if (r == m_pid) {
            m_exited = true;
            m_code = decode(st);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, &st, 0);
            m_exited = true;
            m_code = -1;
            break;
        }
        // Reading while waiting keeps a child with much output from blocking on a full pipe and
        // never exiting.
        pump(20);
    }
    // Output can remain in the pipes after the exit; it is read to the end so that the buffers are
    // complete on return.
    while (m_out >= 0 || m_err >= 0)
        pump(200);
    return m_code;
}

std::string const& Running::err_text() { return m_err_buf; }
std::string const& Running::out_text() { return m_out_buf; }

Ran run(RunOptions const& o)
{
    Running r(o);
    Ran out;
    out.exit_code = r.wait(o.timeout);
    out.err = r.err_text();
    // stdout text: whatever is left in the buffer after wait.
    out.out = r.out_text();
    return out;
}

} // namespace testsupport
