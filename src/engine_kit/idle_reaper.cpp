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
    {
        std::lock_guard lock(m_lock);
        m_timers = timers;
        ++m_epoch;
    }
    m_changed.notify_all();
}

ReaperTimers IdleReaper::timers() const
{
    std::lock_guard lock(m_lock);
    return m_timers;
}

void IdleReaper::run()
{
    for (;;) {
        std::chrono::milliseconds idle;
        {
            std::unique_lock lock(m_lock);
            // A tick's wait; new timers start it over.
            for (;;) {
                unsigned long const epoch = m_epoch;
                if (!m_changed.wait_for(lock, m_timers.tick, [&] { return m_epoch != epoch; }))
                    break;
            }
            idle = m_timers.idle;
        }
        m_sweep(idle);
    }
}

} // namespace engine_kit
