// OpenCode turns: the send, the output and log readers, the provider-error
// watchdogs, the usage export, stop and stop_all.

#include "byo_opencode/opencode.h"

#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/turn_runner.h"
#include "proc/stale.h"
#include "util/sanitize_key.h"
#include "util/text.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace byo_opencode {

namespace {

// How long the end of a turn waits for the log reader and for the child
// once its output has ended: a descendant that left the group may keep the
// log pipe open, and a child may linger after closing its output.
constexpr auto end_wait = std::chrono::seconds(5);

// Process-wide, never destroyed: reader threads may outlive static teardown.
// A stopped or drained turn is no longer its reader's: the reader then
// runs no export (at exit or before a wipe nothing may write into the
// tree) and sends neither the usage line nor the final event.
engine_kit::TurnRunner& runner()
{
    static auto* r = new engine_kit::TurnRunner(engine_kit::TurnRecipe {
        .event = "opencode-event",
        .log_name = "opencode",
        .spawn_failed = "opencode başlatılamadı: ",
        .tail_lines = 20,
        .tail_line_chars = 300,
        .stderr_wait = end_wait,
        .when = engine_kit::StderrWait::BeforeTake,
        .child_end = { .exit_wait = end_wait, .poll = std::chrono::milliseconds(25) },
        // Whatever the exit code: a turn that ended with 0 but left lines in
        // the tail still carries them.
        .excerpt =
            [](engine_kit::TurnStderr& err, std::optional<int>) {
                return err.tail().excerpt(engine_kit::StderrTail::containing({ "rror", "required", "limit" }), true, 600);
            },
    });
    return *r;
}

// The tree of the last turn started, for the clean-up after stop_all.
std::mutex& root_lock()
{
    static auto* m = new std::mutex;
    return *m;
}
std::optional<fs::path>& last_root()
{
    static auto* r = new std::optional<fs::path>;
    return *r;
}

// Held while a send starts its child and while the idle clean-up empties
// the tree's temporary folder: a child starting meanwhile may be writing
// the libraries the clean-up removes.
std::mutex& start_lock()
{
    static auto* m = new std::mutex;
    return *m;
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
    long pid = 0; // set before any reader starts
    std::string executable;
    fs::path root;
    std::optional<std::string> session; // the stdout reader's alone once it runs
    std::atomic<std::uint64_t> progress { 0 };
    LogFilter filter; // the stderr reader's alone
    int provider_errors = 0;
};

void log_line(std::string const& text)
{
    std::string const line = text + "\n";
    (void)::write(2, line.data(), line.size());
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
            if (!runner().owns(shared->key, shared->pid) || shared->progress.load() != seen)
                return;
            log_line("[opencode " + shared->key + "] sağlayıcı hatasından sonra ilerleme yok; tur kesiliyor");
            runner().kill(shared->key, shared->pid);
        }).detach();
    } catch (std::system_error const&) {
        // Without its watchdog the turn still ends at the fourth error.
    }
}

void on_log_line(std::shared_ptr<TurnShared> const& shared, std::string_view line, engine_kit::TurnStderr& err)
{
    auto seen = shared->filter.feed(line);
    if (seen.progress)
        shared->progress.fetch_add(1);
    if (seen.keep)
        err.tail().push(std::move(*seen.keep));
    if (!seen.provider_error)
        return;
    int const count = ++shared->provider_errors;
    if (count <= 3) {
        start_watchdog(shared);
        return;
    }
    log_line("[opencode " + shared->key + "] sağlayıcı " + std::to_string(count) + " kez hata verdi; tur kesiliyor");
    runner().kill(shared->key, shared->pid);
}

// Every output line counts as progress; the first that names a session
// gives the turn its session when the send had none.
void on_output_line(TurnShared& shared, std::string_view line)
{
    shared.progress.fetch_add(1);
    if (!shared.session) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object())
            if (auto it = j.find("sessionID"); it != j.end() && it->is_string())
                shared.session = it->get<std::string>();
    }
}

// After the child has ended and unless the turn was stopped, the usage
// export: its line comes before the final event. The tree's clean-up runs
// after the final event (see the launch).
void after_turn(TurnShared const& shared, bool ours)
{
    if (!ours || !shared.session)
        return;
    std::string const session = sanitize_key(*shared.session, engine_kit::key_limit);
    if (usable_session(session))
        if (auto line = export_turn(shared.executable, shared.root, session))
            engine_kit::TurnEvents(*shared.host, runner().recipe().event).line(shared.key, *line);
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

bool any_turn() { return !runner().empty(); }

util::Result<void> opencode_send(app::Host& host, std::string const& conv, std::optional<std::string> const& session_id,
    std::optional<std::string> const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text)
{
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    engine_kit::TurnRunner::Reservation reservation;
    if (auto reserved = runner().reserve(key, reservation); !reserved)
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
    if (auto address = engine_kit::check_mcp_url(mcp_url); !address)
        return address.error();
    // The window's thread never waits for the login shell here.
    auto executable = engine_kit::locate_opencode(engine_kit::Wait::No);
    if (!executable)
        return fail("opencode bulunamadı");
    auto root = prepare(host, TurnConfig { .mcp_url = mcp_url, .system_prompt = system_prompt });
    if (!root)
        return fail(root.message());
    {
        std::lock_guard lock(root_lock());
        last_root() = *root;
    }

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

    auto shared = std::make_shared<TurnShared>();
    shared->host = &host;
    shared->key = key;
    shared->executable = *executable;
    shared->root = *root;
    shared->session = session;
    std::lock_guard starting(start_lock());
    return runner().launch(host, std::move(reservation), std::move(command), text,
        {
            .started = [shared](long id) { shared->pid = id; },
            .after = [shared](bool ours) { after_turn(*shared, ours); },
            // The search for stale holders runs lsof, which can take a
            // second on a busy machine: the page has its final event first.
            // A send that overtakes it is safe: its child and everything
            // below it are the application's own, which are spared.
            .finally = [shared] { cleanup_if_idle(shared->root, true); },
            .on_line = [shared](std::string_view line) { on_output_line(*shared, line); },
            .on_stderr_line = [shared](std::string_view line, engine_kit::TurnStderr& err) { on_log_line(shared, line, err); },
        });
}

void opencode_stop(app::Host& host, std::string const& conv)
{
    if (auto key = engine_kit::conv_key(conv))
        runner().stop(*key, timers().stop_grace);
    if (auto root = root_dir(host))
        cleanup_if_idle(*root, true);
}

void stop_all()
{
    if (runner().stop_all(timers().stop_all_grace) == 0)
        return;
    std::optional<fs::path> root;
    {
        std::lock_guard lock(root_lock());
        root = last_root();
    }
    if (root)
        cleanup_if_idle(*root, true);
}

void cleanup_if_idle(fs::path const& root, bool kill_holders)
{
    if (!runner().empty())
        return;
    std::error_code ec;
    fs::path const db = Layout::data(root) / "opencode.db";
    if (kill_holders && fs::is_regular_file(db, ec))
        // Only leftovers: a status probe or another conversation's usage
        // export is a live child of this application and is spared.
        proc::kill_stale_holders(db.string(), "opencode", proc::Holders::LeftoversOnly);
    std::lock_guard starting(start_lock());
    if (!runner().empty())
        return; // a turn started meanwhile: its libraries may be in use
    for (auto it = fs::directory_iterator(root / "tmp", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string const name = util::text::to_valid_utf8(it->path().filename().string());
        if (name.starts_with(".") && name.ends_with(".dylib")) {
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

} // namespace byo_opencode
