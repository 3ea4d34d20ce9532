#pragma once
// Test support for the tool-use gates: runs the real executable in a gate
// personality the way an agent's hook does, including the hostile shapes of
// standard streams (endless input, an output nobody reads).

#include "support/run.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace testsupport {

// The product's executable, or in builds without the window shell the same
// process entry without the desktop library (see support/CMakeLists.txt).
inline std::string const gate_executable = VZ_GATE_EXECUTABLE;

// One request through the gate with HOME set to `home` (unset when empty).
inline Ran run_gate(std::string const& flag, std::string const& request, std::string const& home)
{
    RunOptions o;
    o.argv = { gate_executable, flag };
    if (home.empty())
        o.unset_env = { "HOME" };
    else
        o.env["HOME"] = home;
    o.stdin_text = request;
    o.timeout = std::chrono::seconds(20);
    return run(o);
}

struct RawGate {
    bool exited = false; // false when a signal ended it
    int code = -1;
    std::string out;
};

// Runs the gate with standard input opened from `stdin_path` (such as
// /dev/zero, which never ends) or fed `request`, and with standard output
// either captured or a pipe whose reading end is already closed. The child
// starts with SIGPIPE at its default action, as an agent may leave it.
inline RawGate run_gate_raw(std::string const& flag, std::string const& request, char const* stdin_path, bool close_stdout)
{
    RawGate r;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdin_path)
        posix_spawn_file_actions_addopen(&fa, 0, stdin_path, O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    char const* argv[] = { gate_executable.c_str(), flag.c_str(), nullptr };
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (close_stdout)
        ::close(out[0]);
    if (rc == 0) {
        struct sigaction ign {}, old {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old);
        for (std::size_t off = 0; off < request.size();) {
            auto n = ::write(in[1], request.data() + off, request.size() - off);
            if (n <= 0)
                break;
            off += static_cast<std::size_t>(n);
        }
        sigaction(SIGPIPE, &old, nullptr);
    }
    ::close(in[1]);
    if (!close_stdout) {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
            r.out.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
    }
    int st = 0;
    if (rc == 0 && ::waitpid(pid, &st, 0) == pid) {
        r.exited = WIFEXITED(st);
        r.code = r.exited ? WEXITSTATUS(st) : -1;
    }
    return r;
}

} // namespace testsupport
