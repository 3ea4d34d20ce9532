// Grok's status probe, its updater and its login.

#include "byo_grok/engine.h"

#include "byo_grok/acp.h"
#include "byo_grok/home_files.h"
#include "engine_kit/discovery.h"
#include "engine_kit/settings.h"
#include "engine_kit/terminal.h"
#include "proc/probe.h"
#include "proc/spawn.h"
#include "proc/stop.h"
#include "util/text.h"


namespace byo_grok {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Splits at white space as the text helper defines it. Runs of it, and white space at either end,
// yield no empty words: "  a  b " gives "a" and "b".
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        char32_t const c = util::text::decode_next(text, pos);
        if (util::text::is_white_space(c)) {
            if (!current.empty())
                out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is collected.
            current.clear();
        } else {
            // Copies the original bytes and not the decoded character, so ill-formed input passes
            // through unchanged.
            current.append(text.substr(start, pos - start));
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// The agent of a probe: asked over the protocol, then ended with its group.
void probe_agent(std::string const& grok, fs::path const& home, GrokStatus& s)
{
    // Shares the turns' base command and arguments, but sends no prompt and opens no session: it
    // only asks for the models, the subscription and the billing. A failure ends up in s.error,
    // and what was learned before it stays in s.
    proc::Command command = base_command(grok, home, engine_kit::Wait::Yes);
    command.args = agent_args((home / "profile/velorin.md").string(), std::nullopt);
    command.stdin_mode = proc::Stdio::Pipe;
    command.stdout_mode = proc::Stdio::Pipe;
    // Nothing here reads error output, so it gets no pipe that could fill up and block the agent.
    command.stderr_mode = proc::Stdio::Null;
    auto spawned = proc::spawn_guarded(command);
    if (!spawned) {
        s.error = "grok çalıştırılamadı: " + spawned.error().message;
        return;
    }
    proc::Child child = std::move(*spawned);
    // Shared, because the protocol object writes through it and it must still be there to be
    // closed after that object is gone.
    auto in = std::make_shared<StdinHandle>(child.take_stdin(), "grok status");
    // Applies to each request on its own, so three slow answers can together take up to three
    // times this long.
    auto const limit = timings().status_limit;
    {
        Acp acp(in, child.take_stdout());
        auto init = acp.request("initialize", initialize_params(), limit);
        if (failed(init)) {
            s.error = std::get<AcpErr>(init).message();
        } else {
            // Read before the subscription is asked for, so the model list survives a failure of
            // that request.
            parse_models(std::get<Json>(init), s);
            auto sub = acp.request(vendor_method("/auth/check_subscription"), Json::object(), limit);
            if (failed(sub)) {
                s.error = std::get<AcpErr>(sub).message();
            } else {
                Json const& answer = std::get<Json>(sub);
                // Only a JSON true counts. A missing field, the text "true" or the number 1 all
                // leave the user logged out.
                s.logged_in = answer.is_object() && answer.contains("authenticated") && answer["authenticated"] == Json(true);
                if (answer.is_object() && answer.contains("meta"))
                    s.subscription = answer["meta"];
                if (s.logged_in) {
                    // Asked only when logged in. A failure is not reported as an error, since the
                    // rest of the status is still valid; the billing field just keeps its initial
                    // value.
                    auto billing = acp.request(vendor_method("/billing"), Json::object(), limit);
                    if (!failed(billing))
                        s.billing = std::get<Json>(billing);
                }
            }
        }
    }
    // End of input is the agent's cue to leave by itself; the loop below gives it until the
    // deadline to do so.
    in->close();
    auto const end = std::chrono::steady_clock::now() + timings().exit_wait;
    for (;;) {
        auto state = child.peek_exit();
        // Three ways out: the state can't be read, the child has exited, or the time is up.
        // Otherwise it looks again after 50 ms.
        if (!state || *state || std::chrono::steady_clock::now() >= end)
            break;
        child.pause(std::chrono::milliseconds(50));
    }
    // Runs even after a clean exit, since other members of the child's group may still be alive.
    // The wait that follows reaps the child.
    proc::kill_now(child);
    (void)child.wait();
    // Does nothing while a turn is running, so a status probe does not take helpers away from a
    // conversation.
    kill_helpers(home);
}

} // namespace

// Every key is present in the result: unset optional values become null and empty lists become [],
// so a reader needn't test for missing keys. The ordered JSON type keeps the keys in the order
// they are assigned here.
Json to_json(GrokStatus const& s)
{
    auto opt = [](std::optional<std::string> const& v) { return v ? Json(*v) : Json(nullptr); };
    Json models = Json::array();
    for (auto const& m : s.models) {
        Json efforts = Json::array();
        for (auto const& e : m.efforts) {
            Json ej;
            ej["id"] = e.id;
            ej["label"] = e.label;
            ej["default"] = e.is_default;
            efforts.push_back(std::move(ej));
        }
        Json mj;
        mj["id"] = m.id;
        mj["name"] = m.name;
        mj["efforts"] = std::move(efforts);
        models.push_back(std::move(mj));
    }
    Json j;
    j["found"] = s.found;
    j["path"] = opt(s.path);
    j["version"] = opt(s.version);
    j["logged_in"] = s.logged_in;
    j["subscription"] = s.subscription;
    j["billing"] = s.billing;
    j["models"] = std::move(models);
    j["default_model"] = opt(s.default_model);
    j["error"] = opt(s.error);
    return j;
}

// Takes what it can from the "initialize" answer and reports no error: a missing or mistyped part
// is skipped. Models are appended to those already in `into`, and repeated ids are kept.
void parse_models(Json const& answer, GrokStatus& into)
{
    Json::json_pointer const state_at("/_meta/modelState");
    if (!answer.is_object() || !answer.contains(state_at))
        return;
    Json const& state = answer.at(state_at);
    if (!state.is_object())
        return;
    // Handled apart from the list, so a default model is kept even when no list came with it; it
    // is not checked against the list either.
    if (auto it = state.find("currentModelId"); it != state.end() && it->is_string())
        into.default_model = it->get<std::string>();
    auto list = state.find("availableModels");
    if (list == state.end() || !list->is_array())
        return;
    for (auto const& m : *list) {
        // The id is the one field a model can't do without. One bad entry is dropped and the
        // others are still read.
        if (!m.is_object() || !m.contains("modelId") || !m["modelId"].is_string())
            continue;
        GrokModel model;
        model.id = m["modelId"].get<std::string>();
        // Falls back to the id, so a model has a name to show unless its "name" is an empty text.
        model.name = m.contains("name") && m["name"].is_string() ? m["name"].get<std::string>() : model.id;
        Json::json_pointer const efforts_at("/_meta/reasoningEfforts");
        if (m.contains(efforts_at) && m.at(efforts_at).is_array()) {
            for (auto const& e : m.at(efforts_at)) {
                if (!e.is_object() || !e.contains("id") || !e["id"].is_string())
                    continue;
                GrokEffort effort;
                effort.id = e["id"].get<std::string>();
                effort.label = e.contains("label") && e["label"].is_string() ? e["label"].get<std::string>() : "";
                // The type is tested before the read because get<bool>() throws on a value that is
                // not a boolean.
                effort.is_default = e.contains("default") && e["default"].is_boolean() && e["default"].get<bool>();
                model.efforts.push_back(std::move(effort));
            }
        }
        into.models.push_back(std::move(model));
    }
}

// Takes the second word, as in "grok 1.2.3 (abc)", which gives "1.2.3". The word's form is not
// checked; output with fewer than two words gives none.
std::optional<std::string> version_word(std::string_view output)
{
    auto w = words(output);
    if (w.size() < 2)
        return std::nullopt;
    return w[1];
}

// Each step needs the one before: the program, then the home its commands run in, then the version
// and the agent. `found` and `path` are set before the home is prepared, so they hold even if that
// fails.
GrokStatus grok_status(app::Host& host)
{
    GrokStatus s;
    auto grok = engine_kit::locate_grok(engine_kit::Wait::Yes);
    if (!grok) {
        s.error = "grok bulunamadı";
        return s;
    }
    s.found = true;
    s.path = *grok;
    auto home = prepare_home(host, engine_kit::mcp_endpoint(), std::nullopt);
    if (!home) {
        s.error = home.error().message;
        return s;
    }
    // Bounded: a grok that hangs on "--version" must not hold the status.
    proc::Command version = base_command(*grok, *home, engine_kit::Wait::Yes);
    version.args = { "--version" };
    // A failed run only leaves the version unset; the agent is probed all the same.
    if (auto probed = proc::run_keeping_output(std::move(version), std::nullopt, timings().version_limit))
        s.version = version_word(probed->captured.stdout_text);
    probe_agent(*grok, *home, s);
    return s;
}

util::Result<std::string> grok_update()
{
    auto grok = engine_kit::locate_grok(engine_kit::Wait::Yes);
    if (!grok)
        return util::Error::of(util::ErrorKind::NotFound, "grok bulunamadı");
    // The user's own installation: no private home, the updater left on.
    proc::Command command { .program = *grok, .args = { "update" }, .env = { { "GROK_HOME", std::nullopt }, { "GROK_DISABLE_AUTOUPDATER", std::nullopt } } };
    auto ran = proc::run_keeping_output(std::move(command), std::nullopt, timings().update_limit);
    if (!ran)
        return ran.error();
    // Error output goes last, so on success its last non-blank line wins over anything on standard
    // output.
    std::string const text = ran->captured.stdout_text + ran->captured.stderr_text;
    // Tested before success, so a run cut off by the limit is reported as a timeout whatever else
    // was captured.
    if (ran->timed_out)
        return util::Error::of(util::ErrorKind::Timeout, std::string(proc::timeout_text));
    if (ran->captured.success) {
        // Stays empty if the updater printed nothing but white space, and is then returned as a
        // successful empty text.
        std::string last;
        for (std::string_view line : util::text::split_lines(text))
            if (auto const trimmed = util::text::trim_white_space(line); !trimmed.empty())
                last = std::string(trimmed);
        return last;
    }
    // Cut by code points and not bytes, so a Turkish letter at the limit is not split.
    return util::Error { std::string(util::text::prefix_code_points(text, 300)) };
}

util::Result<void> open_login(app::Host& host)
{
    auto grok = engine_kit::locate_grok(engine_kit::Wait::No);
    if (!grok)
        return util::Error::of(util::ErrorKind::NotFound, "grok bulunamadı");
    // Only the failure matters here; the path itself is not used, because the login runs outside
    // the private home.
    if (auto home = prepare_home(host, engine_kit::mcp_endpoint(), std::nullopt); !home)
        return home.error();
    // The user's own Grok, without an API key variable and without the
    // private home, so the login lands in the user's own login file (which
    // the private home links to).
    return engine_kit::open_in_terminal("/usr/bin/env", { "-u", "XAI_API_KEY", "-u", "GROK_HOME", *grok, "login" });
}

} // namespace byo_grok
