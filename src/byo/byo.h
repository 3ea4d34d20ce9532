#pragma once
// The Claude Code engine: the user's own `claude` run as one long-lived
// stream-json child per conversation, confined to the service's MCP server.
//
// byo_start starts (or reuses) a conversation's session; every output line
// reaches the page as "byo-event" {conv, line, exited}; byo_send and
// byo_interrupt write one input line; byo_stop and stop_all close sessions;
// an idle reaper closes sessions idle for 900 s. Status, models, upload and
// login stand beside them.
//
// Threads: byo_start, byo_stop, stop_all, wait_starts, byo_status and
// claude_models block (run them on the blocking pool or, for stop_all, at
// exit). byo_send, byo_interrupt, put_file and open_login never block on a
// child: they run on the window's main thread. Lock order: the start lock,
// then the session table, then its closing set; no child is signalled,
// waited on or written to under a table lock.

#include "app_core/host.h"
#include "engine_kit/idle_reaper.h"
#include "proc/command.h"
#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace byo {

// ---- sessions -------------------------------------------------------------

util::Result<void> byo_start(app::Host& host, std::string const& conv, std::string const& session_id, bool resume,
    std::string const& model, std::optional<std::string> const& effort, std::string const& system_prompt,
    std::string const& mcp_url, std::optional<std::string> const& mcp_token, bool web_search);

util::Result<void> byo_send(std::string const& conv, std::string const& text);
util::Result<void> byo_interrupt(std::string const& conv);

// Closes the conversation's session, if any (files deleted, child ended
// with a 1.5 s grace). Never fails.
void byo_stop(std::string const& conv);

// Removes the per-start files that earlier runs of the application left in
// the conversations' folders under <data>/byo (a crash leaves them, and the
// MCP configuration holds the user's token). Run once at start-up; the
// files of live sessions stay.
void sweep_stale_files(std::filesystem::path const& data_dir);

// Closes every session with one shared 1.5 s grace.
void stop_all();

// Returns once no start that began before it is still running.
void wait_starts();

// The idle limit and the reaper's tick (900 s and 60 s in the product).
void set_reaper_timers(engine_kit::ReaperTimers timers);

// Number of live sessions (tests and diagnostics).
std::size_t session_count();

// ---- the child's command line ----------------------------------------------

// The located executable with the application's environment less Claude
// Code's own variables, the login-shell PATH and built-in agents off.
proc::Command base_command(std::string const& claude_path);

// CLAUDE_CONFIG_DIR when set and not blank, else $HOME/.claude.
std::filesystem::path claude_config_dir();

// Every ASCII letter and digit kept, every other character one '-'.
std::string claude_project_chars(std::string_view text);

// The compact MCP configuration naming only the "velorin" server.
std::string mcp_config_json(std::string const& url, std::optional<std::string> const& token);

struct StartArgs {
    std::string project_dir, mcp_path, settings_path, prompt_path, model, session_id;
    std::optional<std::string> effort;
    bool resume = false;
    bool web_search = false;
};
std::vector<std::string> start_arguments(StartArgs const& a);

// ---- status and models -----------------------------------------------------

struct ByoStatus {
    bool found = false;
    std::optional<std::string> path, version;
    bool logged_in = false;
    std::optional<std::string> auth_method, email, subscription, error;
};
nlohmann::ordered_json to_json(ByoStatus const& s);

struct ClaudeModel {
    std::string id;
    std::string label;
    std::optional<std::string> description;
    std::vector<std::string> efforts;
};
nlohmann::ordered_json to_json(ClaudeModel const& m);

ByoStatus byo_status();
std::vector<ClaudeModel> claude_models();
std::vector<ClaudeModel> parse_claude_models(std::string_view text);

// ---- upload and login ------------------------------------------------------

inline constexpr std::size_t max_upload = 26'214'400;

// Stores `body` as <data>/byo/<key>/work/<name>; answers its canonical path.
// `body` is null when the page sent JSON instead of bytes.
util::Result<std::string> put_file(app::Host& host, std::optional<std::string> const& conv_header,
    std::optional<std::string> const& name_header, std::vector<std::uint8_t> const* body);

// The cleaned upload name: at most 80 characters, each outside ASCII
// letters, digits, '-' and '.' replaced by '_'.
std::string clean_upload_name(std::string_view name);

// Opens `claude` in a terminal for an interactive login.
util::Result<void> open_login();

} // namespace byo
