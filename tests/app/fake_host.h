#pragma once
// A small app::Host for dispatcher tests, and a box that catches one reply.

#include "app_core/call.h"
#include "app_core/host.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace apptest {

class FakeHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(std::string(event), std::move(payload));
    }
    std::filesystem::path data_dir() const override { return "/nonexistent/vz-test-data"; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    bool request_exit(int) override { return true; }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_events;
};

// Receives the one reply of a call; counts replies so a second one shows.
class ReplyBox {
public:
    app::ReplyFn fn()
    {
        return [this](app::Answer a) {
            std::lock_guard lock(m_mutex);
            ++m_count;
            if (!m_answer) {
                m_answer = std::move(a);
                m_thread = std::this_thread::get_id();
            }
            m_cv.notify_all();
        };
    }

    bool has_reply()
    {
        std::lock_guard lock(m_mutex);
        return m_answer.has_value();
    }

    // Waits generously: the suites run on loaded machines.
    std::optional<app::Answer> wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, limit, [&] { return m_answer.has_value(); });
        return m_answer;
    }

    std::thread::id thread()
    {
        std::lock_guard lock(m_mutex);
        return m_thread;
    }

    int count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<app::Answer> m_answer;
    std::thread::id m_thread;
    int m_count = 0;
};

inline app::Call make_call(std::string name, std::variant<nlohmann::json, app::Bytes> body, ReplyBox& box)
{
    app::Call c;
    c.name = std::move(name);
    c.body = std::move(body);
    c.reply = box.fn();
    return c;
}

// The error text of an answer, or "" for a value.
inline std::string error_of(app::Answer const& a)
{
    return a.kind == app::Answer::Kind::Error ? a.error : std::string();
}

} // namespace apptest
