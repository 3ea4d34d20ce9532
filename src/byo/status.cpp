// Claude Code status and models: short probes of the user's `claude`.

#include "byo/byo.h"

#include "engine_kit/discovery.h"
#include "engine_kit/filters.h"
#include "proc/probe.h"
#include "util/text.h"

#include <cstdio>
#include <filesystem>

namespace byo {

namespace {

// Each probe gets its own limit, so the two probes in status_blocking can together take up to 30
// seconds, on top of the time spent locating the executable.
constexpr auto probe_limit = std::chrono::seconds(15);
constexpr auto models_limit = std::chrono::seconds(20);

// Gives none for a missing key, a value that is not a string, or a j that is not an object, so
// callers can pass unchecked JSON without get throwing a type error.
std::optional<std::string> string_member(nlohmann::json const& j, char const* key)
{
    if (!j.is_object())
        return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// An absent value becomes JSON null, so its key still appears in the output and the reader sees
// the same set of keys every time.
template<typename T>
nlohmann::ordered_json opt(std::optional<T> const& v)
{
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// A string that is blank after trimming counts as absent. That lets parse_claude_models keep the
// id as label when displayName is only spaces.
std::optional<std::string> trimmed_text(nlohmann::json const& j, char const* key)
{
    auto s = string_member(j, key);
    if (!s)
        return std::nullopt;
    auto t = util::text::trim_white_space(*s);
    if (t.empty())
        return std::nullopt;
    return std::string(t);
}

} // namespace

nlohmann::ordered_json to_json(ByoStatus const& s)
{
    nlohmann::ordered_json j;
    j["found"] = s.found;
    j["path"] = opt(s.path);
    j["version"] = opt(s.version);
    j["logged_in"] = s.logged_in;
    j["auth_method"] = opt(s.auth_method);
    j["email"] = opt(s.email);
    j["subscription"] = opt(s.subscription);
    j["error"] = opt(s.error);
    return j;
}

nlohmann::ordered_json to_json(ClaudeModel const& m)
{
    nlohmann::ordered_json j;
    j["id"] = m.id;
    j["label"] = m.label;
    j["description"] = opt(m.description);
    j["efforts"] = m.efforts;
    return j;
}

namespace {
// Fills the record in stages: location, version, then login. An early return keeps what is already
// known, so a failed login probe still reports found, path and version next to the error.
ByoStatus status_blocking()
{
    ByoStatus status;
    auto claude = engine_kit::locate(engine_kit::Wait::Yes);
    if (!claude) {
        status.error = "claude bulunamadı";
        return status;
    }
    status.found = true;
    status.path = *claude;

    proc::Command version = base_command(*claude);
    version.args = { "--version" };
    // A failed version probe is ignored on purpose: version stays empty, no error is set, and the
    // login probe still runs.
    if (auto ran = proc::run_with_timeout(version, std::nullopt, probe_limit))
        status.version = std::string(util::text::trim_white_space(ran->stdout_text));

    proc::Command auth = base_command(*claude);
    auth.args = { "auth", "status" };
    auto ran = proc::run_with_timeout(auth, std::nullopt, probe_limit);
    if (!ran) {
        status.error = ran.message();
        return status;
    }
    // With exceptions turned off, parse returns a discarded value for bad input. That, or any JSON
    // that is not an object, is replaced by an empty object, so the lookups below find nothing and
    // the fields keep their defaults.
    nlohmann::json j = nlohmann::json::parse(ran->stdout_text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        j = nlohmann::json::object();
    if (auto it = j.find("loggedIn"); it != j.end() && it->is_boolean())
        status.logged_in = it->get<bool>();
    status.auth_method = string_member(j, "authMethod");
    status.email = string_member(j, "email");
    // The presence of subscriptionType decides, not its type. If it is there but null, the result
    // is none and the older-style "subscription" key is not consulted.
    status.subscription = j.contains("subscriptionType") ? string_member(j, "subscriptionType")
                                                          : string_member(j, "subscription");
    return status;
}
} // namespace

ByoStatus byo_status()
{
    // A status never fails: whatever goes wrong inside gives the empty record.
    try {
        return status_blocking();
    } catch (...) {
        return ByoStatus {};
    }
}

// Scans the output line by line and returns the models of the first successful reply that yields
// at least one usable entry. Lines that do not fit are skipped, so other stream output may
// surround the reply; if none fits, the result is empty.
std::vector<ClaudeModel> parse_claude_models(std::string_view text)
{
    for (std::string_view line : util::text::split_lines(text)) {
        // A cheap text search that spares parsing unrelated lines. A line that merely mentions the
        // word gets through, and the shape checks below then drop it.
        if (line.find("control_response") == std::string_view::npos)
            continue;
        auto j = nlohmann::json::parse(util::text::trim_white_space(line), nullptr, false);
        if (j.is_discarded() || !j.is_object())
            continue;
        // The payload sits two levels deep, as in
        // {"response":{"subtype":"success","response":{"models":[...]}}}. Both levels must be
        // objects before anything is read from them.
        auto const* response = j.contains("response") && j["response"].is_object() ? &j["response"] : nullptr;
        if (response == nullptr || !response->contains("response") || !(*response)["response"].is_object())
            continue;
        auto subtype = j.value(nlohmann::json::json_pointer("/response/subtype"), nlohmann::json());
        if (!subtype.is_string() || subtype != "success")
            continue;
        nlohmann::json::json_pointer const models_ptr("/response/response/models");
        if (!j.contains(models_ptr) || !j.at(models_ptr).is_array())
            continue;
        std::vector<ClaudeModel> list;
        for (auto const& m : j.at(models_ptr)) {
            auto value = string_member(m, "value");
            if (!value)
                continue;
            std::string const id(util::text::trim_white_space(*value));
            // Validation runs on the trimmed id. Given " x1 ", "default" and "x1", and provided
            // valid_model accepts x1, the list ends up with the single entry x1.
            if (id.empty() || id == "default" || !engine_kit::valid_model(id))
                continue;
            bool dup = false;
            // The first entry with an id wins; later ones are dropped along with their label and
            // efforts.
            for (auto const& have : list)
                dup = dup || have.id == id;
            if (dup)
                continue;
            ClaudeModel model { .id = id, .label = id };
            auto supports = m.find("supportsEffort");
            auto levels = m.find("supportedEffortLevels");
            // Levels count only when supportsEffort is the boolean true. With supportsEffort false
            // and levels ["high"], efforts stays empty. Inside the array, levels that are not
            // strings or fail valid_effort are left out one by one.
            if (supports != m.end() && supports->is_boolean() && supports->get<bool>() && levels != m.end()
                && levels->is_array()) {
                for (auto const& level : *levels)
                    if (level.is_string() && engine_kit::valid_effort(level.get<std::string>()))
                        model.efforts.push_back(level.get<std::string>());
            }
            if (auto label = trimmed_text(m, "displayName"))
                model.label = *label;
            model.description = trimmed_text(m, "description");
            list.push_back(std::move(model));
        }
        // A reply whose entries were all filtered out does not end the search; a later line may
        // still supply a list.
        if (!list.empty())
            return list;
    }
    return {};
}

namespace {
// Asks for the list with one control request on standard input and hands the whole captured output
// to parse_claude_models.
std::vector<ClaudeModel> models_blocking()
{
    auto claude = engine_kit::locate(engine_kit::Wait::Yes);
    if (!claude)
        return {};
    proc::Command command = base_command(*claude);
    // temp_directory_path throws when there is no usable temporary directory; claude_models turns
    // that into an empty list.
    command.cwd = std::filesystem::temp_directory_path().string();
    command.args = { "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--no-session-persistence", "--strict-mcp-config", "--mcp-config", R"({"mcpServers":{}})", "--settings",
        R"({"disableAllHooks":true})", "--tools", "" };
    // The newline is a separate ordinary literal because a raw string would keep the backslash and
    // n as two characters. It ends the JSON line, which is the unit of stream-json input.
    auto ran = proc::run_with_timeout(command,
        std::string_view(R"({"type":"control_request","request_id":"velorin-models","request":{"subtype":"list_models"}})" "\n"),
        models_limit);
    if (!ran) {
        std::fprintf(stderr, "[byo] claude list_models failed: %s\n", ran.message().c_str());
        return {};
    }
    return parse_claude_models(ran->stdout_text);
}
} // namespace

std::vector<ClaudeModel> claude_models()
{
    // Failures of every kind come back as an empty list, so a caller cannot tell them from a reply
    // without models.
    try {
        return models_blocking();
    } catch (...) {
        return {};
    }
}

} // namespace byo
