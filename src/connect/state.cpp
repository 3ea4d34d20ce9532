/*
 * Works out how far each client is set up for the service and reports it as JSON. client_state
 * reads the configuration files through detect, and asks the client's own tool about the login
 * only when a healthy entry was found and the caller wants the probe. status_of_all does this on
 * parallel threads, each writing to a slot of its own, and puts the answers together after the
 * joins. The two commands at the end wrap these functions, with `light` switching the probe off.
 */
#include "connect/state.h"

#include "connect/clients.h"

#include <map>
#include <thread>

namespace connector {

namespace {

using OJson = nlohmann::ordered_json;

bool has(std::string const& text, char const* phrase) { return text.find(phrase) != std::string::npos; }

// The login probe of a connected client: signed_in, and outdated for Grok.
void probe_login(std::string const& client, ClientState& s, Toolbox const& tools)
{
    // Returning without touching signed_in leaves it empty, which to_json reports as null: not
    // known, as opposed to false.
    if (client == "vscode" || client == "opencode" || client == "claude")
        return;
    auto const exe = tools.locate(client);
    if (!exe)
        return;
    if (client == "claude_code") {
        auto r = probe_raw(tools, *exe, { "auth", "status" });
        if (!r)
            return;
        // Text printed before the JSON is skipped: "note {..." is parsed from the brace on.
        // Without a brace the empty string is parsed, which fails without throwing and makes
        // signed_in false, not unknown.
        auto const brace = r->stdout_text.find('{');
        auto v = OJson::parse(brace == std::string::npos ? std::string() : r->stdout_text.substr(brace), nullptr, false);
        s.signed_in = v.is_object() && v.contains("loggedIn") && v["loggedIn"].is_boolean() && v["loggedIn"].get<bool>();
        return;
    }
    std::vector<std::string> args;
    if (client == "codex")
        args = { "login", "status" };
    else if (client == "cursor")
        args = { "status" };
    else
        args = { "models" }; // agy, grok
    auto r = probe(tools, *exe, args);
    if (!r)
        return;
    auto const& [ok, text] = *r;
    // "not logged in" contains "logged in", so the second test is needed to tell them apart. The
    // phrases are lower case because probe lowers the output.
    if (client == "codex")
        s.signed_in = ok && has(text, "logged in") && !has(text, "not logged in");
    else if (client == "cursor")
        s.signed_in = has(text, "logged in as");
    else if (client == "agy")
        s.signed_in = ok && !has(text, "sign in") && has(text, "gemini");
    else if (client == "grok") {
        // Tested before the login, since a tool refused for its age says nothing about it;
        // signed_in then stays empty.
        if (has(text, "426") || has(text, "upgrade required") || has(text, "outdated") || has(text, "update to version"))
            s.outdated = true;
        else
            s.signed_in = ok && !has(text, "not authenticated");
    }
}

} // namespace

OJson ClientState::to_json() const
{
    OJson j;
    j["installed"] = installed;
    j["connected"] = connected;
    j["entry"] = entry == EntryState::Ok ? "ok" : entry == EntryState::Broken ? "broken" : "missing";
    j["problem"] = problem ? OJson(std::string(problem_text(*problem))) : OJson(nullptr);
    j["outdated"] = outdated;
    j["signed_in"] = signed_in ? OJson(*signed_in) : OJson(nullptr);
    j["add_name"] = add_name;
    return j;
}

ClientState client_state(std::string const& client, bool with_probe, Toolbox const& tools)
{
    ClientState s;
    if (client == "claude") {
        s.installed = app_installed("claude");
        s.add_name = "velorin";
        return s;
    }
    auto const found = detect(client);
    // The order ranks the findings: one healthy entry outweighs broken ones, and a file that does
    // not parse or a taken name counts only when no entry of ours was found.
    if (found.first_ok()) {
        s.entry = EntryState::Ok;
        s.connected = true;
    } else if (!found.ours.empty()) {
        s.entry = EntryState::Broken;
        s.problem = found.ours.front().problem;
    } else if (found.unparsable) {
        s.entry = EntryState::Broken;
        s.problem = Problem::Unparsable;
    } else if (std::find(found.foreign.begin(), found.foreign.end(), "velorin") != found.foreign.end()) {
        // Only the first choice of name counts as a clash here; a foreign "velorin-ai" alone
        // leaves the entry Missing.
        s.entry = EntryState::Broken;
        s.problem = Problem::NameClash;
    }
    s.installed = client == "cursor" || client == "vscode" ? app_installed(client)
        : client == "agy"                                 ? (tools.locate(client).has_value() || app_installed(client))
                                                          : tools.locate(client).has_value();
    s.add_name = found.add_name();
    if (with_probe && s.connected)
        probe_login(client, s, tools);
    return s;
}

OJson status_of_all(bool with_probe, Toolbox const& tools)
{
    // All keys exist before the first thread starts, so the later look-ups insert nothing, and
    // references to map elements stay valid.
    std::map<std::string, std::optional<ClientState>> results;
    for (auto id : client_ids)
        results[std::string(id)];
    std::vector<std::thread> threads;
    for (auto id : client_ids) {
        if (id == "claude")
            continue;
        auto& slot = results[std::string(id)];
        threads.emplace_back([&slot, id, with_probe, &tools] {
            // An exception leaving a thread's function would end the whole program.
            try {
                slot = client_state(std::string(id), with_probe, tools);
            } catch (...) {
                // The default state stands for a check that failed.
            }
        });
    }
    try {
        results["claude"] = client_state("claude", false, tools);
    } catch (...) {
    }
    // The threads hold references to `results` and `tools`, so they must finish before the slots
    // are read or this function returns.
    for (auto& t : threads)
        t.join();
    OJson all = OJson::object();
    for (auto id : client_ids) {
        auto const& r = results[std::string(id)];
        all[std::string(id)] = (r ? *r : ClientState {}).to_json();
    }
    return all;
}

nlohmann::json connect_status(std::optional<bool> light)
{
    // A missing `light` counts as false, so the probe runs by default.
    return nlohmann::json(status_of_all(!light.value_or(false)));
}

util::Result<nlohmann::json> connect_client_status(std::string const& client, std::optional<bool> light)
{
    if (!is_client(client))
        return util::Error { text_unknown_client };
    return nlohmann::json(client_state(client, !light.value_or(false)).to_json());
}

} // namespace connector
