#pragma once
// The engines' events to the page: one named event per output line, and a
// final one when a child ends by itself. Events go to the main window only
// (app::Host::emit); the source window never receives them.
//
// Every engine event goes through emit(): on an output reader's thread it
// carries that reader's receipt, so the reader stops reading while the
// page lags (see line_reader.h).
//
// Threads: emit, line and end may be called from any thread (reader
// threads call them with no engine lock held).

#include "app_core/host.h"
#include "engine_kit/line_reader.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace engine_kit {

inline void emit(app::Host& host, std::string_view event, nlohmann::json payload)
{
    if (auto receipt = unread_receipt())
        host.emit_tracked(event, std::move(payload), std::move(receipt));
    else
        host.emit(event, std::move(payload));
}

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
        emit(*m_host, m_event, std::move(p));
    }

    // {conv, line: null, exited: true}
    void end(std::string const& conv) const
    {
        nlohmann::json p;
        p["conv"] = conv;
        p["line"] = nullptr;
        p["exited"] = true;
        emit(*m_host, m_event, std::move(p));
    }

private:
    app::Host* m_host;
    std::string m_event;
};

} // namespace engine_kit
