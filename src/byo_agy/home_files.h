#pragma once
// The files the Antigravity engine writes into its private home, as exact
// bytes, and the fixed parts of the agent's command line. Pure functions:
// writing them (0600 files in 0700 folders, replaced atomically) is the
// engine's.
//
// Both files are compact JSON objects with their keys in a fixed order, no
// blanks and no final newline.
//
// Threads: pure functions, callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_agy {

// The hook command that runs this executable's Antigravity gate: the quoted
// executable path (ill-formed UTF-8 replaced), a blank and "--agy-gate".
std::string gate_command(std::string_view executable_path);

// .gemini/config/hooks.json: one pre-tool hook for every tool ("*") that
// runs `gate_command` with a 10 s limit.
std::string hooks_config(std::string_view gate_command);

// <cli>/settings.json, given the absolute path of the home's CLI folder:
// only the "velorin" MCP server and reads under cli/mcp/velorin and
// cli/brain allowed; commands, writes and URL tools denied.
std::string settings_config(std::string_view cli_path);

// The arguments of one turn: stream-json in and out, sandboxed, slash
// commands off, the model; then "--conversation" and the id when given.
std::vector<std::string> turn_args(std::optional<std::string_view> conversation_id, std::string_view model);

} // namespace byo_agy
