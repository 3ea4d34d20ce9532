#pragma once
// The Codex engine: the user's own `codex` run against a private home the
// host owns, confined to the service's MCP server.
//
// A send first tries app-server mode: one long-lived `codex app-server` per
// conversation, driven over JSON-RPC lines, whose notifications are
// rewritten into the lines `codex exec --json` prints. Only when that
// server cannot be started or does not finish its handshake does the send
// fall back to one `codex exec --json ... -` child per turn. Both paths
// emit "codex-event" {conv, line, exited, code, stderr} in the same form;
// rate-limit pushes go out as "codex-rate-limits".
//
// Threads: everything here that starts or waits for a child blocks and
// runs on the blocking pool (send, stop, status, models, rate limits,
// stop_all at exit). Lock order in app-server mode: the start lock, then
// the session table, then a session's turn state; the sink that emits
// events is never called with one of them held, and no child is written
// to, signalled or waited on under a table lock.

#include "app_core/host.h"
#include "engine_kit/idle_reaper.h"
#include "engine_kit/turn_table.h"
#include "proc/command.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_codex {

using Json = nlohmann::ordered_json;

// ---- private home and child command ----------------------------------------

inline constexpr std::string_view not_found_text = "codex bulunamadı";
inline constexpr std::string_view busy_text = engine_kit::busy_text;

// The lines of config.toml, restated as -c / --disable arguments.
std::string config_toml();

// D/codex-home, mode 0700, with config.toml rewritten and auth.json linked
// to the user's own login file when there is a user Codex home.
util::Result<std::filesystem::path> engine_home(app::Host& host);
// CODEX_HOME when set and not empty, else $HOME/.codex, else none.
std::optional<std::filesystem::path> user_codex_home();
// D/codex/<key>; creates nothing. An empty key is refused: the directory
// would be the engine's own folder.
util::Result<std::filesystem::path> conv_dir(app::Host& host, std::string const& key);

// A TOML basic string (JSON escapes, lower-case hex for \u).
std::string toml_str(std::string_view text);
// "low", "medium", "high", "xhigh", "minimal", "max", "ultra".
bool valid_effort(std::string_view effort);
// 1 to 64 bytes, not beginning with '-', only a-z, 0-9, '-' and '.'.
bool valid_model(std::string_view model);
// The thread id as used: filtered to a key, none when empty or option-like.
std::optional<std::string> clean_thread_id(std::optional<std::string> const& thread_id);

// `program` with the inherited environment less the user's Codex and
// OpenAI variables, CODEX_HOME set to `home` and the login-shell PATH.
proc::Command base_command(std::string const& program, std::filesystem::path const& home);

std::vector<std::string> restriction_args(); // 64 texts
std::vector<std::string> app_server_args();  // 66 texts
std::vector<std::string> mcp_args(std::string const& url, bool token); // 6 or 8 texts
std::vector<std::string> exec_args(std::optional<std::string> const& thread_id, std::filesystem::path const& instructions,
    std::string const& url, bool token, std::optional<std::string> const& model, std::optional<std::string> const& effort);

// The shell line of the interactive login, for a home and a codex path
// (each single-quoted) and whether the file credential store is forced.
std::string login_line(std::string const& home, std::string const& codex, bool file_store);
// Opens Codex's own login in a terminal: the user's home when `user` or
// when it already holds auth.json, else the private home.
util::Result<void> open_login(app::Host& host, std::optional<bool> user);

// ---- exec turns ----------------------------------------------------------------

// One exec-mode turn; answers once the child runs with its prompt written.
util::Result<void> exec_send(app::Host& host, std::string const& conv, std::optional<std::string> const& thread_id,
    std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token,
    std::string const& text, std::optional<std::string> const& model, std::optional<std::string> const& effort);
bool exec_busy(std::string const& key);
// True when no exec turn runs or is being started.
bool exec_idle();
void exec_stop(std::string const& key);
void exec_stop_all();

