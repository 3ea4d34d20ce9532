#pragma once
// The login shell's PATH.
//
// An application started from the desktop inherits a minimal PATH, while
// the agents' command-line tools live where the user's shell finds them.
// The user's login shell is asked once per process and every child the host
// starts for an engine gets the answer as its PATH (or keeps the inherited
// PATH when there is none).
//
// The shell can take seconds (a slow profile: here a login shell whose
// pyenv spins on a lock for a whole minute), so the app calls
// start_login_shell_path() once its page has loaded, with a short delay,
// and the query runs on a background thread at a lower priority: the
// window and its first screen come first.
// Synchronous commands, which run on the window's main thread, ask with
// Wait::No and never block: until the answer is in they see "unknown" and
// use the inherited PATH. Work on the blocking pool may wait (Wait::Yes),
// bounded by login_shell_time_limit.
//
// Threads: every function may be called from any thread; the query runs at
// most once per process whatever the number of callers.

#include <chrono>
#include <optional>
#include <string>

namespace engine_kit {

// Whether a caller may block until the login shell has answered.
enum class Wait { Yes, No };

// How long the login shell may take. 10 s in the product; tests shorten it.
// Takes effect for a computation that has not started yet.
inline constexpr std::chrono::milliseconds default_login_shell_time_limit { 10000 };
void set_login_shell_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds login_shell_time_limit();

// Starts the query on a background thread, `after` from now, unless it has
// started by then (a caller that waits runs it at once on its own thread).
// Called once the window's page has loaded; later calls do nothing.
void start_login_shell_path(std::chrono::milliseconds after = {});

// The login shell's PATH, or absent when the shell could not be started,
// printed only white space, or ran past the time limit. With Wait::Yes the
// query is started if needed and awaited; with Wait::No the answer is
// absent while the query is still running.
std::optional<std::string> login_shell_path(Wait wait = Wait::Yes);

// Test runs: fixes the answer without running a shell (call before anything
// asks). Absent makes every caller use the inherited PATH.
void set_login_shell_path(std::optional<std::string> path);

// The shell to ask: SHELL unchanged (also when empty); when SHELL is unset
// or not valid UTF-8, the user's shell from the password database, and
// /bin/sh when that has none either.
std::string login_shell_program();

// One uncached query: runs `shell` with "-l", "-c" and `printf %s "$PATH"`,
// standard input the null device, and answers its standard output (lossy
// UTF-8) trimmed of white space, or absent when it is empty, the shell
// cannot be started, or it runs past `limit`. A profile's greeting is not
// separated from the PATH: the whole trimmed output is the answer.
std::optional<std::string> query_login_shell_path(std::string const& shell, std::chrono::milliseconds limit);

} // namespace engine_kit
