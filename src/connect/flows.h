#pragma once
// The connect flows the dialog starts for command-line clients: install
// the tool when it is missing, remove broken entries of ours (repair), add
// the service's entry through the tool itself (OpenCode's file is edited
// here), and sign in. Progress goes to the page as "connect-step" events
// {client, step} with step "installing", "adding" or "login".
//
// Install scripts are downloaded to a private file first and run only
// when the download completed with a success status, as an argument to
// the shell (never piped: a cut download would run half a script).
//
// Threads: any thread (the commands run on the blocking pool); a flow
// blocks for up to 300 s per tool it runs.

#include "app_core/host.h"
#include "connect/scan.h"
#include "connect/tools.h"
#include "util/result.h"

#include <functional>
#include <optional>
#include <string>

namespace connector {

using StepSink = std::function<void(std::string const& step)>;

// Downloads `url` and runs it with `shell` ("/bin/bash" or "/bin/sh").
util::Result<void> install_script(Toolbox const& tools, std::string const& url, std::string const& shell);

// Removes every broken entry of ours with the client's tool; answers the
// client's entries afterwards.
Found remove_broken(Toolbox const& tools, std::string const& client, std::string const& exe, Found const& found);

// The flow; answers the note to show (OpenCode's repair), or nothing.
util::Result<std::optional<std::string>> cli_flow(std::string const& client, bool repair, StepSink const& step,
    Toolbox const& tools = system_toolbox());

util::Result<void> login_flow(std::string const& client, Toolbox const& tools = system_toolbox());

// The commands.
util::Result<std::optional<std::string>> connect_cli(app::Host& host, std::string client, std::optional<bool> repair);
util::Result<void> connect_login(std::string client);

} // namespace connector
