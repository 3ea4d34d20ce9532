// Antigravity turns: send, the two readers of a turn, stop and stop_all.

#include "byo_agy/agy.h"

#include "byo_agy/home.h"
#include "byo_agy/home_files.h"
#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/line_reader.h"
#include "engine_kit/settings.h"
#include "engine_kit/stderr_tail.h"
#include "engine_kit/stdin_channel.h"
#include "engine_kit/turn_end.h"
#include "engine_kit/turn_table.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/files.h"
#include "util/sanitize_key.h"

#include <memory>
#include <mutex>

#include <unistd.h>

namespace byo_agy {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto stop_grace = 2s;
constexpr auto stop_all_grace = 1500ms;
// How long a turn whose output has closed may take to exit before it is
// ended, and how long its error output may stay open after that (a helper
// it left behind can hold the pipe): the final event must not wait forever.
constexpr auto exit_wait = 5s;
constexpr auto stderr_wait = 1s;
constexpr std::size_t tail_lines = 40;
constexpr std::size_t excerpt_chars = 600;

struct Turn {
    proc::Child child;
    std::shared_ptr<engine_kit::StdinChannel> in;
};

// Process-wide, never destroyed: reader threads may outlive static teardown.
engine_kit::TurnTable<Turn>& table()
{
    static auto* t = new engine_kit::TurnTable<Turn>;
    return *t;
}

// Guards writing and removing the token file, and the remembered home.
std::mutex& config_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

fs::path& known_home()
{
    static auto* p = new fs::path;
    return *p;
}

fs::path token_file(fs::path const& home) { return home / ".gemini/config/mcp_config.json"; }

util::Result<void> write_token_file(fs::path const& data, fs::path const& home, std::string const& bytes)
{
    std::lock_guard lock(config_lock());
    known_home() = home;
    return util::files::write_private_replace(data, token_file(home), bytes);
}

engine_kit::TurnEvents events(app::Host& host) { return engine_kit::TurnEvents(host, "agy-event"); }

void start_stdout_reader(app::Host& host, std::string const& key, fs::path const& home, pid_t pid, util::Fd out,
    std::shared_ptr<engine_kit::TurnStderr> err)
{
    engine_kit::start_line_reader(std::move(out),
        engine_kit::LineReaderOptions {
            .on_line =
                [&host, key, pid](std::string_view line) {
                    if (table().owns(key, pid))
                        events(host).line(key, line);
                },
            .on_end =
                [&host, key, home, pid, err] {
                    engine_kit::end_turn(table(), key, pid,
                        engine_kit::TurnEnd<Turn> {
                            .events = events(host),
                            .err = err.get(),
                            .stderr_wait = stderr_wait,
                            .when = engine_kit::StderrWait::BeforeTake,
                            .release = [](Turn& t) { t.in->close(); },
                            .child = { .exit_wait = exit_wait, .poll = 25ms },
                            .after = [&](bool) { drop_mcp_config_if_idle(home); },
                            .excerpt =
                                [&](std::optional<int> code) {
                                    return engine_kit::failure_excerpt(*err, code, { "rror" }, excerpt_chars);
                                },
                        });
                },
        });
}

util::Result<void> refuse(engine_kit::TurnTable<Turn>::Reservation& reservation, fs::path const& home, util::Error error)
{
    reservation.cancel();
    drop_mcp_config_if_idle(home);
    return error;
}

} // namespace

// Decided and done under the configuration lock: a send writes the file
// only after its reservation is in the table, so once the table is seen
// empty here no send can have written the file for a child yet to start.
void drop_mcp_config_if_idle(fs::path const& home)
{
    std::lock_guard lock(config_lock());
    if (table().empty())
        ::unlink(token_file(home).c_str());
}

bool idle() { return table().empty(); }

