#pragma once
// The Antigravity tool-use gate: the same executable run by the agent's hook
// with "--agy-gate" as its first argument. It reads one JSON request on standard
// input and prints one JSON decision line.

namespace byo_agy {

// True when the process's first argument is exactly "--agy-gate".
bool is_gate_invocation();

// Runs the gate and returns the process's exit code.
int gate_main();

} // namespace byo_agy
