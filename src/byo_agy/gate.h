#pragma once
// The Antigravity tool-use gate: the same executable run by the agent's hook
// with "--agy-gate" as its first argument. It reads one JSON request on
// standard input and prints one JSON decision line: "call_mcp_tool" calls
// to the server "velorin", and "read_file"/"view_file" of the agent's own
// MCP and step-output files (see home.h) are allowed, everything else is
// refused. The exit code is 0 either way; the agent learns the outcome only
// from the printed decision.
//
// Threads: runs alone in its own short-lived process.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace byo_agy {

// True when the process's first argument is exactly "--agy-gate".
bool is_gate_invocation();

// Runs the gate and returns the process's exit code (always 0).
int gate_main();

// The decision for one parsed request. `home` is the agent's home (an
// absolute path), none when unknown: then no file may be read.
bool gate_allows(nlohmann::json const& request, std::optional<std::string> const& home);

} // namespace byo_agy
