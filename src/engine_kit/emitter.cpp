#include "engine_kit/emitter.h"

#include "app_core/json_text.h"

namespace engine_kit {

void TurnEvents::line(std::string const& conv, std::string_view line) const
{
    send(conv, line, std::nullopt, std::nullopt);
}

void TurnEvents::end(std::string const& conv, std::optional<int> code, std::optional<std::string> const& excerpt) const
{
    send(conv, std::nullopt, code, excerpt);
}

void TurnEvents::send(std::string const& conv, std::optional<std::string_view> line, std::optional<int> code,
    std::optional<std::string> const& excerpt) const
{
    // One line of an agent's output is one event: its text is written here
    // directly, in this thread's buffer, with no object built per line.
    thread_local std::string text;
    text.clear();
    app::json_text::Writer out(text);
    bool const tail = m_tail == Tail::CodeAndStderr;
    out.raw("{");
    if (tail)
        out.raw(R"("code":)").raw(code ? std::to_string(*code) : "null").raw(",");
    out.raw(R"("conv":)").string(conv);
    if (line)
        out.raw(R"(,"exited":false,"line":)").string(*line);
    else
        out.raw(R"(,"exited":true,"line":null)");
    if (tail) {
        out.raw(R"(,"stderr":)");
        if (excerpt)
            out.string(*excerpt);
        else
            out.raw("null");
    }
    out.raw("}");
    emit_text(*m_host, m_event, text);
    if (text.capacity() > 64 * 1024)
        std::string().swap(text); // one long line does not keep its room
}

} // namespace engine_kit
