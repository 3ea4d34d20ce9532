/*
 * Reads the kernel's text files under /proc afresh on each call, so every answer is a snapshot
 * that may be stale by the time the caller uses it. proc_info parses one process; all_processes
 * applies it to each numeric folder, and the group, child and watchdog lookups filter that list.
 * Since processes change on their own, tests wrap these lookups in wait_for, which polls until a
 * deadline. A global test environment prepares the signal and watchdog settings before the first
 * test and checks for leftover children after the last.
 */
#include "support.h"

#include "proc/settings.h"
#include "proc/signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace proc_test {

std::optional<ProcInfo> proc_info(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return std::nullopt;
    // "pid (comm) S ppid pgrp ...": the name may hold spaces and ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // For "42 (a) b) S 1 42" the last ')' is the one after b, so the stream starts at " S 1 42"
    // and the extraction skips the blank before the state.
    std::istringstream rest(stat.substr(close + 1));
    ProcInfo info;
    info.pid = pid;
    rest >> info.state >> info.parent >> info.group;
    return info;
}

std::vector<ProcInfo> all_processes()
{
    std::vector<ProcInfo> result;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return result;
    while (auto* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // A name such as "self" stops the conversion at its first letter and is skipped; "1234" is
        // consumed up to its terminator and kept.
        if (*end != '\0' || pid <= 0)
            continue;
        // A process may end between the listing and this read; it is then left out.
        if (auto info = proc_info(static_cast<pid_t>(pid)))
            result.push_back(*info);
    }
    ::closedir(dir);
    return result;
}

bool alive(pid_t pid)
{
    auto info = proc_info(pid);
    return info && info->state != 'Z' && info->state != 'X';
}

std::vector<pid_t> group_members(pid_t group)
{
    std::vector<pid_t> members;
    for (auto const& p : all_processes()) {
        if (p.group == group && p.state != 'Z' && p.state != 'X')
            members.push_back(p.pid);
    }
    return members;
}

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> children;
    for (auto const& p : all_processes()) {
        // Zombies count here, so the check in TearDown also waits until ended children have been
        // reaped.
        if (p.parent == parent)
            children.push_back(p.pid);
    }
    return children;
}

std::vector<std::string> cmdline(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    // Arguments are separated by NUL bytes, so an empty argument stays in the list as an empty
    // string and positions hold.
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

std::optional<pid_t> find_watchdog(pid_t group, std::chrono::milliseconds timeout)
{
    std::optional<pid_t> found;
    wait_for([&] {
        for (auto const& p : all_processes()) {
            auto args = cmdline(p.pid);
            if (args.size() == 6 && args[3] == "velorin-watchdog" && args[5] == std::to_string(group)) {
                found = p.pid;
                return true;
            }
        }
        return false;
    }, timeout);
    return found;
}

bool wait_for(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the deadline, so a zero timeout still gets one check, and
        // a last check follows the final sleep.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

void write_file(std::string const& path, std::string const& content, bool executable)
{
    {
        // The inner block closes and flushes the stream before the mode changes and before a
        // caller can run the file; Linux refuses to execute a file that is open for writing.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }
    if (executable)
        ::chmod(path.c_str(), 0755);
}

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout)
{
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputed each round, so the timeout bounds the whole line and not each byte. Less than
        // one millisecond left counts as none.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p = { fd, POLLIN, 0 };
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c;
        // One byte per read leaves whatever follows the line feed in the descriptor for the next
        // reader. If the stream ends before a line feed, the partial line is dropped.
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

std::vector<std::string> pipe_inodes(pid_t pid)
{
    std::vector<std::string> inodes;
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        auto target = std::filesystem::read_symlink(entry.path(), link_ec).string();
        // The whole link text is kept, such as "pipe:[4711]"; two descriptors on the same pipe end
        // give it twice.
        if (target.starts_with("pipe:"))
            inodes.push_back(target);
    }
    return inodes;
}

namespace {

// Every test process ignores SIGPIPE like the host, shortens the watchdog
// period, and at the end checks that it left no child process behind (the
// watchdogs exit within one period of their group's end and are reaped by
// their waiter threads).
class ProcEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        proc::init_process_signals();
        auto s = proc::settings();
        s.watchdog_period = std::chrono::milliseconds(100);
        proc::configure(s);
    }

    void TearDown() override
    {
        pid_t self = ::getpid();
        bool clean = wait_for([&] { return children_of(self).empty(); }, 15s);
        EXPECT_TRUE(clean) << "child processes left running: " << children_of(self).size();
    }
};

// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ProcEnvironment);

} // namespace

} // namespace proc_test
