// Starting children: process groups, the watchdog, what the child receives,
// and start failures.

#include "proc/proc.h"
#include "support.h"
#include "util/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace proc_test;

namespace {

// Returns a default Child when the spawn fails. The failure is recorded with EXPECT because
// gtest's ASSERT macros need a function returning void, so a caller must check the pid before
// relying on it.
proc::Child start(proc::Command command)
{
    auto child = proc::spawn_guarded(command);
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.message());
    return child.ok() ? std::move(*child) : proc::Child {};
}

// A nonzero exit still counts as ok here; only a failed start or a time-out trips the check. The
// empty Captured returned then also fails the caller's text comparison.
proc::Captured probe(proc::Command command, std::optional<std::string_view> input = std::nullopt)
{
    auto r = proc::run_with_timeout(std::move(command), input, 20s);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? std::move(*r) : proc::Captured {};
}

} // namespace

TEST(ProcSpawn, WatchdogScriptIsTheProductScriptAtTwoSeconds)
{
    // $1 is the application's pid and $2 the guarded group. kill -0 sends nothing and only asks
    // whether the target exists, and the minus sign addresses the whole group. The loop leaves
    // early with exit 0 once the group is gone; if the application goes first, the group gets
    // TERM, two seconds of grace, then KILL.
    std::string const expected = "app=$1; pg=$2\n"
                                 "while kill -0 \"$app\" 2>/dev/null; do\n"
                                 "  kill -0 -\"$pg\" 2>/dev/null || exit 0\n"
                                 "  sleep 2\n"
                                 "done\n"
                                 "kill -TERM -\"$pg\" 2>/dev/null; sleep 2; kill -KILL -\"$pg\" 2>/dev/null; exit 0";
    EXPECT_EQ(proc::watchdog_script(std::chrono::seconds(2)), expected);
    EXPECT_EQ(expected.size(), 182u);
    EXPECT_EQ(proc::Settings {}.watchdog_period, std::chrono::seconds(2));
    // The newline in the pattern singles out the loop's sleep, since the grace sleep is followed
    // by a semicolon. 250 ms must come out as the fraction 0.25, not be rounded to whole seconds.
    EXPECT_NE(proc::watchdog_script(std::chrono::milliseconds(250)).find("sleep 0.25\n"), std::string::npos);
}

TEST(ProcSpawn, GuardedChildLeadsItsOwnGroupBesideAWatchdogInAnotherGroup)
{
    auto child = start({ .program = "/bin/sleep", .args = { "600" } });
    pid_t const pid = child.pid();
    // Stops before a pid of 0 is used, for which getpgid would answer with the test's own group.
    ASSERT_GT(pid, 1);
    EXPECT_EQ(::getpgid(pid), pid);

    auto watchdog = find_watchdog(pid);
    ASSERT_TRUE(watchdog.has_value());
    auto args = cmdline(*watchdog);
    // After "sh -c script" the next argument, args[3], becomes $0, so the script's $1 is args[4]
    // and its $2 is args[5].
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], "/bin/sh");
    EXPECT_EQ(args[1], "-c");
    EXPECT_EQ(args[2], proc::watchdog_script(proc::settings().watchdog_period));
    EXPECT_EQ(args[4], std::to_string(::getpid()));
    EXPECT_EQ(proc_info(*watchdog)->parent, ::getpid());
    // Leading a group of its own keeps the watchdog out of reach of signals sent to the child's
    // group or to the application's.
    EXPECT_EQ(::getpgid(*watchdog), *watchdog);
    EXPECT_NE(::getpgid(*watchdog), ::getpgrp());
    for (int fd = 0; fd < 3; ++fd) {
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(*watchdog) + "/fd/" + std::to_string(fd));
        EXPECT_EQ(target, "/dev/null");
    }

    proc::terminate(child, 5s);
    // With the child's group gone, the watchdog exits within a period and
    // its waiter thread reaps it: not even a zombie stays.
    EXPECT_TRUE(wait_for([&] { return !proc_info(*watchdog); }));
}

