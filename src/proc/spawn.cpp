#include "proc/spawn.h"

#include "util/system.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace proc {

namespace {

util::Error os_error(int e) { return util::Error::system(std::strerror(e), e); }

// The child's environment as "NAME=value" entries.
std::vector<std::string> build_environment(Command const& command)
{
    std::vector<std::string> env;
    if (command.env_base == EnvBase::Inherit) {
        for (char** entry = environ; entry && *entry; ++entry)
            env.emplace_back(*entry);
    }
    for (auto const& [name, value] : command.env) {
        std::string prefix = name + "=";
        std::erase_if(env, [&](std::string const& e) { return e.starts_with(prefix); });
        if (value)
            env.push_back(prefix + *value);
    }
    return env;
}

// The program to execute: as given when it holds a '/', otherwise the first
// executable file of that name along the child's PATH.
util::Result<std::string> resolve_program(std::string const& program, std::vector<std::string> const& env)
{
    if (program.empty())
        return os_error(ENOENT);
    if (program.find('/') != std::string::npos)
        return program;
    std::string_view path = "/usr/bin:/bin";
    for (auto const& e : env) {
        if (e.starts_with("PATH=")) {
            path = std::string_view(e).substr(5);
            break;
        }
    }
    int first_error = ENOENT;
    while (true) {
        auto colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (errno == EACCES)
            first_error = EACCES;
        if (colon == std::string_view::npos)
            break;
        path.remove_prefix(colon + 1);
    }
    return os_error(first_error);
}

// Owns the posix_spawn attribute and file-action objects.
struct SpawnPlan {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnPlan()
    {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnPlan()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnPlan(SpawnPlan const&) = delete;
    SpawnPlan& operator=(SpawnPlan const&) = delete;
};

// Descriptors 0-2 are about to be overwritten in the child; a source that
// sits in that range (possible only when the host runs with a standard
// stream closed) is moved above it first.
util::Result<util::Fd> above_stdio(util::Fd fd)
{
    if (fd.get() > 2)
        return fd;
    auto copy = util::sys::dup_at_least(fd.get(), 3);
    if (!copy)
        return os_error(copy.error().code);
    return copy;
}

// A descriptor that becomes readable when `pid` exits (a pidfd), so that
// the 25 ms polling loops notice an exit at once. Opening it after the
// spawn is race-free: the process cannot be reaped before its owner waits.
// None where the kernel lacks pidfds; the loops then sleep whole steps.
util::Fd exit_event([[maybe_unused]] pid_t pid)
{
#if defined(__linux__) && defined(SYS_pidfd_open)
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        return util::Fd(static_cast<int>(fd));
#endif
    return {};
}

} // namespace

// glibc keeps two signals for itself (32 and 33, below SIGRTMIN): its
// sigfillset leaves them out, and its posix_spawn then sets them to "ignore"
// in the child, which the exec'd program inherits. Putting them into the
// default set by hand makes the child start with every signal at default.
// Safe because those signals are only ever sent to the host's own threads,
// never to the new process. Remove once glibc resets them itself.
namespace glibc_internal {
void add_internal_signals([[maybe_unused]] sigset_t& set)
{
#if defined(__GLIBC__) && defined(__linux__)
    constexpr unsigned bits = 8 * sizeof(set.__val[0]);
    for (int signal : { 32, 33 })
        set.__val[(signal - 1) / bits] |= 1UL << ((signal - 1) % bits);
#endif
}
} // namespace glibc_internal

util::Result<Child> spawn(Command const& command)
{
    auto env = build_environment(command);
    auto program = resolve_program(command.program, env);
    if (!program)
        return program.error();

    SpawnPlan plan;
    util::Fd null_device;
    util::Fd child_ends[3];
    util::Fd parent_ends[3];
    Stdio const modes[3] = { command.stdin_mode, command.stdout_mode, command.stderr_mode };

    for (int target = 0; target < 3; ++target) {
        switch (modes[target]) {
        case Stdio::Inherit:
            break;
        case Stdio::Null: {
            if (!null_device) {
                auto fd = util::sys::open("/dev/null", O_RDWR);
                if (!fd)
                    return os_error(fd.error().code);
                auto moved = above_stdio(std::move(*fd));
                if (!moved)
                    return moved.error();
                null_device = std::move(*moved);
            }
            posix_spawn_file_actions_adddup2(&plan.actions, null_device.get(), target);
            break;
        }
        case Stdio::Pipe: {
            auto pipe = util::sys::pipe();
            if (!pipe)
                return os_error(pipe.error().code);
            util::Fd child_end = target == 0 ? std::move(pipe->read) : std::move(pipe->write);
            parent_ends[target] = target == 0 ? std::move(pipe->write) : std::move(pipe->read);
            auto moved = above_stdio(std::move(child_end));
            if (!moved)
                return moved.error();
            child_ends[target] = std::move(*moved);
            posix_spawn_file_actions_adddup2(&plan.actions, child_ends[target].get(), target);
            break;
        }
        }
    }
    if (!command.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&plan.actions, command.cwd.c_str());
    // Every descriptor is close-on-exec already; this also keeps out any a
    // library may have opened without the flag.
    posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3);

    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (command.group == Group::New) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&plan.attr, 0);
    }
    sigset_t all;
    sigfillset(&all);
    glibc_internal::add_internal_signals(all);
    posix_spawnattr_setsigdefault(&plan.attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&plan.attr, &none);
    posix_spawnattr_setflags(&plan.attr, flags);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (auto const& a : command.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto const& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    // glibc starts the child with clone(CLONE_VM | CLONE_VFORK) and reports
    // a failing exec through the return value.
    int e = posix_spawn(&pid, program->c_str(), &plan.actions, &plan.attr, argv.data(), envp.data());
    if (e != 0)
        return os_error(e);
    return Child(pid, std::move(parent_ends[0]), std::move(parent_ends[1]), std::move(parent_ends[2]),
        exit_event(pid));
}

} // namespace proc
