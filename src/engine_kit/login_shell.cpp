#include "engine_kit/login_shell.h"

#include "proc/probe.h"
#include "util/text.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace engine_kit {

namespace {

std::atomic<std::chrono::milliseconds::rep> time_limit_ms { default_login_shell_time_limit.count() };

// The cell: filled once, value or absence alike. Never destroyed: a child
// may be started while statics are torn down.
struct Cell {
    std::mutex lock;
    std::condition_variable filled_cv;
    bool started = false;
    bool filled = false;
    std::optional<std::string> value;
};

Cell& cell()
{
    static auto* c = new Cell;
    return *c;
}

void fill(std::optional<std::string> value)
{
    auto& c = cell();
    std::lock_guard lock(c.lock);
    c.value = std::move(value);
    c.filled = true;
    c.filled_cv.notify_all();
}

// True when this caller must run the query (nobody started it before).
bool claim()
{
    auto& c = cell();
    std::lock_guard lock(c.lock);
    if (c.started)
        return false;
    c.started = true;
    return true;
}

constexpr int start_up_nice = 10;

void compute() { fill(query_login_shell_path(login_shell_program(), login_shell_time_limit())); }

} // namespace

void set_login_shell_time_limit(std::chrono::milliseconds limit) { time_limit_ms.store(limit.count()); }

std::chrono::milliseconds login_shell_time_limit() { return std::chrono::milliseconds(time_limit_ms.load()); }

std::string login_shell_program()
{
    char const* shell = std::getenv("SHELL");
    if (shell != nullptr && util::text::is_valid_utf8(shell))
        return shell;
    // Debian has no /bin/zsh by default: the user's own login shell is the
    // one whose profile sets the PATH they see in a terminal.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_shell != nullptr && found->pw_shell[0] != '\0' && util::text::is_valid_utf8(found->pw_shell))
        return found->pw_shell;
    return "/bin/sh";
}

std::optional<std::string> query_login_shell_path(std::string const& shell, std::chrono::milliseconds limit)
{
    auto ran = proc::run_with_timeout(
        proc::Command {
            .program = shell,
            .args = { "-l", "-c", "printf %s \"$PATH\"" },
        },
        std::nullopt, limit);
    if (!ran) {
        if (ran.error().is(util::ErrorKind::Timeout)) {
            std::fprintf(stderr,
                "[byo] login shell %s gave no PATH within %lld ms; children keep the inherited PATH\n",
                shell.c_str(), static_cast<long long>(limit.count()));
        }
        return std::nullopt;
    }
    std::string const out = util::text::to_valid_utf8(ran->stdout_text);
    auto const trimmed = util::text::trim_white_space(out);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

void start_login_shell_path(std::chrono::milliseconds after)
{
    // Claimed now when there is nothing to wait for, so a caller right
    // after this one waits for this query rather than starting its own.
    if (after.count() <= 0 && !claim())
        return;
    std::thread([after] {
        // Near start-up the shell's profile would compete with the window
        // for the processor: this thread and the shell it starts (which
        // inherits the thread's nice value) run at a lower priority.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), start_up_nice);
        if (after.count() > 0) {
            std::this_thread::sleep_for(after);
            if (!claim())
                return;
        }
        compute();
    }).detach();
}

std::optional<std::string> login_shell_path(Wait wait)
{
    auto& c = cell();
    if (wait == Wait::No) {
        std::lock_guard lock(c.lock);
        return c.filled ? c.value : std::nullopt;
    }
    if (claim())
        compute();
    std::unique_lock lock(c.lock);
    c.filled_cv.wait(lock, [&] { return c.filled; });
    return c.value;
}

void set_login_shell_path(std::optional<std::string> path)
{
    (void)claim();
    fill(std::move(path));
}

} // namespace engine_kit
