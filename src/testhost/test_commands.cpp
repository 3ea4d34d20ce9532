/*
 * Implements the test host's two extra commands: one hands a call's body straight back, the other
 * turns a JSON request into a run of events on the host. register_test_commands() puts both into
 * the dispatcher, which then calls them with the host and the call. Neither keeps state between
 * calls.
 */
#include "testhost/test_commands.h"

#include "app/dispatcher.h"

#include <cstdint>
#include <variant>

namespace testhost {

namespace {

constexpr std::uint64_t max_emit_count = 100'000;

app::Answer echo(app::Host&, app::Call const& call)
{
    if (auto const* bytes = std::get_if<app::Bytes>(&call.body))
        return app::Answer::raw(*bytes);
    return app::Answer::value(std::get<nlohmann::json>(call.body));
}

app::Answer emit(app::Host& host, app::Call const& call)
{
    auto const* body = std::get_if<nlohmann::json>(&call.body);
    if (!body || !body->is_object())
        return app::Answer::fail("__test_emit expects a JSON object");
    auto event = body->find("event");
    if (event == body->end() || !event->is_string() || event->get_ref<std::string const&>().empty())
        return app::Answer::fail("__test_emit: event must be a non-empty string");
    std::uint64_t count = 1;
    if (auto c = body->find("count"); c != body->end() && !c->is_null()) {
        // A whole number may be stored as signed, so 5 held that way passes too; -1 and 2.5 are
        // refused before the unsigned read below.
        if (!c->is_number_unsigned() && !(c->is_number_integer() && c->get<std::int64_t>() >= 0))
            return app::Answer::fail("__test_emit: count must be a whole number >= 0");
        count = c->get<std::uint64_t>();
        if (count > max_emit_count)
            return app::Answer::fail("__test_emit: count is at most 100000");
    }
    nlohmann::json payload = body->value("payload", nlohmann::json());
    std::string const& name = event->get_ref<std::string const&>();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (payload.is_object()) {
            // A fresh copy per event, since the copy is moved into emit(); a "seq" already in the
            // payload is overwritten.
            nlohmann::json p = payload;
            p["seq"] = i;
            host.emit(name, std::move(p));
        } else {
            host.emit(name, payload);
        }
    }
    return app::Answer::value(nullptr);
}

} // namespace

void register_test_commands()
{
    app::add_test_command("__test_echo", echo);
    app::add_test_command("__test_emit", emit);
}

} // namespace testhost
