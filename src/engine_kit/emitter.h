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

// As emit, with the payload already JSON text (app_core/json_text.h).
inline void emit_text(app::Host& host, std::string_view event, std::string_view payload)
{
    host.emit_text(event, payload, unread_receipt());
}

// What follows {conv, line, exited} in every event of an engine: nothing
// (Claude's sessions), or the exit code and the error excerpt, null but in
// an output line's event (the per-turn engines and Codex).
enum class Tail {
    None,
    CodeAndStderr,
};

// An engine's events, all of one shape.
class TurnEvents {
public:
    TurnEvents(app::Host& host, std::string event, Tail tail = Tail::CodeAndStderr)
        : m_host(&host)
        , m_event(std::move(event))
        , m_tail(tail)
    {
    }

    // An output line: {conv, line, exited: false[, code: null, stderr: null]}.
    void line(std::string const& conv, std::string_view line) const;
    // The final event: {conv, line: null, exited: true[, code, stderr]}.
    void end(std::string const& conv, std::optional<int> code = std::nullopt,
        std::optional<std::string> const& excerpt = std::nullopt) const;

private:
    // Writes the event's payload as text (its keys in the order a JSON
    // object's dump gives them) and emits it; a null `line` ends the turn.
    void send(std::string const& conv, std::optional<std::string_view> line, std::optional<int> code,
        std::optional<std::string> const& excerpt) const;

    app::Host* m_host;
    std::string m_event;
    Tail m_tail;
};

} // namespace engine_kit
