#pragma once
// The only door from the page into the host.
//
// handle_call() applies the shell's rule first (a remote page, or any window
// but "main", may call nothing; "plugin:" names go to the plugins and their
// permission table), then the name check, then answers a body the wire could
// not read, then hands program commands to dispatch(). Every call
// gets exactly one reply. Called on the main thread; sync commands run
// there, async ones on the runtime's pool (app/runtime.h), so `host` must
// outlive every call it was handed (the application's host lives for the
// process). The table itself is in commands.cpp (see command.h).

#include "app/scope.h"
#include "app_core/call.h"
#include "app_core/command.h"
#include "app_core/host.h"

#include <functional>
#include <optional>
#include <string>

namespace app {

void handle_call(Host& host, Call call);

// Test executables only: an extra command consulted after the table. The
// product never registers one. `body` returns the answer; it runs on the
// pool unless registered Sync (then on the calling thread, like a sync
// program command).
using TestCommand = std::function<Answer(Host&, Call const&)>;
void add_test_command(std::string name, TestCommand body, Mode mode = Mode::Async);

// Where an admitted call goes, found once: a plugin with the scopes it was
// granted, a program command of the table, or a test command.
struct Route {
    std::optional<Grant> grant;       // a plugin call
    CommandSpec const* spec = nullptr; // a program command
    TestCommand test;                 // a test command
    Mode test_mode = Mode::Async;
};

// The checks made before a call's body is read, in this order: the caller
// rule ("Command {} not allowed by ACL"), then the name ("Command {} not
// found"; an unknown plugin name is left to the plugins). Either the answer
// that ends the call, or its route. Only the name, origin and window label
// of `call` are read, so transports run it before reading the body.
struct Admission {
    std::optional<Answer> refused;
    Route route;
};
Admission admit(Call const& call);

// Runs a call admitted by admit(), with the route it returned: answers a
// body the wire could not read, else runs the command. Every call gets
// exactly one reply.
void run_admitted(Host& host, Call call, Route const& route);

// The command table: true when `call.name` is one of the 51 program commands
// or a test command (the call has then been or will be replied to, and has
// been moved from when async); false leaves the call untouched and the reply
// to the caller ("Command {} not found"). Applies no caller rule.
bool dispatch(Host& host, Call& call);

} // namespace app
