#pragma once
// The Cursor Agent tool-use gate: the same executable run by the agent's hook
// with "--cursor-gate" as its first argument. It reads one JSON request on
// standard input and prints one JSON decision line: the MCP tools of the
// server named "velorin" and reads of the agent's own spilled tool outputs
// (projects/<project>/agent-tools/<file> under $HOME/.cursor) are allowed,
// everything else is refused. The exit code is 0 either way; the agent
// learns the outcome only from the printed decision.
//
// Threads: runs alone in its own short-lived process.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace byo_cursor {

// True when the process's first argument is exactly "--cursor-gate".
bool is_gate_invocation();

// Runs the gate and returns the process's exit code (always 0).
int gate_main();

// The decision for one parsed request. `home` is the agent's home (an
// absolute path), none when unknown: then no file may be read.
bool gate_allows(nlohmann::json const& request, std::optional<std::string> const& home);

} // namespace byo_cursor