util::Result<void> agy_send(app::Host& host, std::string const& conv, std::optional<std::string> const& conversation_id,
    std::string const& model, std::string const& system_prompt, std::string const& mcp_url,
    std::optional<std::string> const& mcp_token, std::string const& text)
{
    std::string const& endpoint = engine_kit::mcp_endpoint();
    if (mcp_url != endpoint)
        return util::Error { "geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir" };
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;

    engine_kit::TurnTable<Turn>::Reservation reservation;
    if (auto reserved = engine_kit::reserve_for_send(table(), key, reservation); !reserved)
        return reserved.error();

    std::optional<std::string> conversation;
    if (conversation_id) {
        std::string id = sanitize_key(*conversation_id, engine_kit::key_limit);
        if (!id.empty() && id.front() != '-')
            conversation = std::move(id);
    }
    auto kept_model = clean_model(model);
    if (!kept_model)
        return util::Error { "geçersiz model" };
    // The main thread never waits for the login shell: until it has
    // answered, the tool is looked for without it.
    auto executable = engine_kit::locate_agy(engine_kit::Wait::No);
    if (!executable)
        return util::Error { "agy bulunamadı" };
    auto home_r = prepare_home(host);
    if (!home_r)
        return home_r.error();
    fs::path const home = *home_r;

    if (auto w = write_token_file(host.data_dir(), home, mcp_config(mcp_url, mcp_token)); !w)
        return refuse(reservation, home, w.error());
    if (auto w = util::files::write_private_replace(host.data_dir(), home / ".gemini/GEMINI.md", system_prompt); !w)
        return refuse(reservation, home, w.error());

    proc::Command command = base_command(*executable, home, false);
    command.args = turn_args(conversation, *kept_model);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return refuse(reservation, home, util::Error { "agy başlatılamadı: " + spawned.error().message });
    proc::Child child = std::move(*spawned);
    pid_t const pid = child.pid();

    // The message goes through the channel's own thread: the main thread
    // never blocks on a child that does not read.
    auto in = engine_kit::StdinChannel::start(child.take_stdin(), engine_kit::StdinOptions { .log_name = "agy " + key });
    if (auto sent = in->send(user_message_line(text)); !sent) {
        proc::kill_now(child);
        return refuse(reservation, home, sent.error());
    }
    in->finish();
    util::Fd out = child.take_stdout();
    if (!out) {
        in->close();
        proc::kill_now(child);
        return refuse(reservation, home, util::Error { "stdout yok" });
    }

    auto err = std::make_shared<engine_kit::TurnStderr>(tail_lines);
    engine_kit::start_stderr_reader(child.take_stderr(), err, { .label = "agy " + key, .max_line = 8u * 1024 * 1024 });

    if (auto back = reservation.commit(pid, Turn { .child = std::move(child), .in = in })) {
        // A stop took the reservation while the child started: end it here.
        back->in->close();
        proc::terminate(back->child, std::chrono::nanoseconds::zero());
        drop_mcp_config_if_idle(home);
        return {};
    }
    start_stdout_reader(host, key, home, pid, std::move(out), err);
    return {};
}

void agy_stop(app::Host& host, std::string const& conv)
{
    std::string const key = sanitize_key(conv, engine_kit::key_limit);
    if (auto turn = table().take_any(key)) {
        turn->in->close();
        proc::terminate(turn->child, stop_grace);
        turn->child.close_pipes();
    }
    fs::path const data = host.data_dir();
    if (!data.empty())
        drop_mcp_config_if_idle(home_dir(data));
}

void stop_all()
{
    auto turns = table().take_all();
    if (!turns.empty()) {
        std::vector<proc::Child*> children;
        for (auto& t : turns) {
            t.in->close();
            children.push_back(&t.child);
        }
        proc::terminate_all(std::span<proc::Child* const>(children), stop_all_grace);
        for (auto& t : turns)
            t.child.close_pipes();
    }
    std::lock_guard lock(config_lock());
    if (!known_home().empty())
        ::unlink(token_file(known_home()).c_str());
}

} // namespace byo_agy
