#pragma once
// The files the Cursor engine writes into its private home, as exact bytes,
// and the fixed parts of the agent's command line. Pure functions: writing
// them (0600 files in 0700 folders, replaced atomically) is the engine's.
//
// The three configuration files are single compact JSON objects with their
// keys in a fixed order, no blanks and no final newline: the agent reads
// them as they are, and tests compare them byte for byte.
//
// Threads: pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_cursor {

// The hook command that runs this executable's Cursor gate: the quoted
// executable path (ill-formed UTF-8 replaced), a blank and "--cursor-gate".
std::string gate_command(std::string_view executable_path);

// .cursor/hooks.json: every hook kind (tool use, shell, MCP, file read)
// runs `gate_command`, with a 10 s limit, failing closed.
std::string hooks_config(std::string_view gate_command);

// .cursor/cli-config.json: only the "velorin" MCP server allowed; shell,
// writes, web fetch and web search denied; no telemetry-like extras.
std::string cli_config();

// .cursor/mcp.json: the one MCP server the agent knows, at `mcp_url`, with
// the bearer token taken from the child's VELORIN_MCP_TOKEN (the token is
// never written to a file).
std::string mcp_config(std::string_view mcp_url);

// The arguments of one turn: the ten fixed ones, then "--model" and the
// model when given, then "--resume" and the chat id when given.
std::vector<std::string> turn_args(std::optional<std::string_view> chat_id, std::optional<std::string_view> model);

} // namespace byo_cursor
