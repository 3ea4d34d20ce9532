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
struct TestEntry {
    TestCommand body;
    Mode mode = Mode::Async;
};
struct TestCommands {
    std::mutex m;
    std::map<std::string, TestEntry, std::less<>> bodies;
};

TestCommands& test_commands()
{
    static TestCommands* t = new TestCommands; // workers may outlive statics
    return *t;
}

std::optional<TestEntry> find_test_command(std::string_view name)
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

// Runs a program or test command on its route: sync ones here, async ones
// on the pool.
void run_command(Host& host, Call& call, Route const& route)
{
    if (route.spec && route.spec->mode == Mode::Sync) {
        send(call, guarded(call.name, [&] { return route.spec->invoke(host, call); }));
    } else if (route.spec) {
        run_async(call, [&host, spec = route.spec](Call& c) {
            send(c, guarded(c.name, [&] { return spec->invoke(host, c); }));
        });
    } else if (route.test_mode == Mode::Sync) {
        send(call, guarded(call.name, [&] { return route.test(host, call); }));
    } else {
        run_async(call, [&host, body = route.test](Call& c) {
            send(c, guarded(c.name, [&] { return body(host, c); }));
        });
    }
}

} // namespace

bool dispatch(Host& host, Call& call)
{
    Route route;
    if (!(route.spec = find_command(call.name))) {
        auto test = find_test_command(call.name);
        if (!test)
            return false;
        route.test = std::move(test->body);
        route.test_mode = test->mode;
    }
    run_command(host, call, route);
    return true;
}

Admission admit(Call const& call)
{
    permissions::Caller caller { call.origin, call.window_label, call.window_label, {} };
    Admission out;
    if (call.name.starts_with("plugin:")) {
        out.route.grant = permissions::check_plugin_command(permissions::tables(), call.name, caller);
        if (!out.route.grant)
            out.refused = Answer::fail(permissions::not_allowed_text(call.name));
        return out;
    }
    if (!permissions::may_call_program_command(caller)) {
        out.refused = Answer::fail(permissions::not_allowed_text(call.name));
    } else if (!(out.route.spec = find_command(call.name))) {
        if (auto test = find_test_command(call.name)) {
            out.route.test = std::move(test->body);
            out.route.test_mode = test->mode;
        } else {
            out.refused = Answer::fail(not_found_text(call.name));
        }
    }
    return out;
}

void run_admitted(Host& host, Call call, Route const& route)
{
    make_reply_once(call);
    if (call.problem) {
        send(call, Answer::fail(*call.problem));
        return;
    }
    if (route.grant) {
        std::string name = call.name; // the handler may move the call away
        bool handled = false;
        Answer failure = guarded(name, [&] {
            handled = plugins::handle(host, call, *route.grant);
            return Answer::value(nullptr);
        });
        if (failure.kind == Answer::Kind::Error)
            send(call, std::move(failure));
        else if (!handled)
            send(call, Answer::fail(not_found_text(name)));
        return;
    }
    run_command(host, call, route);
}

void handle_call(Host& host, Call call)
{
    auto admission = admit(call);
    if (admission.refused) {
        make_reply_once(call);
        send(call, std::move(*admission.refused));
        return;
    }
    run_admitted(host, std::move(call), admission.route);
}

void add_test_command(std::string name, TestCommand body, Mode mode)
{
    auto& t = test_commands();
    std::lock_guard lock(t.m);
    t.bodies[std::move(name)] = TestEntry { std::move(body), mode };
}

} // namespace app
