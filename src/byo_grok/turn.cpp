// Grok turns: the send, the worker that speaks the protocol, the stop and
// the stop of every turn.

#include "byo_grok/engine.h"

#include "byo_grok/acp.h"
#include "byo_grok/home.h"
#include "byo_grok/home_files.h"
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

#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace byo_grok {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SessionSlot {
    std::mutex lock;
    std::optional<std::string> id;
};

struct Turn {
    proc::Child child;
    std::shared_ptr<StdinHandle> in;
    std::shared_ptr<SessionSlot> session;
};

// Process-wide, never destroyed: workers may outlive static teardown.
engine_kit::TurnTable<Turn>& table()
{
    static auto* t = new engine_kit::TurnTable<Turn>;
    return *t;
}

std::mutex& settings_lock()
{
    static auto* m = new std::mutex;
    return *m;
}

Timings& current_timings()
{
    static auto* t = new Timings;
    return *t;
}

engine_kit::TurnEvents events(app::Host& host) { return engine_kit::TurnEvents(host, "grok-event"); }

std::string compact(Json const& value) { return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

// Kills the whole group (the agent and whatever it started in it) and
// reaps the leader; the exit code when it exited normally.
nlohmann::json kill_and_reap(proc::Child& child)
{
    proc::kill_now(child);
    auto status = child.wait();
    if (status && status->exited())
        return status->code();
    return nullptr;
}

std::optional<std::string> text_at(Json const& value, char const* pointer)
{
    Json::json_pointer const p(pointer);
    if (!value.is_object() || !value.contains(p) || !value.at(p).is_string())
        return std::nullopt;
    return value.at(p).get<std::string>();
}

struct WorkerArgs {
    app::Host* host;
    std::string key;
    fs::path home;
    std::optional<std::string> session_id, model;
    std::string text;
    std::shared_ptr<engine_kit::TurnStderr> tail;
    std::shared_ptr<StdinHandle> in;
    std::shared_ptr<SessionSlot> slot;
    util::Fd out;
    long pid;
};

// Steps of one turn up to the prompt's answer; none on success.
std::optional<AcpErr> converse(WorkerArgs& a, Acp& acp)
{
    Timings const t = timings();
    auto line = [&](Json const& l) {
        if (owns_turn(a.key, a.pid))
            events(*a.host).line(a.key, compact(l));
    };
    auto init = acp.request("initialize", initialize_params(), t.request_limit);
    if (failed(init))
        return std::get<AcpErr>(init);

    std::string const cwd = (a.home / "work").string();
    std::optional<std::string> session = a.session_id;
    std::optional<std::string> current_model;
    Json const no_servers = Json::array();
    if (session) {
        Json params;
        params["sessionId"] = *session;
        params["cwd"] = cwd;
        params["mcpServers"] = no_servers;
        auto loaded = acp.request("session/load", std::move(params), t.request_limit);
        if (failed(loaded)) {
            AcpErr err = std::get<AcpErr>(loaded);
            if (err.kind != AcpErr::Kind::Rpc)
                return err;
            std::string const why = rpc_error_text(err.error);
            std::string const log = "[grok " + a.key + "] session/load failed: " + why + "\n";
            (void)::write(STDERR_FILENO, log.data(), log.size());
            if (is_missing_session(err.error))
                return AcpErr::other("session not found (" + why + ")");
            return err;
        }
        current_model = text_at(std::get<Json>(loaded), "/models/currentModelId");
    } else {
        Json params;
        params["cwd"] = cwd;
        params["mcpServers"] = no_servers;
        auto created = acp.request("session/new", std::move(params), t.request_limit);
        if (failed(created))
            return std::get<AcpErr>(created);
        session = text_at(std::get<Json>(created), "/sessionId");
        current_model = text_at(std::get<Json>(created), "/models/currentModelId");
    }
    if (!session || session->empty())
        return AcpErr::other("Grok oturum kimliği vermedi.");
    {
        std::lock_guard guard(a.slot->lock);
        a.slot->id = *session;
    }
    Json announce;
    announce["type"] = "session";
    announce["sessionId"] = *session;
    line(announce);

    if (a.model && current_model != a.model) {
        Json params;
        params["sessionId"] = *session;
        params["modelId"] = *a.model;
        auto set = acp.request("session/set_model", std::move(params), t.request_limit);
        if (failed(set))
            return std::get<AcpErr>(set);
    }

    Json part;
    part["type"] = "text";
    part["text"] = a.text;
    Json params;
    params["sessionId"] = *session;
    params["prompt"] = Json::array({ part });
    auto answer = acp.request("session/prompt", std::move(params), std::nullopt, [&](Json const& n) {
        if (forwardable(n))
            line(n);
    });
    if (failed(answer))
        return std::get<AcpErr>(answer);
    Json const& r = std::get<Json>(answer);
    Json result;
    result["type"] = "result";
    result["stopReason"] = r.is_object() && r.contains("stopReason") ? r["stopReason"] : Json(nullptr);
    Json::json_pointer const usage("/_meta/usage");
    result["usage"] = r.is_object() && r.contains(usage) ? r.at(usage) : Json(nullptr);
    line(result);
    return std::nullopt;
}

void worker(WorkerArgs a)
{
    std::optional<AcpErr> outcome;
    {
        Acp acp(a.in, std::move(a.out));
        outcome = converse(a, acp);
    }
    if (outcome && outcome->kind != AcpErr::Kind::Closed && owns_turn(a.key, a.pid)) {
        Json error;
        error["type"] = "error";
        error["message"] = outcome->message();
        events(*a.host).line(a.key, compact(error));
    }
    a.in->close();
    Timings const t = timings();
    // The child is killed (its group with it) once it has had its time to
    // exit, before its last error lines are waited for. The excerpt is for a
    // turn whose agent went away, not for one that answered with an error.
    engine_kit::end_turn(table(), a.key, a.pid,
        engine_kit::TurnEnd<Turn> {
            .events = events(*a.host),
            .err = a.tail.get(),
            .stderr_wait = t.exit_wait,
            .when = engine_kit::StderrWait::AfterReap,
            .child = { .exit_wait = t.exit_wait, .poll = std::chrono::milliseconds(50), .then = engine_kit::ChildEnd::Then::Kill },
            .after = [&](bool) { kill_helpers(a.home); },
            .excerpt =
                [&](std::optional<int>) -> std::optional<std::string> {
                    if (!outcome || outcome->kind != AcpErr::Kind::Closed)
                        return std::nullopt;
                    return a.tail->tail().excerpt(engine_kit::StderrTail::containing({ "ERROR", "rror" }), true, 600);
                },
        });
}

util::Error text_error(std::string text) { return util::Error { std::move(text) }; }

} // namespace

