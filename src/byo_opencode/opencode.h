#pragma once
// The OpenCode engine: the user's own `opencode` run once per turn
// ("opencode run") inside a private tree below the application data
// directory, confined to the service's MCP server.
//
// Every turn and every status probe first calls prepare(), which builds the
// tree (XDG directories, an empty global configuration, the gate plugin,
// the turn or status configuration) and links the user's login file in.
// base_command() gives the child's scrubbed environment. A turn forwards
// each output line as "opencode-event", watches the child's log output for
// provider errors (four errors, or one error and no progress for the
// watchdog's time, end the turn), asks "opencode export" for the session's
// usage after the child ends and sends the "velorin_turn" line and the
// final event; the tree's idle clean-up (stale holders of the CLI's
// database, temporary libraries) follows the final event.
//
// The turn itself (reservation, child, prompt, readers, end, stop) runs on
// the engine kit's turn runner; this engine adds its log reading, the
// watchdogs, the session it learns from the output and the export.
//
// Threads: opencode_send runs on the window's main thread and never blocks
// on a child (the prompt is written by the turn's stdin channel).
// opencode_stop, stop_all, opencode_status and prepare block: call them on
// the blocking pool (stop_all also at exit). Each turn has a stdout reader,
// a stderr reader, the stdin channel's writer and up to three watchdog
// threads; no child is waited on or written to under the turn table's lock.

#include "app_core/host.h"
#include "engine_kit/filters.h"
#include "engine_kit/login_shell.h"
#include "proc/command.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace byo_opencode {

namespace fs = std::filesystem;

// ---- the private tree --------------------------------------------------------

// D/opencode, or the data directory's error text.
util::Result<fs::path> root_dir(app::Host& host);

struct Layout {
    static fs::path config_dir(fs::path const& root); // root/xdg/config/opencode
    static fs::path xdg(fs::path const& root, std::string_view name); // root/xdg/<name>
    static fs::path data(fs::path const& root); // root/xdg/data/opencode
};

inline constexpr std::string_view turn_config_name = "velorin-opencode.json";
inline constexpr std::string_view status_config_name = "velorin-opencode-status.json";

// The public address of OpenCode's configuration schema, written as "$schema".
inline constexpr std::string_view config_schema_url = "https://opencode.ai/config.json";

// What a turn writes into its configuration.
struct TurnConfig {
    std::string mcp_url;
    std::string system_prompt;
};

// Builds the tree and writes its files; without `turn` the status variant.
// Answers the root, or the failing step's system error text.
util::Result<fs::path> prepare(app::Host& host, std::optional<TurnConfig> const& turn);

// The generated configuration (keys in their fixed order).
nlohmann::ordered_json opencode_config(std::string const& mcp_url, std::string const& prompt);

// The gate plugin's source.
std::string gate_plugin();

// Leaves `path` alone when it already holds exactly `text`; otherwise
// replaces it through a private temporary renamed over it (0600), so a
// child starting meanwhile never reads a half-written configuration. The
// write is walked from the data directory `data` without following a link
// below it.
util::Result<void> write_private_if_changed(fs::path const& data, fs::path const& path, std::string_view text);

// Keeps <private_data>/auth.json a link to the user's own OpenCode login
// file; removes it when the user has none.
util::Result<void> link_auth(fs::path const& private_data);

// The user's OpenCode login file: $XDG_DATA_HOME/opencode/auth.json when
// that variable is set and not empty, else $HOME/.local/share/opencode/auth.json.
fs::path user_auth_file();

// The executable with the scrubbed environment of a child in `root`;
// `turn` chooses the turn configuration over the status one. May wait for
// the login shell's PATH (Wait::No: the inherited PATH until it is known).
enum class ConfigKind { Turn, Status };
proc::Command base_command(std::string const& executable, fs::path const& root, ConfigKind kind,
    engine_kit::Wait wait = engine_kit::Wait::Yes);

// ---- turns -------------------------------------------------------------------

util::Result<void> opencode_send(app::Host& host, std::string const& conv, std::optional<std::string> const& session_id,
    std::optional<std::string> const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text);

// Ends the conversation's turn without an export, a usage line or a final
// event. Never fails.
void opencode_stop(app::Host& host, std::string const& conv);

// Ends every turn (exit, wipe): no usage line, no final event, no export.
// Blocks for up to the shared 1.5 s grace.
void stop_all();

// Removes the tree's stale temporary libraries when no turn runs and, with
// `kill_holders`, kills orphaned OpenCode processes holding its database.
// A send starting its child waits for the removal (not for the search for
// holders, which spares the application's own children).
void cleanup_if_idle(fs::path const& root, bool kill_holders);

// True while any turn is reserved or running (tests, diagnostics).
bool any_turn();

// The "velorin_turn" line made of an export's standard output for the
// session, or nothing when it holds no usable record.
std::optional<std::string> usage_line(std::string_view export_output, std::string const& session_id);

// The text of a JSON "message" member found in a log line, or nothing.
std::optional<std::string> log_error_message(std::string_view line);

// Terminal escapes dropped (ESC "[" ... letter, or a lone ESC).
std::string strip_ansi(std::string_view text);

// The model filter is the kit's: white space and control characters
// dropped, at most `limit` characters kept.
using engine_kit::clean_model;

// Classifies the child's log output line by line and keeps the lines worth
// showing: lines of OpenCode's provider service by their message, plain
// lines (not log records or their continuations) without escapes. Both
// record forms OpenCode prints are read: the classic one ("ERROR ...
// service=llm ...") and the logfmt one ("timestamp=... level=ERROR ...
// providerID=... error.error=\"...\"").
class LogFilter {
public:
    struct Seen {
        std::optional<std::string> keep;  // what goes to the tail
        bool progress = false;            // a streaming record
        bool provider_error = false;      // "ERROR " with service=llm
    };
    Seen feed(std::string_view line);

private:
    bool m_in_record = false;
};

// ---- status ------------------------------------------------------------------

struct Provider {
    std::string name, kind;
};
struct Model {
    std::string id, name, provider;
};
struct OpencodeStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    std::vector<Provider> providers;
    std::vector<Model> models;
    std::optional<std::string> error;
};
nlohmann::ordered_json to_json(OpencodeStatus const& s);

OpencodeStatus opencode_status(app::Host& host);
std::vector<Provider> parse_providers(std::string_view text);
std::vector<Model> parse_models(std::string_view text);
std::optional<std::string> cached_version(std::string const& executable, fs::path const& root);
void forget_cached_version();

// What a time-boxed run printed; output is kept after a time-out too.
struct Captured {
    std::string stdout_text, stderr_text;
    bool success = false;
};
// Nothing when the child could not be started.
std::optional<Captured> run_with_timeout(proc::Command command, std::chrono::milliseconds limit);

// Opens the user's own `opencode auth login` in a terminal.
util::Result<void> open_login();

// ---- timers ------------------------------------------------------------------

struct Timers {
    std::chrono::milliseconds provider_watchdog { 30000 };
    std::chrono::milliseconds export_limit { 30000 };
    std::chrono::milliseconds version_limit { 15000 };
    std::chrono::milliseconds providers_limit { 25000 };
    std::chrono::milliseconds models_limit { 40000 };
    std::chrono::milliseconds stop_grace { 2000 };
    std::chrono::milliseconds stop_all_grace { 1500 };
};
// The product uses the defaults; tests shorten them.
void set_timers(Timers timers);
Timers timers();

} // namespace byo_opencode
