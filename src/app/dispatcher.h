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

#include "app_core/call.h"
#include "app_core/host.h"

#include <functional>
#include <optional>
#include <string>

namespace app {

void handle_call(Host& host, Call call);

// The checks made before a call's body is read, in this order: the caller
// rule ("Command {} not allowed by ACL"), then the name ("Command {} not
// found"; plugin names are left to their plugin). An answer ends the call.
// Transports run it before reading a large body; handle_call runs it again.
std::optional<Answer> admit(Call const& call);

// The command table: true when `call.name` is one of the 51 program commands
// or a test command (the call has then been or will be replied to, and has
// been moved from when async); false leaves the call untouched and the reply
// to the caller ("Command {} not found"). Applies no caller rule.
bool dispatch(Host& host, Call& call);

// Test executables only: an extra command consulted after the table. The
// product never registers one. Runs on the pool; `body` returns the answer.
using TestCommand = std::function<Answer(Host&, Call const&)>;
void add_test_command(std::string name, TestCommand body);

} // namespace app
