/*
 * Gives tests a set of dispatcher commands for echoing bodies, emitting numbered events, printing
 * reports, reading headers, timing raw bytes and ending the host. register_commands() ties each
 * name to its handler; the handlers share no changing state and report bad input as a failed
 * Answer. Those that copy or write out a caller's JSON measure its depth first with depth_of(),
 * because these operations recurse on nested values.
 */
#include "testing/commands.h"

#include "app/dispatcher.h"
#include "app_core/json_text.h"

#include <cstdint>
#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

namespace testing_hooks {
namespace {

constexpr std::uint64_t max_emit_count = 100'000;

// The nesting depth of a value, walked without recursion.
std::size_t depth_of(nlohmann::json const& root)
{
    std::size_t deepest = 0;
    std::vector<std::pair<nlohmann::json const*, std::size_t>> todo { { &root, 1 } };
    while (!todo.empty()) {
        // Copied out, since pop_back() destroys the entry.
        auto [v, d] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, d);
        // Stops at the first value beyond the limit, so the result is then 257 and not the true
        // depth; callers only compare it with max_depth. A scalar counts 1 and `[1]` counts 2.
        if (d > max_depth)
            return d;
        if (v->is_structured())
            for (auto const& child : *v)
                todo.emplace_back(&child, d + 1);
    }
    return deepest;
}

std::string const too_deep = "test body nested too deep";

app::Answer echo(app::Host&, app::Call const& call)
{
    if (auto const* bytes = std::get_if<app::Bytes>(&call.body))
        return app::Answer::raw(*bytes);
    auto const& body = std::get<nlohmann::json>(call.body);
    if (depth_of(body) > max_depth)
        return app::Answer::fail(too_deep);
    return app::Answer::value(body);
}

app::Answer emit(app::Host& host, app::Call const& call)
{
    auto const* body = std::get_if<nlohmann::json>(&call.body);
    if (!body || !body->is_object())
        return app::Answer::fail("__test_emit expects a JSON object");
    if (depth_of(*body) > max_depth)
        return app::Answer::fail(too_deep);
    auto event = body->find("event");
    if (event == body->end() || !event->is_string() || event->get_ref<std::string const&>().empty())
        return app::Answer::fail("__test_emit: event must be a non-empty string");
    std::uint64_t count = 1;
    if (auto c = body->find("count"); c != body->end() && !c->is_null()) {
        if (!c->is_number_unsigned() && !(c->is_number_integer() && c->get<std::int64_t>() >= 0))
            return app::Answer::fail("__test_emit: count must be a whole number >= 0");
        count = c->get<std::uint64_t>();
        if (count > max_emit_count)
            return app::Answer::fail("__test_emit: count is at most 100000");
    }
    // An absent payload becomes null and is emitted as such.
    nlohmann::json payload = body->value("payload", nlohmann::json());
    std::string const& name = event->get_ref<std::string const&>();
    // Written as the engines write their events: the payload's text once,
    // around the place its "seq" takes among the sorted keys, and each
    // event's text from it.
    std::string before, after;
    app::json_text::Writer head(before), tail(after);
    if (payload.is_object()) {
        head.raw("{");
        // For {"a":1,"z":2} this leaves `{"a":1,"seq":` in `before` and `,"z":2}` in `after`, so
        // the event with i = 3 reads `{"a":1,"seq":3,"z":2}`. A "seq" key of the payload's own
        // matches neither branch and is dropped, so the key appears once.
        for (auto const& [key, value] : payload.items()) {
            if (key < "seq")
                head.string(key).raw(":").value(value).raw(",");
            else if (key > "seq")
                tail.raw(",").string(key).raw(":").value(value);
        }
        head.raw(R"("seq":)");
        tail.raw("}");
    } else {
        head.value(payload);
    }
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Assignment starts each event afresh while keeping the buffer, so a long run need not
        // allocate for every event.
        text = before;
        if (payload.is_object()) {
            text += std::to_string(i);
            text += after;
        }
        host.emit_text(name, text, nullptr);
    }
    return app::Answer::value(nullptr);
}

app::Answer report(app::Host&, app::Call const& call)
{
    auto const* body = std::get_if<nlohmann::json>(&call.body);
    if (body && depth_of(*body) > max_depth)
        return app::Answer::fail(too_deep);
    // A raw body has no JSON and prints null. The replace handler matters because dump() would
    // otherwise throw on invalid UTF-8.
    std::printf("VZ_TEST_REPORT %s\n", body ? body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str() : "null");
    // Into a pipe, stdout is fully buffered; without the flush a waiting reader would not see the
    // line yet.
    std::fflush(stdout);
    return app::Answer::value(nullptr);
}

app::Answer headers(app::Host&, app::Call const& call)
{
    nlohmann::json out = nlohmann::json::object();
    // A header name that occurs twice would keep its last value.
    for (auto const& [k, v] : call.headers)
        out[k] = v;
    return app::Answer::value(std::move(out));
}

// {n} -> n raw bytes (at most 128 MiB): the benches time raw answers. A raw
// body is taken and dropped, answering {received: its size}: the benches
// time bytes the page sends.
app::Answer bytes(app::Host&, app::Call const& call)
{
    if (auto const* raw = std::get_if<app::Bytes>(&call.body))
        return app::Answer::value(nlohmann::json { { "received", raw->size() } });
    auto const* body = std::get_if<nlohmann::json>(&call.body);
    std::uint64_t n = 0;
    // A missing, negative or fractional `n` leaves 0, which answers an empty body.
    if (body && body->is_object())
        if (auto it = body->find("n"); it != body->end() && it->is_number_unsigned())
            n = it->get<std::uint64_t>();
    // 128u << 20 is 134217728; the test comes before the allocation, so an oversized request costs
    // no memory.
    if (n > (128u << 20))
        return app::Answer::fail("__test_bytes: n is at most 128 MiB");
    return app::Answer::raw(app::Bytes(n, 0x41));
}

app::Answer quit(app::Host& host, app::Call const&)
{
    host.request_exit(0);
    return app::Answer::value(nullptr);
}

} // namespace

void register_commands()
{
    // Sync, as most program commands are: the round-trip bench times the
    // bridge, not the pool.
    app::add_test_command("__test_echo", echo, app::Mode::Sync);
    app::add_test_command("__test_emit", emit);
    app::add_test_command("__test_report", report);
    app::add_test_command("__test_headers", headers);
    app::add_test_command("__test_quit", quit);
    app::add_test_command("__test_bytes", bytes);
}

} // namespace testing_hooks
