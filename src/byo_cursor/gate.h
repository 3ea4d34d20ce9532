#pragma once
// The Cursor Agent tool-use gate: the same executable run by the agent's hook
// with "--cursor-gate" as its first argument. It reads one JSON request on standard
// input and prints one JSON decision line.

namespace byo_cursor {

// True when the process's first argument is exactly "--cursor-gate".
bool is_gate_invocation();

// Runs the gate and returns the process's exit code.
int gate_main();

} // namespace byo_cursor
