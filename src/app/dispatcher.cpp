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

// Runs `work` on the pool; a call that cannot get a thread is answered
// with an error at once rather than left pending or ending the process.
template<typename Work>
void run_async(Call& call, Work work)
{
    ReplyFn reply = call.reply; // the job owns the call; keep a way to answer
    std::string name = call.name;
    if (!runtime::spawn([work = std::move(work), call = std::move(call)]() mutable { work(call); }) && reply)
        reply(Answer::fail(runtime::no_thread_text(name)));
}

} // namespace

bool dispatch(Host& host, Call& call)
{
    if (auto const* spec = find_command(call.name)) {
        if (spec->mode == Mode::Sync) {
            send(call, guarded(call.name, [&] { return spec->invoke(host, call); }));
            return true;
        }
        run_async(call, [&host, spec](Call& c) {
            send(c, guarded(c.name, [&] { return spec->invoke(host, c); }));
        });
        return true;
    }
    if (auto body = find_test_command(call.name)) {
        run_async(call, [&host, body = std::move(*body)](Call& c) {
            send(c, guarded(c.name, [&] { return body(host, c); }));
        });
        return true;
    }
    return false;
}

std::optional<Answer> admit(Call const& call)
{
    permissions::Caller caller { call.origin, call.window_label, call.window_label, {} };
    if (call.name.starts_with("plugin:")) {
        if (!permissions::check_plugin_command(permissions::tables(), call.name, caller))
            return Answer::fail(permissions::not_allowed_text(call.name));
        return std::nullopt;
    }
    if (!permissions::may_call_program_command(caller))
        return Answer::fail(permissions::not_allowed_text(call.name));
    if (!find_command(call.name) && !find_test_command(call.name))
        return Answer::fail(not_found_text(call.name));
    return std::nullopt;
}

void handle_call(Host& host, Call call)
{
    make_reply_once(call);
    if (auto refused = admit(call)) {
        send(call, std::move(*refused));
        return;
    }
    if (call.problem) {
        send(call, Answer::fail(*call.problem));
        return;
    }

    if (call.name.starts_with("plugin:")) {
        permissions::Caller caller { call.origin, call.window_label, call.window_label, {} };
        auto grant = permissions::check_plugin_command(permissions::tables(), call.name, caller);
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
