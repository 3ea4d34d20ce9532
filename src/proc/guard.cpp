// The guarded spawn and its watchdog.
//
// The watchdog is a shell script rather than a thread of ours because it
// must outlive the application: when the host is killed outright (crash,
// forced quit) nothing of it runs any more, yet the agent's group must end.

#include "proc/settings.h"
#include "proc/spawn.h"

#include <string>
#include <thread>

#include <unistd.h>

namespace proc {

namespace {

// Seconds as the sleep(1) command takes them: "2", "0.25".
std::string seconds_text(std::chrono::milliseconds period)
{
    auto ms = period.count() < 1 ? 1 : period.count();
    std::string text = std::to_string(ms / 1000);
    if (auto fraction = ms % 1000) {
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        text += "." + digits;
    }
    return text;
}

} // namespace

std::string watchdog_script(std::chrono::milliseconds period)
{
    std::string const sleep = "sleep " + seconds_text(period);
    return "app=$1; pg=$2\n"
           "while kill -0 \"$app\" 2>/dev/null; do\n"
           "  kill -0 -\"$pg\" 2>/dev/null || exit 0\n"
           "  " + sleep + "\n"
           "done\n"
           "kill -TERM -\"$pg\" 2>/dev/null; " + sleep + "; kill -KILL -\"$pg\" 2>/dev/null; exit 0";
}

bool watch_for(pid_t app, pid_t group)
{
    auto watchdog = spawn(Command {
        .program = "/bin/sh",
        .args = { "-c", watchdog_script(settings().watchdog_period), "velorin-watchdog",
            std::to_string(app), std::to_string(group) },
        .stdin_mode = Stdio::Null,
        .stdout_mode = Stdio::Null,
        .stderr_mode = Stdio::Null,
        .group = Group::New,
    });
    if (!watchdog)
        return false;
    // The waiter owns the watchdog's handle and reaps it, so no zombie is
    // left behind; a wait error just ends the thread.
    std::thread([watchdog = std::move(*watchdog)]() mutable {
        (void)watchdog.wait();
    }).detach();
    return true;
}

util::Result<Child> spawn_guarded(Command const& command)
{
    Command grouped = command;
    grouped.group = Group::New;
    auto child = spawn(grouped);
    if (!child)
        return child.error();
    (void)watch_for(::getpid(), child->pid());
    return child;
}

} // namespace proc
