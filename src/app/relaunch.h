#pragma once
// "relaunch_app": end this instance and start a new one.
//
// The new instance must not start while the old one still runs its engine
// stops (two instances would fight over the same sessions and files), so
// the starter waits for the old process to be gone, not for a fixed time:
// it holds the read end of a pipe whose only write end lives in this
// process (close-on-exec, so no other child holds it). When this process
// has ended, after its exit hook, the pipe reaches end of file and the
// starter execs the executable. The executable's path travels as an
// argument, never inside a shell string.
//
// What starts is the installed executable: an update replaces the running
// executable's file by rename, after which the kernel names the running one
// "<path> (deleted)", so its path is taken when this library is loaded.
//
// Threads: relaunch_app runs on the main thread (a synchronous command).

#include "app_core/host.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The folder an update installs into: VELORIN_ZELT_INSTALL_DIR, else the
// folder the executable was started from.
std::filesystem::path install_folder();

// The executable a relaunch starts: the one of the same name in
// install_folder() when there is one, else the path this process was
// started from (as the system gave it at load time; empty when unknown).
std::string installed_executable();

// Starts the waiting starter for `argv` (argv[0] the program). The pipe's
// write end is kept open until this process ends.
util::Result<void> start_after_exit(std::vector<std::string> const& argv);

// The body of `relaunch_app`: start the starter for this executable, then
// ask the loop to exit with status 0 (or end at once when the loop is
// gone). A starter that cannot be started is ignored: the application still
// exits.
void relaunch_app(Host& host);

} // namespace app
