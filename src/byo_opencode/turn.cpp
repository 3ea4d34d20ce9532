// OpenCode turns: the send, the output and log readers, the provider-error
// watchdogs, the usage export, stop and stop_all.

#include "byo_opencode/opencode.h"

#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "local_data/delete_guard.h"
#include "proc/spawn.h"
#include "proc/stale.h"
#include "proc/stop.h"
#include "util/sanitize_key.h"
#include "util/system.h"
#include "util/text.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace byo_opencode {

namespace {

constexpr char const* event_name = "opencode-event";
// How long the end of a turn waits for the log reader and for the child
// once its output has ended: a descendant that left the group may keep the
// log pipe open, and a child may linger after closing its output.
constexpr auto end_wait = std::chrono::seconds(5);

struct Turn {
    proc::Child child;
    fs::path root; // the private tree it runs in
};

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnTable<Turn>& turns()
{
    static auto* t = new engine_kit::TurnTable<Turn>;
    return *t;
}

// Ids of turns removed by a stop (or by stop_all): their readers export
// nothing. Taken only inside the turn table's lock or alone.
struct Stopped {
    std::mutex lock;
    std::set<long> ids;
};
Stopped& stopped()
{
    static auto* s = new Stopped;
    return *s;
}

void mark_stopped(long id)
{
    std::lock_guard lock(stopped().lock);
    stopped().ids.insert(id);
}

bool unmark_stopped(long id)
{
    std::lock_guard lock(stopped().lock);
    return stopped().ids.erase(id) != 0;
}

std::mutex& timers_lock()
{
    static auto* m = new std::mutex;
    return *m;
}
Timers& timers_cell()
{
    static auto* t = new Timers;
    return *t;
}

// What the threads of one turn share.
struct TurnShared {
    app::Host* host = nullptr;
    std::string key;
    pid_t pid = 0;
    std::string executable;
    fs::path root;
    std::optional<std::string> session; // the stdout reader's alone once it runs
    std::atomic<std::uint64_t> progress { 0 };
    engine_kit::TurnStderr err { 20, 300 };
    LogFilter filter; // the stderr reader's alone
    int provider_errors = 0;
};

engine_kit::TurnEvents events(app::Host& host) { return engine_kit::TurnEvents(host, event_name); }

void log_line(std::string const& text)
{
    std::string const line = text + "\n";
    (void)::write(2, line.data(), line.size());
}

// SIGKILL to the turn's group and child while it is still the key's turn;
// the entry stays for its reader. A signal cannot block, so it is sent
// under the table's lock, which keeps the id from being reaped and reused.
void kill_turn(std::string const& key, pid_t pid)
{
    turns().with(key, [&](Turn& t) {
        if (t.child.pid() != pid)
            return;
        if (pid > 1)
            (void)util::sys::kill(-pid, SIGKILL);
        (void)t.child.kill();
    });
}

bool usable_session(std::string const& id) { return id.size() >= 4 && id.starts_with("ses_"); }

std::optional<std::string> export_turn(std::string const& executable, fs::path const& root, std::string const& session)
{
    proc::Command command = base_command(executable, root, ConfigKind::Turn);
    command.args = { "export", session };
    auto captured = run_with_timeout(std::move(command), timers().export_limit);
    if (!captured || !captured->success)
        return std::nullopt;
    return usage_line(captured->stdout_text, session);
}

void start_watchdog(std::shared_ptr<TurnShared> const& shared)
{
    auto const wait = timers().provider_watchdog;
    // The output and the log are read by two threads, so a line printed
    // before the error can still arrive just after it: progress counts from
    // a tenth of the period on, when such lines are in.
    auto const settle = wait / 10;
    try {
        // One look per error, one watchdog period after it: a turn that
        // made progress meanwhile is left alone from then on (the CLI
        // prints nothing while an answer streams or a tool runs, so a quiet
        // stretch later is no stall), and one that made none is ended.
        std::thread([shared, wait, settle] {
            std::this_thread::sleep_for(settle);
            std::uint64_t const seen = shared->progress.load();
            std::this_thread::sleep_for(wait - settle);
            if (!turns().owns(shared->key, shared->pid) || shared->progress.load() != seen)
                return;
            log_line("[opencode " + shared->key + "] sağlayıcı hatasından sonra ilerleme yok; tur kesiliyor");
            kill_turn(shared->key, shared->pid);
        }).detach();
    } catch (std::system_error const&) {
        // Without its watchdog the turn still ends at the fourth error.
    }
}

void on_log_line(std::shared_ptr<TurnShared> const& shared, std::string_view line)
{
    auto seen = shared->filter.feed(line);
    if (seen.progress)
        shared->progress.fetch_add(1);
    if (seen.keep)
        shared->err.tail().push(std::move(*seen.keep));
    if (!seen.provider_error)
        return;
    int const count = ++shared->provider_errors;
    if (count <= 3) {
        start_watchdog(shared);
        return;
    }
    log_line("[opencode " + shared->key + "] sağlayıcı " + std::to_string(count) + " kez hata verdi; tur kesiliyor");
    kill_turn(shared->key, shared->pid);
}

void on_output_line(std::shared_ptr<TurnShared> const& shared, std::string_view line)
{
    shared->progress.fetch_add(1);
    if (!shared->session) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object())
            if (auto it = j.find("sessionID"); it != j.end() && it->is_string())
                shared->session = it->get<std::string>();
    }
    if (turns().owns(shared->key, shared->pid))
        events(*shared->host).line(shared->key, line);
}