TEST(ProcSpawn, ChildStartsWithDefaultSignalsAndAnEmptyMask)
{
    // The host ignores SIGPIPE (init_process_signals) and this thread
    // blocks SIGUSR1; neither may reach the child.
    sigset_t block, old;
    // A blocked mask survives both fork and exec, so the child would inherit it unless the spawn
    // resets it. The old mask is put back afterwards because later tests run on this same thread.
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // /proc/self is grep itself, so the child reports its own state. Each signal is one bit: a
    // leaked SIGUSR1 (10 on common Linux platforms) would show as 200 in SigBlk, a leaked SIGPIPE
    // (13) as 1000 in SigIgn.
    auto out = probe({ .program = "/bin/grep", .args = { "-E", "^Sig(Blk|Ign):", "/proc/self/status" } });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(out.stdout_text, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(ProcSpawn, CommandReachesTheChildAsWritten)
{
    TempDir dir;
    // printf reuses its format for each argument, so every value ends in a bar. ${HOME-unset}
    // gives "unset" only if HOME is absent, not if it is merely empty.
    std::string const script = "printf '%s|' \"$0\" \"$1\" \"$FOO\" \"${HOME-unset}\" \"$(pwd)\"";
    struct Case {
        char const* what;
        proc::Command command;
        std::string expected;
    };
    Case cases[] = {
        { "arguments verbatim, variable set and removed, working directory",
            { .program = "/bin/sh",
                .args = { "-c", script, "a b", "'$(touch x)'" },
                .env = { { "FOO", "bar baz" }, { "HOME", std::nullopt } },
                .cwd = dir.path() },
            "a b|'$(touch x)'|bar baz|unset|" + dir.path() + "|" },
        { "cleared environment, bare name found on the command's PATH",
            { .program = "sh",
                .args = { "-c", script, "x", "y" },
                .env_base = proc::EnvBase::Clear,
                .env = { { "PATH", "/nonexistent:/bin" } } },
            "x|y||unset|" + std::filesystem::current_path().string() + "|" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(probe(c.command).stdout_text, c.expected);
    }
    // The first case ran in this directory, so a shell evaluating its second argument would have
    // left x here.
    EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
}

TEST(ProcSpawn, StartFailuresReturnTheSystemError)
{
    TempDir dir;
    write_file(dir.file("not-executable"), "#!/bin/sh\n", false);
    struct Case {
        proc::Command command;
        int code;
    };
    // /bin/true exists, so the third ENOENT can only come from the working directory. The last
    // case searches a PATH holding just the temporary directory.
    Case cases[] = {
        { { .program = "/nonexistent/tool" }, ENOENT },
        { { .program = dir.file("not-executable") }, EACCES },
        { { .program = "/bin/true", .cwd = dir.file("missing") }, ENOENT },
        { { .program = "no-such-tool-anywhere", .env = { { "PATH", dir.path() } } }, ENOENT },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.command.program);
        auto child = proc::spawn_guarded(c.command);
        ASSERT_FALSE(child.ok());
        EXPECT_EQ(child.error().code, c.code);
        EXPECT_EQ(child.message(), std::strerror(c.code));
        auto probed = proc::run_with_timeout(c.command, std::nullopt, 5s);
        ASSERT_FALSE(probed.ok());
        EXPECT_EQ(probed.message(), std::strerror(c.code));
    }
}

TEST(ProcSpawn, PipesAreCloseOnExecSoNoChildHoldsAnothersPipe)
{
    auto pipe = util::sys::pipe();
    ASSERT_TRUE(pipe.ok());
    EXPECT_TRUE(::fcntl(pipe->read.get(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(pipe->write.get(), F_GETFD) & FD_CLOEXEC);

    // The order matters: the test already holds its ends of the first child's pipes when the
    // second is spawned, so a leaked descriptor would show up there.
    auto first = start({ .program = "/bin/cat",
        .stdin_mode = proc::Stdio::Pipe,
        .stdout_mode = proc::Stdio::Pipe,
        .stderr_mode = proc::Stdio::Pipe });
    auto second = start({ .program = "/bin/sleep", .args = { "600" }, .stdout_mode = proc::Stdio::Pipe });

    auto first_pipes = pipe_inodes(first.pid());
    ASSERT_EQ(first_pipes.size(), 3u);
    // Both ends of a pipe share one inode, so a match reveals either end.
    for (auto const& inode : pipe_inodes(second.pid()))
        EXPECT_EQ(std::count(first_pipes.begin(), first_pipes.end(), inode), 0) << inode;

    // cat ends at end of input, which it sees only if nobody else holds the
    // pipe's write end.
    first.stdin_pipe().reset();
    EXPECT_TRUE(wait_for([&] {
        auto s = first.try_wait();
        return s.ok() && s->has_value();
    }));
    // The second child still running shows that cat's end did not depend on it exiting.
    EXPECT_TRUE(alive(second.pid()));
    proc::terminate(second, 5s);
    proc::terminate(first, 5s);
}