// The excerpt of a failed exec child's standard error (newest line
// beginning with "Error" or holding "ERROR", else the newest non-blank
// line; at most 600 characters).
std::optional<std::string> exec_excerpt(std::vector<std::string> const& lines);

// ---- app-server mode ------------------------------------------------------------

// One output item of a session: an exec-form line, a rate-limit update, or
// the end of a running turn's app-server.
struct Out {
    enum class Kind { Line, RateLimits, Exit };
    Kind kind = Kind::Line;
    std::string line;
    Json limits;
    std::optional<int> code;
    std::optional<std::string> stderr_text;
};
using Sink = std::function<void(Out const&)>;

// The per-turn state of a session, read and written under its lock.
struct TurnState {
    std::optional<std::string> thread_id;
    std::optional<std::string> turn_id;
    std::optional<Json> usage;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    bool active = false;
    bool starting = false;
    bool stop_before_start = false;
    bool interrupt_requested = false;
};

// A notification rewritten (none or one item).
std::vector<Out> on_notification(TurnState& ts, std::string const& method, Json const& params);
Json mcp_item(Json const& item);
// The reply to a server request: declined in its method's shape, -32601 else.
Json server_request_reply(Json const& id, std::string const& method);
// The line that explains an app-server's end (ANSI escapes removed).
std::optional<std::string> last_error_line(std::vector<std::string> const& lines);
// Emits "codex-event" and "codex-rate-limits" for one conversation.
Sink app_sink(app::Host& host, std::string const& key);

// The "codex_send" body: app-server first, exec mode as the fallback.
util::Result<void> codex_send(app::Host& host, std::string const& conv, std::optional<std::string> const& thread_id,
    std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token,
    std::string const& text, std::optional<std::string> const& model, std::optional<std::string> const& effort);
// The "codex_stop" body: interrupts within 5 s, then stops; exec turns too.
void codex_stop(std::string const& conv);
// Stops the key's active app-server turn; false without a session.
bool interrupt(std::string const& key);
// Closes the key's session whatever it does (the conversation delete).
void close_conv(std::string const& key);
// Closes every session, then every exec turn (exit, wipe).
void stop_all();

// Waits for replies: initialize, thread/start|resume, turn/start,
// turn/interrupt; then how long a claim waits for a stopped turn and how
// long a stop waits for its turn to end.
struct AppTimers {
    std::chrono::milliseconds initialize { 20'000 };
    std::chrono::milliseconds thread { 90'000 };
    std::chrono::milliseconds turn_start { 30'000 };
    std::chrono::milliseconds interrupt { 5'000 };
    std::chrono::milliseconds claim_wait { 5'000 };
    std::chrono::milliseconds stop_wait { 5'000 };
};
void set_app_timers(AppTimers timers);
AppTimers app_timers();
// 900 s idle, checked every 60 s in the product.
void set_reaper_timers(engine_kit::ReaperTimers timers);
std::size_t session_count();

// ---- status, models, rate limits -------------------------------------------------

struct CodexStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    std::optional<std::string> auth_method, error;
};
Json to_json(CodexStatus const& s);

struct CodexModel {
    std::string slug, name;
    std::optional<std::string> description, default_effort;
    std::vector<std::string> efforts;
};
Json to_json(CodexModel const& m);

CodexStatus codex_status(app::Host& host);
// The login line's reading of `login status` output: logged in, method.
std::pair<bool, std::optional<std::string>> parse_login(std::string const& text, bool success);
std::vector<CodexModel> codex_models(app::Host& host);
std::vector<CodexModel> convert_models(Json const& models);
// Forgets the cached model list (tests).
void reset_models_cache();
Json codex_rate_limits(app::Host& host);
std::optional<Json> parse_rpc_rate_limits(Json const& value);
util::Result<Json> rpc_rate_limits(std::string const& codex, std::filesystem::path const& home);
std::optional<Json> session_log_rate_limits(std::filesystem::path const& home);

} // namespace byo_codex
