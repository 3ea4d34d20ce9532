#pragma once
// The Cursor engine: the user's own `cursor-agent` run once per turn in a
// private home (D/cursor/home) that confines it to the service's MCP server
// and routes every tool use, shell command, MCP call and file read through
// this executable's gate.
//
// A turn: cursor_send prepares the home, writes the system prompt to
// work/AGENTS.md, starts the child and hands it the message on standard
// input; every output line reaches the page unchanged as "cursor-event"
// {conv, line, exited: false, code: null, stderr: null}, and a child that
// ends by itself sends one final event {conv, line: null, exited: true,
// code, stderr}. A stopped turn sends no final event. When no turn is left,
// the agent's leftover worker processes are ended.
//
// Threads: cursor_send, open_login and tool_output run on the window's main
// thread and never wait for a child (the prompt is written by the kit's
// stdin channel). cursor_stop, stop_all, cursor_status and
// kill_workers_if_idle block: run them on the blocking pool or at exit.
// Per turn, a stdout and a stderr reader thread; no child is waited on or
// written to under the turn table's lock.

#include "app_core/host.h"
#include "engine_kit/login_shell.h"
#include "proc/command.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_cursor {

// ---- the private home and the child's command -------------------------------

// HOME, or empty when it is unset or not valid text.
std::string real_home();

// Creates or repairs the home (0700 folders, the keychain link) and
// rewrites its three configuration files for `mcp_url`, each as a private
// temporary renamed over the old one: a child starting meanwhile reads the
// old file or the new one, never an empty one. Answers the home's path.
util::Result<std::filesystem::path> prepare_home(app::Host& host, std::string const& mcp_url);

// The child command for `executable` in `home`: the host's environment
// without the agents' own variables and tokens, HOME, TMPDIR, NO_COLOR and
// NO_OPEN_BROWSER set, the login-shell PATH when known (asked with `wait`),
// working directory home/work. Arguments are the caller's.
proc::Command base_command(std::string const& executable, std::filesystem::path const& home,
    engine_kit::Wait wait = engine_kit::Wait::Yes);

// The located `cursor-agent`.
std::optional<std::string> locate_cursor_agent(engine_kit::Wait wait = engine_kit::Wait::Yes);

// ---- turns ----------------------------------------------------------------

// Starts one turn; answers once the child runs.
util::Result<void> cursor_send(app::Host& host, std::string const& conv, std::optional<std::string> const& chat_id,
    std::optional<std::string> const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text);

// Ends the conversation's turn (2 s grace), if any. Never fails.
void cursor_stop(app::Host& host, std::string const& conv);

// Ends every turn (one shared 1.5 s grace) and then the idle workers. The
// form without a host uses the data folder of the last host seen.
void stop_all(app::Host& host);
void stop_all();

// When no turn runs: ends the orphaned processes that still hold a
// project's worker.log under home/.cursor/projects.
void kill_workers_if_idle(std::filesystem::path const& home);

// True while any turn (or a send that reserved one) is in the table.
bool any_turn();

// ---- status, login, tool output ---------------------------------------------

struct CursorModel {
    std::string id;
    std::string name;
    bool current = false;
    bool is_default = false;
};

struct CursorStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    std::optional<std::string> email, plan;
    std::vector<CursorModel> models;
    std::optional<std::string> error;
};

nlohmann::ordered_json to_json(CursorStatus const& s);
nlohmann::ordered_json to_json(CursorModel const& m);

CursorStatus cursor_status(app::Host& host);

// One line of the agent's "models" listing: "id - Name (current, default)".
std::optional<CursorModel> parse_model_line(std::string_view line);

// Opens `cursor-agent login` in a terminal for the user.
util::Result<void> open_login();

// A tool output the agent spilled to home/.cursor/projects/<p>/agent-tools/
// during a turn, as text; none for anything else, for a file over 8 MiB,
// or for text that is not valid UTF-8.
std::optional<std::string> tool_output(app::Host& host, std::string const& path);

// ---- test settings ------------------------------------------------------------

struct Settings {
    // The executable the hooks run as the gate; none: this process's own.
    std::optional<std::string> gate_executable;
};
void configure(Settings settings);

} // namespace byo_cursor
