#pragma once
// Start-up steps with their time, for finding where the time from exec to
// the first screen goes: with VELORIN_ZELT_START_TRACE set, each step prints
// "[start] <CLOCK_MONOTONIC in ms> <step>" on standard error (the same clock
// as std::chrono::steady_clock, so a parent can set the lines beside its own
// spawn time). Unset, a step costs one test of a flag read once.
//
// Header only: the executable and the desktop library each keep their own
// flag. Threads: any thread may call it.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace util {

inline void start_trace(char const* step)
{
    static bool const on = [] {
        char const* v = std::getenv("VELORIN_ZELT_START_TRACE");
        return v && *v;
    }();
    if (!on)
        return;
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "[start] %.3f %s\n", static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6, step);
}

} // namespace util
