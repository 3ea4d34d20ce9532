#pragma once
// The Grok engine: the user's own `grok` run as one Agent Client Protocol
// child per turn, in a shared private home confined to the service's MCP
// server, with its gate as the pre-tool hook.
//
// grok_send checks its arguments, starts the child and a worker thread and
// answers at once; the worker initialises the agent, loads or creates the
// session, switches the model when asked, sends the prompt and emits every
// line as "grok-event" {conv, line, exited, code, stderr}; only the worker
// that still owns its turn sends the final event. grok_stop asks the agent
// to cancel, gives it 2 s, then kills the group; stop_all kills every turn
// at once. grok_status probes a short-lived child; grok_update runs Grok's
// own updater; open_login opens the user's own Grok login in a terminal.
//
// The turn (reservation, child, the worker's thread, its end, the stops)
// runs on the engine kit's turn runner, as a conversing turn.
//
// Threads: grok_send and open_login run on the window's main thread and
// never wait for a child. grok_stop, stop_all, grok_status and grok_update
// block (blocking pool, or exit for stop_all). No child is signalled,
// waited on or written to under the turn table's lock.

#include "app_core/host.h"
#include "engine_kit/login_shell.h"
#include "proc/command.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo_grok {

// ---- the private home and the child ---------------------------------------------

// The domain that names Grok's vendor-specific protocol methods
// ("_" + domain + path).
inline constexpr std::string_view vendor_domain = "x.ai";
std::string vendor_method(std::string_view path);

// Creates the home (0700 folders), rewrites .grok/config.toml, links the
// user's login and writes the profile: `prompt` when given, else the
// default prompt only when no profile exists yet. Answers the home.
util::Result<std::filesystem::path> prepare_home(app::Host& host, std::string const& mcp_url,
    std::optional<std::string> const& prompt);

// The home the last successful prepare_home answered (the exit hook has no
// application handle to resolve it from).
std::optional<std::filesystem::path> last_prepared_home();

// The grok executable with the home's environment (the user's agent
// variables and tokens scrubbed), working directory home/work. `wait`
// says whether the login shell's PATH may be waited for.
proc::Command base_command(std::string const& grok, std::filesystem::path const& home, engine_kit::Wait wait);

// Keeps, in order, ASCII letters, digits and "-./:_" up to `limit`; none
// when the result is empty or begins with '-'.
std::optional<std::string> clean_id(std::optional<std::string> const& text, std::size_t limit);

// Test runs: the executable the hook runs instead of this one.
void set_gate_executable(std::optional<std::string> path);

// Ends Grok's background processes that hold home/.grok/leader.sock (and
// left their agent behind), only while no turn runs.
void kill_helpers(std::filesystem::path const& home);

// ---- turns ----------------------------------------------------------------------

util::Result<void> grok_send(app::Host& host, std::string const& conv, std::optional<std::string> const& session_id,
    std::optional<std::string> const& model, std::optional<std::string> const& effort, std::string const& system_prompt,
    std::string const& mcp_url, std::optional<std::string> const& mcp_token, std::string const& text);

// True when the key's running turn is the child `pid`.
bool owns_turn(std::string const& key, long pid);

// True while any turn is reserved or running (tests, diagnostics).
bool any_turn();

// Stops one conversation's turn: cancel, up to 2 s, kill. Never fails.
void grok_stop(app::Host& host, std::string const& conv);

// Kills every turn at once (exit, wipe), then the background processes.
void stop_all();

// Notifications forwarded to the page: session updates that are not
// replays of the history.
bool forwardable(nlohmann::ordered_json const& notification);

// Test hooks: the grace of a stop and the wait for an agent's own exit
// (2 s and 3 s in the product), and the initial and protocol limits.
struct Timings {
    std::chrono::milliseconds stop_grace { 2000 };
    std::chrono::milliseconds exit_wait { 3000 };
    std::chrono::milliseconds request_limit { 60000 };
    std::chrono::milliseconds status_limit { 20000 };
    std::chrono::milliseconds version_limit { 10000 };
    std::chrono::milliseconds update_limit { 600000 };
};
void set_timings(Timings t);
Timings timings();

// ---- status, update, login ------------------------------------------------------

struct GrokEffort {
    std::string id, label;
    bool is_default = false;
};

struct GrokModel {
    std::string id, name;
    std::vector<GrokEffort> efforts;
};

struct GrokStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    nlohmann::ordered_json subscription, billing; // null when none
    std::vector<GrokModel> models;
    std::optional<std::string> default_model, error;
};
nlohmann::ordered_json to_json(GrokStatus const& s);

// Models and the current model from an "initialize" answer.
void parse_models(nlohmann::ordered_json const& initialize_answer, GrokStatus& into);

// The second word of a "--version" output, when there is one.
std::optional<std::string> version_word(std::string_view output);

GrokStatus grok_status(app::Host& host);
util::Result<std::string> grok_update();
util::Result<void> open_login(app::Host& host);

} // namespace byo_grok
