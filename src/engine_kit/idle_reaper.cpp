#include "engine_kit/idle_reaper.h"

#include <thread>

namespace engine_kit {

void IdleReaper::start()
{
    std::call_once(m_once, [this] {
        m_started = true;
        // A reaper that cannot start is a program fault: std::thread throws.
        std::thread([this] { run(); }).detach();
    });
}

void IdleReaper::set_timers(ReaperTimers timers)
{
    m_idle_ms = timers.idle.count();
    m_tick_ms = timers.tick.count();
}

ReaperTimers IdleReaper::timers() const
{
    return ReaperTimers { std::chrono::milliseconds(m_idle_ms.load()), std::chrono::milliseconds(m_tick_ms.load()) };
}

void IdleReaper::run()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_tick_ms.load()));
        m_sweep(std::chrono::milliseconds(m_idle_ms.load()));
    }
}

} // namespace engine_kit
