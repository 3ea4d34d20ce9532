#pragma once
// The async runtime: a thread pool that grows on demand. Asynchronous
// commands and their blocking work run here. A job never waits for a free
// thread: when every thread is busy a new one starts, so long waits (a
// login flow of minutes, a child being stopped) cannot starve other calls.
// Idle threads linger for a while and then end.
//
// The pool is capped (max_threads, generous): a job that finds every thread
// busy at the cap, or for which the system refuses a thread, is not queued
// and spawn() answers false, so the caller can answer its call with an
// error instead of the process ending.
//
// Threads: every function may be called from any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::size_t default_max_threads = 512;

// False when the job could not get a thread; it has then not run and will not.
[[nodiscard]] bool spawn(std::function<void()> job);

// The answer to a call whose job could not get a thread.
inline std::string no_thread_text(std::string_view command)
{
    return "Command " + std::string(command) + " could not start: no free thread";
}

// The cap; values below 1 count as 1. Read by start-up from the
// VELORIN_ZELT_MAX_THREADS setting.
void set_max_threads(std::size_t n);
std::size_t max_threads();

// Figures for tests and benches.
std::size_t thread_count();
std::size_t idle_count();

} // namespace runtime