void set_timings(Timings t)
{
    std::lock_guard guard(settings_lock());
    current_timings() = t;
}

Timings timings()
{
    std::lock_guard guard(settings_lock());
    return current_timings();
}

bool forwardable(Json const& n)
{
    if (!n.is_object() || !n.contains("method") || !n["method"].is_string())
        return false;
    std::string const method = n["method"].get<std::string>();
    if (method != "session/update" && method != vendor_method("/session_notification"))
        return false;
    Json::json_pointer const replay("/params/_meta/isReplay");
    return !(n.contains(replay) && n.at(replay) == Json(true));
}

bool owns_turn(std::string const& key, long pid) { return table().owns(key, pid); }

util::Result<void> grok_send(app::Host& host, std::string const& conv, std::optional<std::string> const& session_id,
    std::optional<std::string> const& model, std::optional<std::string> const& effort, std::string const& system_prompt,
    std::string const& mcp_url, std::optional<std::string> const& mcp_token, std::string const& text)
{
    auto key_r = engine_kit::conv_key(conv);
    if (!key_r)
        return key_r.error();
    std::string const key = *key_r;
    // The deletion guard and the busy check in one locked step, and the key
    // held from here to the commit: two sends of one conversation can never
    // both start a child.
    engine_kit::TurnTable<Turn>::Reservation reservation;
    if (auto reserved = engine_kit::reserve_for_send(table(), key, reservation); !reserved)
        return reserved.error();
    std::optional<std::string> session;
    if (session_id) {
        std::string s = sanitize_key(*session_id, 80);
        if (!s.empty() && s.front() != '-')
            session = std::move(s);
    }
    auto const kept_model = clean_id(model, 120);
    auto const kept_effort = clean_id(effort, 40);
    std::string const& endpoint = engine_kit::mcp_endpoint();
    if (mcp_url != endpoint)
        return text_error("geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir");
    auto grok = engine_kit::locate_grok(engine_kit::Wait::No);
    if (!grok)
        return text_error("grok bulunamadı");
    auto home_r = prepare_home(host, mcp_url, system_prompt);
    if (!home_r)
        return text_error(home_r.error().message);
    fs::path const home = *home_r;

    proc::Command command = base_command(*grok, home, engine_kit::Wait::No);
    command.args = agent_args((home / "profile/velorin.md").string(),
        kept_effort ? std::optional<std::string_view>(*kept_effort) : std::nullopt);
    if (mcp_token && !mcp_token->empty())
        command.env.emplace_back("VELORIN_MCP_TOKEN", *mcp_token);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    command.stderr_mode = proc::Stdio::Pipe;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned)
        return text_error("grok başlatılamadı: " + spawned.error().message);
    proc::Child child = std::move(*spawned);
    auto in = std::make_shared<StdinHandle>(child.take_stdin(), "grok " + key);
    util::Fd out = child.take_stdout();
    util::Fd err = child.take_stderr();
    if (!out)
        return text_error("stdout yok"); // the child handle kills and reaps it
    auto tail = std::make_shared<engine_kit::TurnStderr>(40);
    engine_kit::start_stderr_reader(std::move(err), tail, { .label = "grok " + key, .strip_ansi = true });
    auto slot = std::make_shared<SessionSlot>();
    long const pid = child.pid();

    if (auto back = reservation.commit(pid, Turn { std::move(child), in, slot })) {
        // A stop or a wipe took the key while the child started.
        in->close();
        kill_and_reap(back->child);
        if (local_data::delete_in_progress(key))
            return text_error(std::string(local_data::deleting_text));
        return text_error("Durduruldu");
    }
    WorkerArgs args { &host, key, home, session, kept_model, text, tail, in, slot, std::move(out), pid };
    try {
        std::thread(worker, std::move(args)).detach();
    } catch (std::system_error const& e) {
        if (auto turn = table().take(key, pid)) {
            in->close();
            kill_and_reap(turn->child);
        }
        return text_error(e.what());
    }
    return {};
}

