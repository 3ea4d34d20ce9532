// Cursor turns: send, the output readers and their final event, stop, and
// the clean-up of the agent's idle workers.

#include "byo_cursor/cursor.h"

#include "byo_cursor/home.h"
#include "byo_cursor/home_files.h"
#include "engine_kit/filters.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/stdin_channel.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stale.h"
#include "proc/stop.h"
#include "util/files.h"
#include "util/sanitize_key.h"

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

struct Turn {
    proc::Child child;
    std::shared_ptr<engine_kit::StdinChannel> in;
};

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnTable<Turn>& turns()
{
    static auto* t = new engine_kit::TurnTable<Turn>;
    return *t;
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

engine_kit::TurnEvents events(app::Host& host) { return engine_kit::TurnEvents(host, "cursor-event"); }

void start_readers(app::Host& host, std::string const& key, fs::path const& home, pid_t pid, util::Fd out, util::Fd err)
{
    auto tail = std::make_shared<engine_kit::TurnStderr>(tail_lines);
    engine_kit::start_stderr_reader(std::move(err), tail, { .label = "cursor " + key, .strip_ansi = true });
    app::Host* const h = &host;
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [h, key, pid](std::string_view line) {
                    if (turns().owns(key, pid))
                        events(*h).line(key, line);
                },
            .on_end =
                [h, key, home, pid, tail] {
                    // The child is ended before its last error lines are
                    // waited for.
                    engine_kit::end_turn(turns(), key, pid,
                        engine_kit::TurnEnd<Turn> {
                            .events = events(*h),
                            .err = tail.get(),
                            .stderr_wait = stderr_wait,
                            .when = engine_kit::StderrWait::AfterReap,
                            .release = [](Turn& t) { t.in->close(); },
                            .child = { .exit_wait = exit_wait, .poll = 100ms, .grace = stop_grace },
                            .after = [&](bool) { kill_workers_if_idle(home); },
                            .excerpt =
                                [&](std::optional<int> code) {
                                    return engine_kit::failure_excerpt(*tail, code, { "rror" }, excerpt_chars);
                                },
                        });
                },
        });
}

util::Result<void> refuse(std::string text) { return util::Error { std::move(text) }; }

} // namespace

bool any_turn() { return !turns().empty(); }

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
    engine_kit::TurnTable<Turn>::Reservation reservation;
    if (auto reserved = engine_kit::reserve_for_send(turns(), key, reservation); !reserved)
        return reserved.error();

    std::optional<std::string> chat;
    if (chat_id) {
        std::string c = sanitize_key(*chat_id, engine_kit::key_limit);
        if (!c.empty() && c.front() != '-')
            chat = std::move(c);
    }
    std::optional<std::string> kept_model;
    if (model) {
        std::string m = engine_kit::clean_model(*model, 120);
        if (!m.empty() && m.front() == '-')
            return refuse("geçersiz model");
        if (!m.empty())
            kept_model = std::move(m);
    }
    std::string const& endpoint = engine_kit::mcp_endpoint();
    if (mcp_url != endpoint)
        return refuse("geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir");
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
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return refuse("cursor-agent başlatılamadı: " + spawned.error().message);
    proc::Child child = std::move(*spawned);
    pid_t const pid = child.pid();
    util::Fd out = child.take_stdout();
    util::Fd err = child.take_stderr();
    if (!out) {
        proc::kill_now(child);
        return refuse("stdout yok");
    }
    // A prompt the child stops reading breaks the channel: the child is
    // ended rather than left to act on half a message.
    auto in = engine_kit::StdinChannel::start(child.take_stdin(),
        engine_kit::StdinOptions {
            .log_name = "cursor " + key,
            .on_break =
                [key, pid](util::Error const&) {
                    turns().with(key, [&](Turn& t) {
                        if (t.child.pid() == pid)
                            proc::kill_now(t.child);
                    });
                },
        });
    if (auto broken = in->broken()) {
        proc::kill_now(child);
        return util::Error { broken->message, broken->code };
    }

    if (auto back = reservation.commit(pid, Turn { std::move(child), in })) {
        // A stop or a wipe took the key while the child was being started.
        in->close();
        proc::kill_now(back->child);
        if (local_data::delete_in_progress(key))
            return refuse(std::string(local_data::deleting_text));
        return {};
    }
    start_readers(host, key, *home, pid, std::move(out), std::move(err));
    // Written by the channel's thread once the readers run: a child that
    // prints before it reads can never stall the window.
    if (auto sent = in->send(text); !sent) {
        if (auto turn = turns().take(key, pid)) {
            proc::kill_now(turn->child);
            return sent.error();
        }
        // The turn was no longer ours: a stop ended the child while the
        // prompt was on its way (a stopped turn reports nothing), or the
        // child ended and its readers sent the final event with the cause.
        return {};
    }
    in->finish();
    return {};
}

void cursor_stop(app::Host& host, std::string const& conv)
{
    remember(host);
    auto key = engine_kit::conv_key(conv);
    if (!key)
        return;
    if (auto turn = turns().take_any(*key)) {
        turn->in->close();
        proc::terminate(turn->child, stop_grace);
        turn->child.close_pipes();
    }
    kill_workers_if_idle(home_dir(host.data_dir()));
}

void stop_all(app::Host& host)
{
    remember(host);
    stop_all();
}

void stop_all()
{
    auto taken = turns().take_all();
    std::vector<proc::Child*> children;
    for (auto& t : taken) {
        t.in->close();
        children.push_back(&t.child);
    }
    if (!children.empty())
        proc::terminate_all(std::span<proc::Child* const>(children), stop_all_grace);
    for (auto& t : taken)
        t.child.close_pipes();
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