void on_output_end(std::shared_ptr<TurnShared> const& shared)
{
    // After the child has ended and unless the turn was stopped, the usage
    // export: its line comes before the final event.
    engine_kit::end_turn(turns(), shared->key, shared->pid,
        engine_kit::TurnEnd<Turn> {
            .events = events(*shared->host),
            .err = &shared->err,
            .stderr_wait = end_wait,
            .when = engine_kit::StderrWait::BeforeTake,
            .child = { .exit_wait = end_wait, .poll = std::chrono::milliseconds(25) },
            .after =
                [&](bool ours) {
                    bool const was_stopped = unmark_stopped(shared->pid);
                    if (!was_stopped && shared->session) {
                        std::string const session = sanitize_key(*shared->session, engine_kit::key_limit);
                        if (usable_session(session)) {
                            auto line = export_turn(shared->executable, shared->root, session);
                            if (line && ours)
                                events(*shared->host).line(shared->key, *line);
                        }
                    }
                    cleanup_if_idle(shared->root, true);
                },
            .excerpt =
                [&](std::optional<int>) {
                    return shared->err.tail().excerpt(engine_kit::StderrTail::containing({ "rror", "required", "limit" }), true, 600);
                },
        });
}

// Writes what is left of the prompt on a thread of the turn, then closes
// the child's input. A child that stopped reading cannot be given its whole
// prompt: it is ended rather than left to answer half a message.
bool start_prompt_writer(util::Fd in, std::string rest, std::string key, pid_t pid)
{
    try {
        std::thread([in = std::move(in), rest = std::move(rest), key = std::move(key), pid]() mutable {
            (void)util::sys::set_nonblocking(in.get(), false);
            if (auto w = util::sys::write_all(in.get(), rest); !w) {
                log_line("[opencode " + key + "] stdin: " + w.message());
                kill_turn(key, pid);
            }
            in.reset();
        }).detach();
        return true;
    } catch (std::system_error const&) {
        return false;
    }
}

