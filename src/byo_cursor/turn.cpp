// Cursor turns: send, the output readers and their final event, stop, and
// the clean-up of the agent's idle workers.

#include "byo_cursor/cursor.h"

#include "byo_cursor/home.h"
#include "byo_cursor/home_files.h"
#include "engine_kit/filters.h"
#include "engine_kit/settings.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_runner.h"
#include "proc/stale.h"
#include "util/files.h"

#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace byo_cursor {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto stop_grace = 2s;
constexpr auto stop_all_grace = 1500ms;
// How long a child that closed its output may take to exit before it is
// ended: the final event must not wait forever for a child that hangs on.
constexpr auto exit_wait = 10s;
// How long the final event waits for the last error lines once the child's
// group is gone (a detached helper may still hold the pipe).
constexpr auto stderr_wait = 2s;
// The whole idle-worker clean-up, across every project: lsof and ps may
// each take up to 5 s on a hung file system.
constexpr auto workers_limit = 15s;
constexpr std::size_t tail_lines = 40;
constexpr std::size_t excerpt_chars = 600;

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnRunner& runner()
{
    static auto* r = new engine_kit::TurnRunner(engine_kit::TurnRecipe {
        .event = "cursor-event",
        .log_name = "cursor",
        .spawn_failed = "cursor-agent başlatılamadı: ",
        .tail_lines = tail_lines,
        .strip_ansi = true,
        // The child is ended before its last error lines are waited for.
        .stderr_wait = stderr_wait,
        .when = engine_kit::StderrWait::AfterReap,
        .child_end = { .exit_wait = exit_wait, .poll = 100ms, .grace = stop_grace },
        .excerpt =
            [](engine_kit::TurnStderr& err, std::optional<int> code) {
                return engine_kit::failure_excerpt(err, code, { "rror" }, excerpt_chars);
            },
        .stop_grace = stop_grace,
        .stop_all_grace = stop_all_grace,
    });
    return *r;
}

std::mutex& data_dir_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

std::optional<fs::path>& last_data_dir()
{
    static auto* d = new std::optional<fs::path>;
    return *d;
}

void remember(app::Host& host)
{
    std::lock_guard lock(data_dir_lock());
    last_data_dir() = host.data_dir();
}

util::Result<void> refuse(std::string text) { return util::Error { std::move(text) }; }

} // namespace

bool any_turn() { return !runner().empty(); }

util::Result<void> cursor_send(app::Host& host, std::string const& conv, std::optional<std::string> const& chat_id,
    std::optional<std::string> const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text)
{
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    remember(host);

    // The guard and the busy check in one step; the key stays busy while
    // this send prepares its child.
    engine_kit::TurnRunner::Reservation reservation;
    if (auto reserved = runner().reserve(key, reservation); !reserved)
        return reserved.error();

    std::optional<std::string> const chat = engine_kit::resume_id(chat_id);
    std::optional<std::string> kept_model;
    if (model) {
        std::string m = engine_kit::clean_model(*model, 120);
        if (!m.empty() && m.front() == '-')
            return refuse("geçersiz model");
        if (!m.empty())
            kept_model = std::move(m);
    }
    if (auto address = engine_kit::check_mcp_url(mcp_url); !address)
        return address.error();
    auto executable = locate_cursor_agent(engine_kit::Wait::No);
    if (!executable)
        return refuse("cursor-agent bulunamadı");
    auto home = prepare_home(host, mcp_url);
    if (!home)
        return home.error();
    if (auto written = util::files::write_private_replace(host.data_dir(), *home / "work/AGENTS.md", system_prompt); !written)
        return written.error();

    proc::Command command = base_command(*executable, *home, engine_kit::Wait::No);
    command.args = turn_args(chat, kept_model);
    if (mcp_token && !mcp_token->empty())
        command.env.emplace_back("VELORIN_MCP_TOKEN", *mcp_token);
    fs::path const at = *home;
    return runner().launch(host, std::move(reservation), std::move(command), text,
        { .after = [at](bool) { kill_workers_if_idle(at); } });
}

void cursor_stop(app::Host& host, std::string const& conv)
{
    remember(host);
    auto key = engine_kit::conv_key(conv);
    if (!key)
        return;
    runner().stop(*key);
    kill_workers_if_idle(home_dir(host.data_dir()));
}

void stop_all(app::Host& host)
{
    remember(host);
    stop_all();
}

void stop_all()
{
    runner().stop_all();
    std::optional<fs::path> data;
    {
        std::lock_guard lock(data_dir_lock());
        data = last_data_dir();
    }
    if (data)
        kill_workers_if_idle(home_dir(*data));
}

void kill_workers_if_idle(fs::path const& home)
{
    if (any_turn())
        return;
    std::error_code ec;
    fs::directory_iterator it(projects_dir(home), ec);
    if (ec)
        return;
    auto const deadline = Clock::now() + workers_limit;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || Clock::now() > deadline || any_turn())
            return;
        fs::path const log = it->path() / "worker.log";
        struct stat st { };
        // The log itself, never through a link planted in its place.
        if (::lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The agent's workers run under its bundled runtime, whose process
        // name differs by version: any holder qualifies, but only one the
        // system adopted or this application started (a user's own viewer
        // of the log, started from a shell, is left alone).
        proc::kill_stale_holders(log.string(), "");
    }
}

} // namespace byo_cursor
