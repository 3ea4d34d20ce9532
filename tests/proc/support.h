#pragma once
// Helpers for the proc tests: temporary directories, a look at /proc, and
// bounded waits (generous, since the tests must pass on a loaded machine).

#include "support/temp_dir.h"
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace proc_test {

using namespace std::chrono_literals;

using TempDir = testsupport::TempDir;

struct ProcInfo {
    pid_t pid = 0;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
};

// The /proc/<pid>/stat facts of a process; none when it does not exist.
std::optional<ProcInfo> proc_info(pid_t pid);
// Every process on the system.
std::vector<ProcInfo> all_processes();
// True while the process exists and is not a zombie.
bool alive(pid_t pid);
// Live (non-zombie) members of process group `group`.
std::vector<pid_t> group_members(pid_t group);
// Children of `parent`, zombies included.
std::vector<pid_t> children_of(pid_t parent);
// The argument vector of a process (empty when gone).
std::vector<std::string> cmdline(pid_t pid);
// The watchdog process guarding group `group`, waiting up to `timeout` for
// it to show: the spawn returns once the watchdog's exec has begun, but its
// argument vector shows in /proc only a moment later.
std::optional<pid_t> find_watchdog(pid_t group, std::chrono::milliseconds timeout = 10s);

// Polls `done` every 10 ms until it holds or `timeout` passes.
bool wait_for(std::function<bool()> const& done, std::chrono::milliseconds timeout = 20s);

// Writes a file (mode 0755 when `executable`).
void write_file(std::string const& path, std::string const& content, bool executable = false);
std::string read_file(std::string const& path);

// Reads one line (without its line feed) from `fd`, waiting up to `timeout`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout = 20s);

// The inode numbers of the pipes a process holds open.
std::vector<std::string> pipe_inodes(pid_t pid);

} // namespace proc_test
