#pragma once
// The files the Grok engine writes into its private home, as exact bytes,
// and the fixed parts of the agent's command line. Pure functions: writing
// them (0600 files in 0700 folders, replaced atomically) is the engine's.
//
// Threads: pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_grok {

// A TOML basic string: in double quotes, '"' and '\' escaped with a
// backslash, U+0000-U+001F and U+007F-U+009F as \uXXXX (upper-case hex),
// everything else as it is (ill-formed UTF-8 replaced by U+FFFD, since a
// TOML file must be valid UTF-8).
std::string toml_str(std::string_view text);

// The hook command that runs this executable's Grok gate: the quoted
// executable path (ill-formed UTF-8 replaced), a blank and "--grok-gate".
std::string gate_command(std::string_view executable_path);

// .grok/config.toml: nothing imported from other agents' setups, updater
// and sub-agents off, built-in tools denied and only "velorin__*" allowed,
// the "velorin" MCP server at `mcp_url` with its token taken from the
// child's VELORIN_MCP_TOKEN, and every tool use passed to `hook_command`.
std::string config_toml(std::string_view mcp_url, std::string_view hook_command);

// profile/velorin.md: the agent profile's front matter, then `prompt`
// without white space at either end, then one line break.
std::string profile_md(std::string_view prompt);

// The child's arguments: "agent", "--no-leader", "--agent-profile" and the
// profile, "--reasoning-effort" and the effort when given, "stdio".
std::vector<std::string> agent_args(std::string_view profile_path, std::optional<std::string_view> effort);

} // namespace byo_grok