void grok_stop(app::Host& host, std::string const& conv)
{
    std::string const key = sanitize_key(conv, 80);
    if (auto turn = table().take_any(key)) {
        {
            std::lock_guard guard(turn->session->lock);
            if (turn->session->id) {
                Json params;
                params["sessionId"] = *turn->session->id;
                Json cancel;
                cancel["jsonrpc"] = "2.0";
                cancel["method"] = "session/cancel";
                cancel["params"] = std::move(params);
                (void)turn->in->write_line(cancel);
            }
        }
        engine_kit::await_exit(turn->child, timings().stop_grace, std::chrono::milliseconds(50));
        turn->in->close();
        kill_and_reap(turn->child);
    }
    kill_helpers(home_dir(host.data_dir()));
}

void stop_all()
{
    std::vector<Turn> turns = table().take_all();
    for (auto& t : turns) {
        t.in->close();
        proc::kill_now(t.child);
    }
    for (auto& t : turns)
        (void)t.child.wait();
    if (auto home = last_prepared_home())
        kill_helpers(*home);
}

void kill_helpers(fs::path const& home)
{
    // Grok's background processes may be serving a running turn.
    if (!table().empty())
        return;
    fs::path const sock = grok_dir(home) / "leader.sock";
    struct stat st { };
    if (::lstat(sock.c_str(), &st) != 0)
        return;
    proc::kill_stale_holders(sock.string(), "grok");
}

} // namespace byo_grok
