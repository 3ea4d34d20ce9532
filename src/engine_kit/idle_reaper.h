#pragma once
// The idle reaper: one thread per engine that, every `tick`, closes the
// sessions that are not busy and have been idle for `idle`.
//
// The product closes a Claude Code session after 900 s, checking every
// 60 s; tests shorten both. The thread starts on the engine's first start
// and lives as long as the process.
//
// Threads: start() and set_timers() may be called from any thread; `sweep`
// runs on the reaper's thread with no lock of the reaper held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace engine_kit {

struct ReaperTimers {
    std::chrono::milliseconds idle { 900'000 };
    std::chrono::milliseconds tick { 60'000 };
};

class IdleReaper {
public:
    // `sweep` gets the idle limit and closes what it finds.
    explicit IdleReaper(std::function<void(std::chrono::milliseconds idle)> sweep) : m_sweep(std::move(sweep)) { }

    // Starts the thread once; later calls do nothing.
    void start();
    bool started() const { return m_started.load(); }

    // Takes effect at once: a reaper waiting out a long tick starts its
    // wait anew with the new one.
    void set_timers(ReaperTimers timers);
    ReaperTimers timers() const;

private:
    void run();
    std::function<void(std::chrono::milliseconds)> m_sweep;
    std::once_flag m_once;
    std::atomic<bool> m_started { false };
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    ReaperTimers m_timers;     // guarded by m_lock
    unsigned long m_epoch = 0; // guarded by m_lock; counts set_timers calls
};

} // namespace engine_kit
