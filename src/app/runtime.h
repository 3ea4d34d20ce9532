#pragma once
// The async runtime: a thread pool that grows on demand. Asynchronous
// commands and their blocking work run here. A job never waits for a free
// thread: when every thread is busy a new one starts, so long waits (a
// login flow of minutes, a child being stopped) cannot starve other calls.
// Idle threads linger for a while and then end.

#include <cstddef>
#include <functional>

namespace runtime {

void spawn(std::function<void()> job);

// Figures for tests and benches.
std::size_t thread_count();
std::size_t idle_count();

} // namespace runtime
