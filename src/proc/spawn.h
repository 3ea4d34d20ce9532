#pragma once
// Starting children.
//
// proc::spawn starts a command exactly as described by its Command; every
// child gets all signals at their default disposition, an empty signal
// mask, and no descriptor of the host but the three standard streams.
// proc::spawn_guarded is what the engines use: the child leads a process
// group of its own and a watchdog ends that group if the application dies.
//
// Errors: the util::Error carries errno in `code` and, as `message`, the
// system's own text for it ("No such file or directory"), without a call
// name, because callers put it into their own user-facing sentence
// ("claude başlatılamadı: {}"). A failing exec (missing program, no execute
// permission, bad working directory) is reported here, not as an exit code.

#include "proc/child.h"
#include "proc/command.h"
#include "util/result.h"

#include <chrono>
#include <string>

#include <sys/types.h>

namespace proc {

util::Result<Child> spawn(Command const& command);

// Starts `command` as the leader of a new process group (its group id is its
// process id; Command::group is ignored) and starts its watchdog. A watchdog
// that cannot be started is dropped silently: the child then runs unguarded.
util::Result<Child> spawn_guarded(Command const& command);

// Starts the watchdog for the application process `app` and the process
// group `group`: "/bin/sh -c <script> velorin-watchdog <app> <group>", with
// the null device as its standard streams, in a process group of its own
// (it survives the signals it sends to the child's group and any signal to
// the application's group). A detached thread waits for it and reaps it.
// False when it could not be started.
bool watch_for(pid_t app, pid_t group);

// The watchdog script for a check period; with the product's 2 s it is the
// 182-byte script below.
//
//   app=$1; pg=$2
//   while kill -0 "$app" 2>/dev/null; do
//     kill -0 -"$pg" 2>/dev/null || exit 0
//     sleep 2
//   done
//   kill -TERM -"$pg" 2>/dev/null; sleep 2; kill -KILL -"$pg" 2>/dev/null; exit 0
std::string watchdog_script(std::chrono::milliseconds period);

} // namespace proc
