#pragma once
// A page for tests of text events: keeps each event as "<name> <payload
// text>", as the window's host receives it, and fails the test when an
// event arrives as an object instead.

#include "app_core/host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class TextPage final : public app::Host {
public:
    void emit(std::string_view, nlohmann::json) override { ADD_FAILURE() << "an event went out as an object"; }
    void emit_text(std::string_view event, std::string_view payload, std::shared_ptr<void>) override
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(std::string(event) + " " + std::string(payload));
    }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    bool has_window(std::string_view) const override { return true; }
    bool request_exit(int) override { return true; }

    // The events so far, which the page then forgets.
    std::vector<std::string> take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

} // namespace testsupport
