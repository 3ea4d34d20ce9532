#pragma once
// Finding the agents' command-line tools.
//
// Every locator builds a fresh, ordered list of candidate paths and answers
// the first one that is an existing regular file (symbolic links followed;
// the execute permission is not tested: a start of a file that is not
// executable fails with the engine's own message). Nothing is cached but the
// login-shell PATH, so a tool installed while the application runs is found
// at the next call. The home directory is HOME (empty when unset or not
// valid UTF-8, which makes home candidates relative paths).
//
// Threads: reentrant; runs on the calling thread. The first call may run
// the login shell (engine_kit/login_shell.h).

#include "engine_kit/login_shell.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine_kit {

// The first existing regular file among: each login-shell PATH element
// joined with `name` (an empty element yields the bare name, relative to
// the working directory), the `extras` unchanged, each version-manager
// directory joined with `name`, /opt/homebrew/bin and /usr/local/bin.
std::optional<std::string> find_bin(std::string_view name, std::vector<std::string> const& extras, Wait wait = Wait::Yes);

// Node.js and package-manager bin directories under the home directory:
// eleven fixed ones, then each nvm version's bin, newest version first.
std::vector<std::string> version_manager_dirs();

// Claude Code's `claude`.
std::optional<std::string> locate(Wait wait = Wait::Yes);

// The other engines' tools. Their engine modules answer with these.
std::optional<std::string> locate_codex(Wait wait = Wait::Yes);
std::optional<std::string> locate_cursor_agent(Wait wait = Wait::Yes);
std::optional<std::string> locate_agy(Wait wait = Wait::Yes);
std::optional<std::string> locate_grok(Wait wait = Wait::Yes);
std::optional<std::string> locate_opencode(Wait wait = Wait::Yes);

// The candidate lists behind the locators, for a given login-shell PATH
// and home directory, so their order can be checked without touching the
// process-wide cell or the real home.
namespace candidates {

enum class Tool { Claude, Codex, CursorAgent, Agy, Grok, Opencode };

struct Context {
    std::optional<std::string> path; // the login-shell PATH
    std::string home;
};

// HOME, or empty when it is unset or not valid UTF-8.
std::string home();

// The context of this process: login_shell_path() and HOME.
Context current(Wait wait = Wait::Yes);

std::vector<std::string> version_manager_dirs(std::string const& home);
std::vector<std::string> find_bin(Context const& ctx, std::string_view name, std::vector<std::string> const& extras);
std::vector<std::string> tool(Context const& ctx, Tool which);

// The first candidate that is an existing regular file.
std::optional<std::string> first_regular_file(std::vector<std::string> const& list);

// The version key of an nvm folder name: leading 'v's removed, split at
// '.', each part an unsigned 64-bit number or 0.
std::vector<unsigned long long> version_key(std::string_view name);

} // namespace candidates

} // namespace engine_kit
