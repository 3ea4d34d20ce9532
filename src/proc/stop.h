#pragma once
// Stopping children: always SIGTERM to the process group, a grace period
// polled every 25 ms, SIGKILL to the group, reap.
//
// Signals go to the whole group (so whatever the agent started in it ends
// too) and only for process ids of at least 2. Signal, kill and wait
// failures are ignored: a stop always returns. Each call blocks its thread
// for up to the grace plus one 25 ms step; the caller must own the handles.

#include "proc/child.h"

#include <chrono>
#include <span>
#include <vector>

namespace proc {

// Ends `child`. When it has already exited, only SIGKILL goes to its group
// (ending leftovers) and the call returns at once; otherwise SIGTERM, up to
// `grace` of polling, then SIGKILL to the group and the child, and a wait.
// On return the child has been reaped (unless its status was lost).
void terminate(Child& child, std::chrono::nanoseconds grace);

// Ends several children with one shared grace: SIGTERM to every group,
// polling until all have exited or the grace has passed, then
// terminate(child, 0) on each in order.
void terminate_all(std::span<Child* const> children, std::chrono::nanoseconds grace);
void terminate_all(std::span<Child> children, std::chrono::nanoseconds grace);

// SIGKILL to the child's group and the child, without waiting; the owner
// reaps it later (its wait returns promptly).
void kill_now(Child& child);

} // namespace proc
