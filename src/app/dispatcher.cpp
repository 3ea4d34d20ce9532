#include "app/dispatcher.h"

#include "app/table.h"
#include "app/permissions.h"
#include "app/plugins.h"
#include "app/runtime.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace app {
namespace {

void send(Call& call, Answer answer)
{
    if (call.reply)
        call.reply(std::move(answer));
}

// Runs one body; a body that throws still gets its call answered.
template<typename Fn>
Answer guarded(std::string_view name, Fn&& fn)
{
    try {
        return fn();
    } catch (std::exception const& e) {
        std::fprintf(stderr, "[dispatch] %.*s failed: %s\n", int(name.size()), name.data(), e.what());
        return Answer::fail(e.what());
    } catch (...) {
        std::fprintf(stderr, "[dispatch] %.*s failed\n", int(name.size()), name.data());
        return Answer::fail("Command " + std::string(name) + " failed");
    }
}

// Test commands: registered by test executables only, consulted after the
// table. The product never adds one.
struct TestCommands {
    std::mutex m;
    std::map<std::string, TestCommand, std::less<>> bodies;
};

TestCommands& test_commands()
{
    static TestCommands* t = new TestCommands; // workers may outlive statics
    return *t;
}

std::optional<TestCommand> find_test_command(std::string_view name)
{
    auto& t = test_commands();
    std::lock_guard lock(t.m);
    auto it = t.bodies.find(name);
    if (it == t.bodies.end())
        return std::nullopt;
    return it->second;
}

// Makes the reply one-shot: a plugin or body that answers twice, or a
// guard that answers after a throw, cannot reach the page a second time.
void make_reply_once(Call& call)
{
    if (!call.reply)
        return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    call.reply = [inner = std::move(call.reply), done](Answer a) {
        if (!done->exchange(true))
            inner(std::move(a));
    };
}

} // namespace

bool dispatch(Host& host, Call& call)
{
    if (auto const* spec = find_command(call.name)) {
        if (spec->mode == Mode::Sync) {
            send(call, guarded(call.name, [&] { return spec->invoke(host, call); }));
            return true;
        }
        runtime::spawn([&host, spec, call = std::move(call)]() mutable {
            send(call, guarded(call.name, [&] { return spec->invoke(host, call); }));
        });
        return true;
    }
    if (auto body = find_test_command(call.name)) {
        runtime::spawn([&host, body = std::move(*body), call = std::move(call)]() mutable {
            send(call, guarded(call.name, [&] { return body(host, call); }));
        });
        return true;
    }
    return false;
}

void handle_call(Host& host, Call call)
{
    make_reply_once(call);
    permissions::Caller caller { call.origin, call.window_label, call.window_label, {} };

    if (call.name.starts_with("plugin:")) {
        auto grant = permissions::check_plugin_command(permissions::tables(), call.name, caller);
        if (!grant) {
            send(call, Answer::fail(permissions::not_allowed_text(call.name)));
            return;
        }
        std::string name = call.name; // the handler may move the call away
        bool handled = false;
        Answer failure = guarded(name, [&] {
            handled = plugins::handle(host, call, *grant);
            return Answer::value(nullptr);
        });
        if (failure.kind == Answer::Kind::Error)
            send(call, std::move(failure));
        else if (!handled)
            send(call, Answer::fail(not_found_text(name)));
        return;
    }

    if (!permissions::may_call_program_command(caller)) {
        send(call, Answer::fail(permissions::not_allowed_text(call.name)));
        return;
    }
    if (!dispatch(host, call))
        send(call, Answer::fail(not_found_text(call.name)));
}

void add_test_command(std::string name, TestCommand body)
{
    auto& t = test_commands();
    std::lock_guard lock(t.m);
    t.bodies[std::move(name)] = std::move(body);
}

} // namespace app
