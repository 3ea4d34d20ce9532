#pragma once
// Where the Cursor engine keeps its private home, and which files in it the
// agent may read back. Free of GUI and process code: the gate (a separate
// short-lived run of the executable) and the engine share these rules.
//
// Threads: pure functions, callable from any thread.

#include <filesystem>
#include <string_view>

namespace byo_cursor {

// The private home below the application data directory: D/cursor/home.
std::filesystem::path home_dir(std::filesystem::path const& data_dir);

// Where the agent keeps its per-workspace data: home/.cursor/projects.
std::filesystem::path projects_dir(std::filesystem::path const& home);

// True when `path` is a regular file lying directly in the "agent-tools"
// folder of one project under `root`: root/<project>/agent-tools/<file>,
// exactly three components below the root. Both paths must already be
// canonical, so ".." and links have been resolved before this looks.
bool in_agent_tools(std::string_view path, std::string_view root);

} // namespace byo_cursor
