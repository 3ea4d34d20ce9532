#pragma once
// The process's two personalities. main() tests the gate flags first and
// runs a gate (no window, no threads, no runtime); otherwise run() starts the
// desktop application. Each gate entry forwards to the engine that owns it.

[[nodiscard]] bool is_agy_gate();
[[nodiscard]] int agy_gate();
[[nodiscard]] bool is_cursor_gate();
[[nodiscard]] int cursor_gate();
[[nodiscard]] bool is_grok_gate();
[[nodiscard]] int grok_gate();

// Builds and runs the desktop application; ends the process.
[[noreturn]] void run();
