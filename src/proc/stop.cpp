#include "proc/stop.h"

#include "proc/signals.h"

#include <algorithm>

#include <signal.h>

namespace proc {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto stop_poll_step = std::chrono::milliseconds(25);

// A failed status query counts as "still running". Never reaps: a reaped
// child's number may be reused at once, by a process or a group that is not
// ours, so every group signal is sent while the child is at most a zombie.
bool has_exited(Child& child)
{
    auto status = child.peek_exit();
    return status && status->has_value();
}

} // namespace

void terminate(Child& child, std::chrono::nanoseconds grace)
{
    pid_t const pid = child.pid();
    if (child.empty() || child.finished())
        return; // reaped elsewhere: its group number is no longer ours
    if (has_exited(child)) {
        signal_group(pid, SIGKILL); // leftovers of its group
        (void)child.wait();
        return;
    }
    signal_group(pid, SIGTERM);
    auto const deadline = Clock::now() + grace;
    while (Clock::now() < deadline && !has_exited(child))
        child.pause(std::min<std::chrono::nanoseconds>(stop_poll_step, deadline - Clock::now()));
    signal_group(pid, SIGKILL);
    if (!has_exited(child))
        (void)child.kill();
    (void)child.wait();
}

void terminate_all(std::span<Child* const> children, std::chrono::nanoseconds grace)
{
    for (Child* child : children)
        if (!child->empty() && !child->finished())
            signal_group(child->pid(), SIGTERM);
    auto const deadline = Clock::now() + grace;
    while (Clock::now() < deadline) {
        Child* running = nullptr;
        for (Child* child : children) {
            // An empty handle holds no process to wait for; its failed
            // status query must not keep the others' stop waiting.
            if (!child->empty() && !child->finished() && !has_exited(*child)) {
                running = child;
                break;
            }
        }
        if (!running)
            break;
        running->pause(std::min<std::chrono::nanoseconds>(stop_poll_step, deadline - Clock::now()));
    }
    for (Child* child : children)
        terminate(*child, std::chrono::nanoseconds::zero());
}

void terminate_all(std::span<Child> children, std::chrono::nanoseconds grace)
{
    std::vector<Child*> pointers;
    pointers.reserve(children.size());
    for (Child& child : children)
        pointers.push_back(&child);
    terminate_all(std::span<Child* const>(pointers), grace);
}

void kill_now(Child& child)
{
    if (child.empty() || child.finished())
        return;
    signal_group(child.pid(), SIGKILL);
    (void)child.kill();
}

} // namespace proc
