#include "engine_kit/emitter.h"

namespace engine_kit {

void TurnEvents::line(std::string const& conv, std::string_view line) const
{
    send(conv, std::string(line), std::nullopt, std::nullopt);
}

void TurnEvents::end(std::string const& conv, std::optional<int> code, std::optional<std::string> const& excerpt) const
{
    send(conv, nullptr, code, excerpt);
}

void TurnEvents::send(std::string const& conv, nlohmann::json line, std::optional<int> code,
    std::optional<std::string> const& excerpt) const
{
    nlohmann::json p;
    p["conv"] = conv;
    bool const exited = line.is_null();
    p["line"] = std::move(line);
    p["exited"] = exited;
    if (m_tail == Tail::CodeAndStderr) {
        p["code"] = code ? nlohmann::json(*code) : nlohmann::json(nullptr);
        p["stderr"] = excerpt ? nlohmann::json(*excerpt) : nlohmann::json(nullptr);
    }
    emit(*m_host, m_event, std::move(p));
}

} // namespace engine_kit
