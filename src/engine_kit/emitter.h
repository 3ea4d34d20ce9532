#pragma once
// The engines' events to the page: one named event per output line, and a
// final one when a child ends by itself. Events go to the main window only
// (app::Host::emit); the source window never receives them.
//
// Threads: emit_line and emit_end may be called from any thread (reader
// threads call them with no engine lock held).

#include "app_core/host.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine_kit {

class Emitter {
public:
    Emitter(app::Host& host, std::string event) : m_host(&host), m_event(std::move(event)) { }

    // {conv, line, exited: false}
    void line(std::string const& conv, std::string_view line) const
    {
        nlohmann::json p;
        p["conv"] = conv;
        p["line"] = std::string(line);
        p["exited"] = false;
        m_host->emit(m_event, std::move(p));
    }

    // {conv, line: null, exited: true}
    void end(std::string const& conv) const
    {
        nlohmann::json p;
        p["conv"] = conv;
        p["line"] = nullptr;
        p["exited"] = true;
        m_host->emit(m_event, std::move(p));
    }

private:
    app::Host* m_host;
    std::string m_event;
};

} // namespace engine_kit
