#pragma once
// The Antigravity engine: the user's own `agy` run once per turn in a
// private home shared by all conversations, confined to the service's MCP
// server by generated hook and settings files (see home_files.h) and the
// "--agy-gate" hook (gate.h).
//
// A send writes the MCP configuration, which carries the user's token, and
// the system prompt into the home, starts the child, hands it one
// stream-json user line and forwards every output line as "agy-event"
// {conv, line, exited: false, code: null, stderr: null}; when the child ends
// by itself a final {conv, line: null, exited: true, code, stderr} follows.
// The token file lives only while some turn runs (or is being started): the
// last turn to end, a stop, a failed start and stop_all remove it.
//
// Threads: agy_send, agy_open_login and agy_step_output run on the window's
// main thread and never wait for a child or the login shell. agy_stop,
// stop_all, agy_status and agy_usage block (blocking pool, or exit for
// stop_all). Each turn has two reader threads. The turn table's lock is
// held only for table operations. The token file is written and removed
// under the engine's configuration lock (taken before the table's when both
// are held), so a turn that ends can never remove the file a send has just
// written for its own child.

#include "app_core/host.h"
#include "proc/command.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_agy {

// ---- the private home and the child's command ------------------------------

// Creates the home below the application data directory (D/agy/home) with
// its private folders, the keychain link and the hook and settings files;
// answers the home's path or the first error's text.
util::Result<std::filesystem::path> prepare_home(app::Host& host);

// The executable whose "--agy-gate" the hooks run: the running one unless
// a test has named another (empty restores the default).
void set_gate_program(std::string path);

// `executable` with the host's environment less the agent's own and other
// engines' variables and the MCP token, HOME set to `home`, PATH to the
// login shell's when it is known (asked without waiting when `wait` is
// No), and home/work as its working directory. Arguments are the caller's.
proc::Command base_command(std::string const& executable, std::filesystem::path const& home, bool wait_for_path);

// The MCP configuration naming only the "velorin" server; the bearer header
// only for a non-empty token.
std::string mcp_config(std::string_view url, std::optional<std::string> const& token);

// The one stream-json line (with its newline) that carries the user's text.
std::string user_message_line(std::string_view text);

// The model as handed to the agent: control characters (U+0000-U+001F,
// U+007F-U+009F) dropped, blanks kept, at most 80 characters. None when
// nothing is left or it begins with '-'.
std::optional<std::string> clean_model(std::string_view model);

// ---- turns -----------------------------------------------------------------

util::Result<void> agy_send(app::Host& host, std::string const& conv, std::optional<std::string> const& conversation_id,
    std::string const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text);

// Ends the conversation's turn, if any (2 s grace); it sends no final event.
void agy_stop(app::Host& host, std::string const& conv);

// Ends every turn with one shared 1.5 s grace and removes the token file.
void stop_all();

// Removes the token file left in `home` when no turn runs or is being
// started (one left by an earlier run of the application, say).
void drop_mcp_config_if_idle(std::filesystem::path const& home);

// True when no turn runs or is being started (tests and diagnostics).
bool idle();

// ---- status, usage, login and step output ----------------------------------

struct AgyStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    std::optional<std::string> email;
    std::vector<std::string> models;
    std::optional<std::string> error;
};
nlohmann::ordered_json to_json(AgyStatus const& s);

AgyStatus agy_status(app::Host& host);
nlohmann::json agy_usage(app::Host& host);
util::Result<void> agy_open_login();

// The output of tool step `step` of the agent's conversation, or null when
// it is missing, larger than 8 MiB, not UTF-8, or reached through a link.
nlohmann::json agy_step_output(app::Host& host, std::string const& conversation_id, std::uint32_t step);

// What the "models" probe printed, read into the status (models,
// logged_in, error); `ok` is a normal exit with code 0.
void read_models(AgyStatus& status, std::string_view text, bool ok);

// The signed-in account from the agent's log: the last line that names one.
std::optional<std::string> email_from_log(std::string_view log);

// The "/command/data" object of the first JSON line of a usage report.
nlohmann::json usage_from_report(std::string_view text);

} // namespace byo_agy
