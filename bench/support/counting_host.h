#pragma once
// The host the engine benches hand to an engine: it counts the events it is
// given and those that end something (a turn, a result line), and lets the
// bench wait for either.
//
// Threads: emit() may be called from any thread (the engines' readers);
// wait_until(), count() and ends() from any other.

#include "app_core/host.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bench_support {

class CountingHost final : public app::Host {
public:
    using EndTest = std::function<bool(nlohmann::json const&)>;

    explicit CountingHost(EndTest is_end) : m_is_end(std::move(is_end)) {}

    // Wakes the waiting bench only once its condition holds: a wake-up per
    // event would put the bench's own thread switches into the engine's
    // figure.
    void emit(std::string_view, nlohmann::json payload) override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        if (m_is_end(payload))
            ++m_ends;
        if (m_done && (*m_done)(m_count, m_ends))
            m_cv.notify_all();
    }
    std::filesystem::path data_dir() const override { return dir; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }

    // Waits until `done(count, ends)` holds; false when `limit` passed first.
    bool wait_until(std::function<bool(long count, long ends)> const& done, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_done = &done;
        bool const held = m_cv.wait_for(lock, limit, [&] { return done(m_count, m_ends); });
        m_done = nullptr;
        return held;
    }
    // Starts counting again from nothing (between rounds).
    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_count = 0;
        m_ends = 0;
    }
    long count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    long ends() const
    {
        std::lock_guard lock(m_mutex);
        return m_ends;
    }

    std::filesystem::path dir;

private:
    EndTest m_is_end;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<bool(long count, long ends)> const* m_done = nullptr; // the waiter's condition, while it waits
    long m_count = 0;
    long m_ends = 0;
};

// An event whose "line" is a text beginning with `prefix`.
inline CountingHost::EndTest line_starts_with(std::string prefix)
{
    return [prefix = std::move(prefix)](nlohmann::json const& p) {
        auto line = p.find("line");
        return line != p.end() && line->is_string() && line->get_ref<std::string const&>().starts_with(prefix);
    };
}

// An event that reports its child's exit.
inline bool exited(nlohmann::json const& p)
{
    auto e = p.find("exited");
    return e != p.end() && *e == true;
}

} // namespace bench_support
