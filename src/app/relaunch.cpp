#include "app/relaunch.h"

#include "proc/spawn.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

// A fixed script; the program and its arguments arrive as "$@".
constexpr char const* starter_script = "cat >/dev/null; exec \"$@\" </dev/null";

// The executable's path as the kernel gave it when this library was loaded,
// raw bytes (it is executed, not shown).
std::string read_exe_link()
{
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return {};
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::string const started_from = read_exe_link();

std::vector<util::Fd>& held_ends()
{
    static auto* v = new std::vector<util::Fd>; // never destroyed: held to the end
    return *v;
}

} // namespace

std::filesystem::path install_folder()
{
    if (char const* d = std::getenv("VELORIN_ZELT_INSTALL_DIR"); d && *d)
        return d;
    return std::filesystem::path(started_from).parent_path();
}

std::string installed_executable()
{
    if (started_from.empty())
        return {};
    auto candidate = install_folder() / std::filesystem::path(started_from).filename();
    if (::access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    return started_from;
}

util::Result<void> start_after_exit(std::vector<std::string> const& argv)
{
    if (argv.empty())
        return util::Error { "relaunch: no program" };
    std::vector<std::string> args { "-c", starter_script, "velorin-relaunch" };
    args.insert(args.end(), argv.begin(), argv.end());
    auto child = proc::spawn(proc::Command {
        .program = "/bin/sh",
        .args = std::move(args),
        .stdin_mode = proc::Stdio::Pipe,
        // Its own group: signals to this instance's group must not reach it.
        .group = proc::Group::New,
    });
    if (!child)
        return child.error();
    static std::mutex lock;
    std::lock_guard guard(lock);
    held_ends().push_back(child->take_stdin());
    (void)child->release(); // it outlives this process on purpose
    return {};
}

void relaunch_app(Host& host)
{
    std::string const exe = installed_executable();
    if (!exe.empty())
        (void)start_after_exit({ exe });
    if (!host.request_exit(0))
        std::_Exit(0);
}

} // namespace app
