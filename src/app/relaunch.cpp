#include "app/relaunch.h"

#include "app/location.h"
#include "proc/spawn.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace app {

namespace {

// A fixed script; the program and its arguments arrive as "$@".
constexpr char const* starter_script = "cat >/dev/null; exec \"$@\" </dev/null";

std::vector<util::Fd>& held_ends()
{
    static auto* v = new std::vector<util::Fd>; // never destroyed: held to the end
    return *v;
}

} // namespace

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
    std::string const exe = app_location();
    if (!exe.empty())
        (void)start_after_exit({ exe });
    if (!host.request_exit(0))
        std::_Exit(0);
}

} // namespace app
