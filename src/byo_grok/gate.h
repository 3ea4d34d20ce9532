#pragma once
// The Grok tool-use gate: the same executable run by Grok's pre-tool hook
// with "--grok-gate" as its first argument. It reads one JSON request on
// standard input and prints one JSON decision line. Only the service's
// tools pass: a "velorin__" tool called directly, Grok's "search_tool", and
// Grok's "use_tool" when the tool it runs is one of the service's. A
// refusal also ends with exit code 2 and the reason on standard error.
//
// Threads: runs alone in its own short-lived process.

#include <nlohmann/json.hpp>

#include <string_view>

namespace byo_grok {

// True when the process's first argument is exactly "--grok-gate".
bool is_gate_invocation();

// Runs the gate and returns the process's exit code: 0 allow, 2 deny.
int gate_main();

// "velorin__" followed by at least one ASCII letter, digit or "_" and
// nothing else: how Grok names the tools of the service's MCP server.
bool is_service_tool_name(std::string_view name);

// The decision for one parsed request. The tool is judged by the members
// that name it, never by text found elsewhere in the request: a shell
// command that mentions "velorin__search" is still a shell command.
bool gate_allows(nlohmann::json const& request);

} // namespace byo_grok
