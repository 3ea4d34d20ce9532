#pragma once
// The login shell's PATH.
//
// An application started from the desktop inherits a minimal PATH, while
// the agents' command-line tools live where the user's shell finds them.
// login_shell_path() asks the user's login shell once per process and every
// child the host starts for an engine gets the answer as its PATH (or keeps
// the inherited PATH when there is none).
//
// Threads: the first caller runs the shell on its own thread; callers that
// arrive meanwhile wait for it and all see the same value. The wait is
// bounded (login_shell_time_limit): a profile that hangs must not freeze a
// start or the window, so after the limit the shell is ended and the value
// is absent until the next restart.

#include <chrono>
#include <optional>
#include <string>

namespace byo {

// How long the login shell may take. 10 s in the product; tests shorten it.
// Takes effect for a computation that has not started yet.
inline constexpr std::chrono::milliseconds default_login_shell_time_limit { 10000 };
void set_login_shell_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds login_shell_time_limit();

// The login shell's PATH, or absent when the shell could not be started,
// printed only white space, or ran past the time limit. Computed on the
// first call, then returned unchanged.
std::optional<std::string> login_shell_path();

// The shell to ask: SHELL unchanged (also when empty), or "/bin/zsh" when
// SHELL is unset or not valid UTF-8.
std::string login_shell_program();

// One uncached query: runs `shell` with "-l", "-c" and `printf %s "$PATH"`,
// standard input the null device, and answers its standard output (lossy
// UTF-8) trimmed of white space, or absent when it is empty, the shell
// cannot be started, or it runs past `limit`. A profile's greeting is not
// separated from the PATH: the whole trimmed output is the answer.
std::optional<std::string> query_login_shell_path(std::string const& shell, std::chrono::milliseconds limit);

} // namespace byo