// Writes as much of `text` as the pipe takes now; answers what is left, or
// the write's error.
util::Result<std::string> write_now(util::Fd const& in, std::string_view text)
{
    if (!util::sys::set_nonblocking(in.get()))
        return std::string(text);
    while (!text.empty()) {
        ssize_t n = ::write(in.get(), text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            return util::Error::from_errno("write");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::string(text);
}

util::Result<void> fail(std::string text) { return util::Error { std::move(text) }; }

} // namespace

void set_timers(Timers t)
{
    std::lock_guard lock(timers_lock());
    timers_cell() = t;
}

Timers timers()
{
    std::lock_guard lock(timers_lock());
    return timers_cell();
}

bool any_turn() { return !turns().empty(); }

util::Result<void> opencode_send(app::Host& host, std::string const& conv, std::optional<std::string> const& session_id,
    std::optional<std::string> const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text)
{
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    engine_kit::TurnTable<Turn>::Reservation reservation;
    if (auto reserved = engine_kit::reserve_for_send(turns(), key, reservation); !reserved)
        return reserved.error();

    std::optional<std::string> session;
    if (session_id) {
        std::string s = sanitize_key(*session_id, engine_kit::key_limit);
        if (usable_session(s))
            session = std::move(s);
    }
    std::optional<std::string> chosen;
    if (model) {
        std::string m = clean_model(*model, 160);
        if (!m.empty()) {
            if (m.front() == '-' || m.find('/') == std::string::npos)
                return fail("geçersiz model");
            chosen = std::move(m);
        }
    }
    std::string const& endpoint = engine_kit::mcp_endpoint();
    if (mcp_url != endpoint)
        return fail("geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir");
    // The window's thread never waits for the login shell here.
    auto executable = engine_kit::locate_opencode(engine_kit::Wait::No);
    if (!executable)
        return fail("opencode bulunamadı");
    auto root = prepare(host, TurnConfig { .mcp_url = mcp_url, .system_prompt = system_prompt });
    if (!root)
        return fail(root.message());

    proc::Command command = base_command(*executable, *root, ConfigKind::Turn, engine_kit::Wait::No);
    command.args = { "run", "--format", "json", "--agent", "velorin", "--print-logs", "--log-level", "INFO" };
    if (chosen) {
        command.args.push_back("--model");
        command.args.push_back(*chosen);
    }
    if (session) {
        command.args.push_back("--session");
        command.args.push_back(*session);
    } else {
        command.args.push_back("--title");
        command.args.push_back("velorin");
    }
    if (mcp_token && !mcp_token->empty())
        command.env.emplace_back("VELORIN_MCP_TOKEN", *mcp_token);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return fail("opencode başlatılamadı: " + spawned.error().message);
    proc::Child child = std::move(*spawned);
    pid_t const pid = child.pid();
    auto end_child = [&] {
        proc::kill_now(child);
        proc::terminate(child, std::chrono::nanoseconds::zero());
    };

    util::Fd in = child.take_stdin();
    auto rest = write_now(in, text);
    if (!rest) {
        end_child();
        return rest.error();
    }
    util::Fd out = child.take_stdout();
    if (!out) {
        end_child();
        return fail("stdout yok");
    }
    util::Fd err = child.take_stderr();

    auto shared = std::make_shared<TurnShared>();
    shared->host = &host;
    shared->key = key;
    shared->pid = pid;
    shared->executable = *executable;
    shared->root = *root;
    shared->session = session;
    if (!err)
        shared->err.ended();

    if (auto back = reservation.commit(pid, Turn { .child = std::move(child), .root = *root })) {
        // Stopped (or drained) while it started: it is not this
        // conversation's turn any more.
        proc::kill_now(back->child);
        proc::terminate(back->child, std::chrono::nanoseconds::zero());
        return {};
    }
    auto const caller = std::this_thread::get_id();
    auto abandon = [&](std::string why) -> util::Result<void> {
        if (auto t = turns().take(key, pid)) {
            proc::kill_now(t->child);
            proc::terminate(t->child, std::chrono::nanoseconds::zero());
        }
        return fail("opencode başlatılamadı: " + why);
    };
    if (err) {
        engine_kit::start_line_reader(std::move(err),
            engine_kit::LineReaderOptions {
                .on_line = [shared](std::string_view line) { on_log_line(shared, line); },
                .on_end = [shared] { shared->err.ended(); },
            });
    }
    bool const reading = engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line = [shared](std::string_view line) { on_output_line(shared, line); },
            .on_end =
                [shared, caller] {
                    // A reader that could not start runs this on the
                    // window's thread: the send ends the child instead.
                    if (std::this_thread::get_id() != caller)
                        on_output_end(shared);
                },
        });
    if (!reading)
        return abandon("okuma başlatılamadı");
    if (!rest->empty()) {
        if (!start_prompt_writer(std::move(in), std::move(*rest), key, pid))
            return abandon("girdi yazılamadı");
    } else {
        in.reset();
    }
    return {};
}

void opencode_stop(app::Host& host, std::string const& conv)
{
    auto key = engine_kit::conv_key(conv);
    if (key) {
        if (auto turn = turns().take_any(*key, mark_stopped)) {
            turn->child.close_pipes();
            proc::terminate(turn->child, timers().stop_grace);
        }
    }
    if (auto root = root_dir(host))
        cleanup_if_idle(*root, true);
}

void stop_all()
{
    // Marked as stopped too: at exit or before a wipe no reader may start
    // an export that writes into the tree.
    std::vector<Turn> taken = turns().take_all(mark_stopped);
    std::vector<proc::Child*> children;
    for (auto& t : taken) {
        t.child.close_pipes();
        children.push_back(&t.child);
    }
    if (children.empty())
        return;
    proc::terminate_all(std::span<proc::Child* const>(children), timers().stop_all_grace);
    cleanup_if_idle(taken.front().root, true);
}

void cleanup_if_idle(fs::path const& root, bool kill_holders)
{
    if (!turns().empty())
        return;
    std::error_code ec;
    fs::path const db = Layout::data(root) / "opencode.db";
    if (kill_holders && fs::is_regular_file(db, ec))
        // Only leftovers: a status probe or another conversation's usage
        // export is a live child of this application and is spared.
        proc::kill_stale_holders(db.string(), "opencode", proc::Holders::LeftoversOnly);
    for (auto it = fs::directory_iterator(root / "tmp", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string const name = util::text::to_valid_utf8(it->path().filename().string());
        if (name.starts_with(".") && name.ends_with(".dylib")) {
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

} // namespace byo_opencode
