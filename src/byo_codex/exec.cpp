// Exec-mode turns: one `codex exec --json ... -` child per turn, the
// fallback when the conversation's app-server is not available.
//
// The prompt goes in on standard input, the system prompt as a private
// instructions file that lives as long as the turn. Each output line
// reaches the page unchanged; the final event carries the exit code and,
// for a failure, one telling line of the child's error output.

#include "byo_codex/codex.h"

#include "engine_kit/discovery.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/turn_runner.h"
#include "engine_kit/filters.h"
#include "util/files.h"

#include <memory>
#include <mutex>

#include <unistd.h>

namespace byo_codex {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto stop_grace = 1500ms;
// A grandchild may keep the error pipe open after the child is gone: the
// final event waits this long for the error reader, not forever.
constexpr auto stderr_end_wait = 2000ms;
constexpr std::size_t ring_lines = 40;
constexpr std::size_t excerpt_chars = 600;

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnRunner& runner()
{
    static auto* r = new engine_kit::TurnRunner(engine_kit::TurnRecipe {
        .event = "codex-event",
        .log_name = "codex",
        .spawn_failed = "codex başlatılamadı: ",
        .tail_lines = ring_lines,
        .stderr_wait = stderr_end_wait,
        .when = engine_kit::StderrWait::BeforeTake,
        // The child has closed its output: it is waited for without a
        // limit, and nothing else of its group ends.
        .child_end = { .then = engine_kit::ChildEnd::Then::Wait },
        .excerpt =
            [](engine_kit::TurnStderr& err, std::optional<int> code) -> std::optional<std::string> {
                if (!code || *code == 0)
                    return std::nullopt;
                return exec_excerpt(err.tail().lines());
            },
        .stop_grace = stop_grace,
        .stop_all_grace = stop_grace,
    });
    return *r;
}

} // namespace

std::optional<std::string> exec_excerpt(std::vector<std::string> const& lines)
{
    engine_kit::StderrTail tail(lines.size() + 1);
    for (auto const& l : lines)
        tail.push(l);
    return tail.excerpt([](std::string_view l) { return l.starts_with("Error") || l.find("ERROR") != std::string_view::npos; },
        true, excerpt_chars);
}

bool exec_busy(std::string const& key) { return runner().busy(key); }

bool exec_idle() { return runner().empty(); }

util::Result<void> exec_send(app::Host& host, std::string const& conv, std::optional<std::string> const& thread_id,
    std::string const& system_prompt, std::string const& mcp_url, std::optional<std::string> const& mcp_token,
    std::string const& text, std::optional<std::string> const& model, std::optional<std::string> const& effort)
{
    auto key_r = engine_kit::checked_send_key(mcp_url, conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    std::optional<std::string> const kept_model = model && valid_model(*model) ? model : std::nullopt;
    std::optional<std::string> const kept_effort = effort && valid_effort(*effort) ? effort : std::nullopt;

    // The busy check and the deletion guard in one step with the key's
    // reservation: two sends cannot both start a child, and a delete that
    // began before it wins.
    engine_kit::TurnRunner::Reservation reservation;
    if (auto reserved = runner().reserve(key, reservation); !reserved)
        return reserved.error();
    std::optional<std::string> const thread = clean_thread_id(thread_id);

    auto codex = engine_kit::locate_codex();
    if (!codex)
        return util::Error { std::string(not_found_text) };
    auto home = engine_home(host);
    if (!home)
        return home.error();
    auto dir = conv_dir(host, key);
    if (!dir)
        return dir.error();
    // Walked from the data directory without following a link below it.
    if (auto made = util::files::make_private_dir(host.data_dir(), *dir / "work"); !made)
        return made.error();
    fs::path const instructions = *dir / "instructions.md";
    if (auto w = util::files::write_private(host.data_dir(), instructions, system_prompt); !w)
        return w.error();
    bool const token = mcp_token && !mcp_token->empty();

    proc::Command command = base_command(*codex, *home);
    command.cwd = (*dir / "work").string();
    command.args = exec_args(thread, instructions, mcp_url, token, kept_model, kept_effort);
    if (token)
        command.env.emplace_back("VELORIN_MCP_TOKEN", *mcp_token);
    // The instructions file lives as long as the turn.
    return runner().launch(host, std::move(reservation), std::move(command), text,
        { .cleanup = [instructions] { ::unlink(instructions.c_str()); } });
}

void exec_stop(std::string const& key) { runner().stop(key); }

void exec_stop_all() { runner().stop_all(); }

} // namespace byo_codex
