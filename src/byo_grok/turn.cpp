// Grok turns: the send, the worker that speaks the protocol, the stop and
// the stop of every turn.

#include "byo_grok/engine.h"

#include "byo_grok/acp.h"
#include "byo_grok/home.h"
#include "byo_grok/home_files.h"
#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "engine_kit/settings.h"
#include "engine_kit/stdin_channel.h"
#include "engine_kit/turn_runner.h"
#include "proc/stale.h"
#include "util/sanitize_key.h"

#include <cstdio>
#include <mutex>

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

// Process-wide, never destroyed: workers may outlive static teardown.
engine_kit::TurnRunner& runner()
{
    static auto* r = new engine_kit::TurnRunner(engine_kit::TurnRecipe {
        .event = "grok-event",
        .log_name = "grok",
        .spawn_failed = "grok başlatılamadı: ",
        .tail_lines = 40,
        .strip_ansi = true,
        // The child is killed (its group with it) once it has had its time
        // to exit, before its last error lines are waited for; the timing is
        // each launch's (a setting).
        .when = engine_kit::StderrWait::AfterReap,
        // The excerpt is for a turn whose agent went away, not for one that
        // answered with an error.
        .excerpt =
            [](engine_kit::TurnStderr& err, std::optional<int>) {
                return err.tail().excerpt(engine_kit::StderrTail::containing({ "ERROR", "rror" }), true, 600);
            },
        // Grok is asked to cancel, given its grace, then killed; it is never
        // sent a termination signal.
        .stop_mode = engine_kit::TurnRecipe::Stop::AskThenKill,
        .stopped_text = "Durduruldu",
    });
    return *r;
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

std::string compact(Json const& value) { return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

std::optional<std::string> text_at(Json const& value, char const* pointer)
{
    Json::json_pointer const p(pointer);
    if (!value.is_object() || !value.contains(p) || !value.at(p).is_string())
        return std::nullopt;
    return value.at(p).get<std::string>();
}

struct WorkerArgs {
    std::string key;
    fs::path home;
    std::optional<std::string> session_id, model;
    std::string text;
    std::shared_ptr<SessionSlot> slot;
};

// Steps of one turn up to the prompt's answer; none on success.
std::optional<AcpErr> converse(WorkerArgs const& a, Acp& acp, engine_kit::TurnIo const& io)
{
    Timings const t = timings();
    auto line = [&](Json const& l) { io.line(compact(l)); };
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

// The turn's worker: the conversation, then its outcome as an error line;
// true when the agent went away (the final event then explains it by the
// agent's error output).
bool talk(WorkerArgs const& a, engine_kit::TurnIo& io)
{
    auto in = std::make_shared<StdinHandle>(io.in);
    std::optional<AcpErr> outcome;
    {
        Acp acp(in, std::move(io.out));
        outcome = converse(a, acp, io);
    }
    if (outcome && outcome->kind != AcpErr::Kind::Closed) {
        Json error;
        error["type"] = "error";
        error["message"] = outcome->message();
        io.line(compact(error));
    }
    in->close();
    return outcome && outcome->kind == AcpErr::Kind::Closed;
}

// The stop's question: a cancel of the session, once the agent has one.
void ask_cancel(SessionSlot& slot, engine_kit::StdinChannel& in)
{
    std::lock_guard guard(slot.lock);
    if (!slot.id)
        return;
    Json params;
    params["sessionId"] = *slot.id;
    Json cancel;
    cancel["jsonrpc"] = "2.0";
    cancel["method"] = "session/cancel";
    cancel["params"] = std::move(params);
    (void)in.send(engine_kit::jsonrpc::frame(cancel));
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
    if (!n.is_object())
        return false;
    auto method = n.find("method");
    if (method == n.end() || !method->is_string())
        return false;
    std::string const& name = method->get_ref<std::string const&>();
    // Checked once per update line: no allocation on the common path.
    static std::string const* const vendor = new std::string(vendor_method("/session_notification"));
    if (name != "session/update" && name != *vendor)
        return false;
    static Json::json_pointer const* const replay = new Json::json_pointer("/params/_meta/isReplay");
    return !(n.contains(*replay) && n.at(*replay) == Json(true));
}

bool owns_turn(std::string const& key, long pid) { return runner().owns(key, pid); }

bool any_turn() { return !runner().empty(); }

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
    engine_kit::TurnRunner::Reservation reservation;
    if (auto reserved = runner().reserve(key, reservation); !reserved)
        return reserved.error();
    std::optional<std::string> const session = engine_kit::resume_id(session_id);
    auto const kept_model = clean_id(model, 120);
    auto const kept_effort = clean_id(effort, 40);
    if (auto address = engine_kit::check_mcp_url(mcp_url); !address)
        return address.error();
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
    auto slot = std::make_shared<SessionSlot>();
    auto args = std::make_shared<WorkerArgs const>(WorkerArgs { key, home, session, kept_model, text, slot });
    auto const exit_wait = timings().exit_wait;
    return runner().converse(host, std::move(reservation), std::move(command),
        [args](engine_kit::TurnIo& io) { return talk(*args, io); },
        {
            // A stopped turn's helpers are its stop's to end, right after it.
            .after =
                [home](bool ours) {
                    if (ours)
                        kill_helpers(home);
                },
            .ask_stop = [slot](engine_kit::StdinChannel& in) { ask_cancel(*slot, in); },
            .child_end = engine_kit::ChildEnd { .exit_wait = exit_wait, .poll = std::chrono::milliseconds(50), .then = engine_kit::ChildEnd::Then::Kill },
            .stderr_wait = exit_wait,
        });
}

void grok_stop(app::Host& host, std::string const& conv)
{
    runner().stop(sanitize_key(conv, 80), timings().stop_grace);
    kill_helpers(home_dir(host.data_dir()));
}

void stop_all()
{
    // No question and no grace: every group is killed at once.
    runner().stop_all();
    if (auto home = last_prepared_home())
        kill_helpers(*home);
}

void kill_helpers(fs::path const& home)
{
    // Grok's background processes may be serving a running turn.
    if (!runner().empty())
        return;
    fs::path const sock = grok_dir(home) / "leader.sock";
    struct stat st { };
    if (::lstat(sock.c_str(), &st) != 0)
        return;
    proc::kill_stale_holders(sock.string(), "grok");
}

} // namespace byo_grok
