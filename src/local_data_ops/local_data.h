#pragma once
// Local engine data: deleting one local conversation's traces in every
// engine's store, wiping all local engine data, and telling the account
// menu whether there is anything to wipe.
//
// D is the application data directory, C the user's Claude configuration
// directory (may be absent). Every removal goes through remove_under, which
// walks from its base without following a link: a link is removed as a
// link, and nothing outside D or C/projects is ever touched through one.
//
// Threads: every function here blocks on the file system or on the
// engines' stops; the commands run on the runtime's pool.

#include "app_core/host.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace local_data {

namespace fs = std::filesystem;

// What a delete or a wipe did: each removed path relative to the base it
// was removed under, and each thing not removed with its reason. Both keep
// insertion order.
struct Report {
    std::vector<std::string> removed;
    std::vector<std::string> skipped;
};
nlohmann::ordered_json to_json(Report const& r);

inline constexpr std::string_view invalid_id_text = "geçersiz sohbet kimliği";

// 7 to 80 bytes: "local-" followed only by ASCII letters, digits and '-'.
bool valid_conv_id(std::string_view id);
// At most 128 bytes of ASCII letters, digits, '-' and '_' (empty: none).
bool valid_session_id(std::string_view id);

enum class Engine { Claude, Codex, Agy, Cursor, Grok, Opencode };
// "codex", "agy", "cursor", "grok", "opencode"; anything else is Claude.
Engine engine_of(std::string_view model);

// ---- removal ----------------------------------------------------------------

// Removes `path` (a directory recursively) when it lies below `base`,
// recording the outcome in `report`. A missing path records nothing.
void remove_under(fs::path const& base, fs::path const& path, Report& report);

// The entries of `dir` when it is a real directory (not a link), else none.
std::vector<fs::path> entries(fs::path const& dir);
// Those entries that are real directories.
std::vector<fs::path> subdirs(fs::path const& dir);

// ---- what belongs to whom ------------------------------------------------------

// Every path a wipe removes under D, in order.
std::vector<fs::path> wipe_targets(fs::path const& data);
// True when any wipe target exists (a link counts).
bool has_wipeable(fs::path const& data);
// Codex session logs "rollout-...-{sid}.jsonl" at most `depth` levels down.
void find_rollouts(fs::path const& dir, std::string_view sid, int depth, std::vector<fs::path>& out);
// The Claude project folder names of D/byo/{conv}/work.
std::string claude_project_name(fs::path const& path);
std::vector<std::string> claude_project_names(fs::path const& data, std::string_view conv);
std::vector<fs::path> claude_user_targets(fs::path const& data, std::string_view conv,
    std::optional<fs::path> const& claude_dir);

// The file part of a delete and of a wipe (engines already stopped).
util::Result<Report> delete_conversation(fs::path const& data, std::string_view conv, Engine engine,
    std::string_view session_id, std::optional<fs::path> const& claude_dir);
Report wipe(fs::path const& data, std::vector<std::string> const& convs, std::optional<fs::path> const& claude_dir);

// ---- the commands ------------------------------------------------------------

// "local_conv_delete": marks the conversation, stops it in every engine,
// then removes its traces.
util::Result<nlohmann::json> local_conv_delete(app::Host& host, std::string const& conv, std::string const& model,
    std::string const& session_id);
// "local_data_wipe": stops every engine, then removes all local engine data.
util::Result<nlohmann::json> local_data_wipe(app::Host& host, std::vector<std::string> const& convs);
// "local_data_present": never fails (false on any failure).
bool local_data_present(app::Host& host);

// Every engine's stop-all in the exit order: Claude, Codex (app-server
// sessions, then exec turns), Antigravity, Cursor, Grok, OpenCode. The exit
// hook and the wipe call it.
void stop_all_engines();

// The steps of a delete and of a wipe, in order, each named ("mark",
// "wait-starts", "claude", "codex", "codex-app", "agy", "cursor", "grok",
// "opencode", "wait-sends", "remove"); tests watch them. Not for the
// product: set it before and clear it after.
void set_step_observer(std::function<void(std::string_view)> observer);

} // namespace local_data
