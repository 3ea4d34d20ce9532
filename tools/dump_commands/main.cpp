// dump_commands: prints the command table as JSON, sorted by name:
//   [{"name": "...", "mode": "sync"|"async", "raw": bool,
//     "args": [{"key": "...", "kind": "string"|"string?"|...}]}, ...]
// The web interface's `Commands` map is compared with this list by a test,
// so the page and the host cannot drift apart.
//
// dump_commands --shapes prints the keys of what the page reads back: the
// results of the status and model commands, serialised by the engines' own
// `to_json`, and the payloads of the engine events, emitted through the
// engines' own emitters into a recording host:
//   {"results": {"byo_status": [...], ...}, "events": {"byo-event": [...], ...}}

#include "app/table.h"
#include "app_core/command.h"
#include "app_core/host.h"
#include "byo/byo.h"
#include "byo_agy/agy.h"
#include "byo_codex/codex.h"
#include "byo_cursor/cursor.h"
#include "byo_grok/engine.h"
#include "byo_opencode/opencode.h"
#include "engine_kit/emitter.h"
#include "engine_kit/turn_end.h"
#include "local_data_ops/local_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace {

// Remembers the keys of every payload emitted under each event name.
class RecordingHost final : public app::Host {
public:
    std::map<std::string, std::set<std::string>> keys;

    void emit(std::string_view event, nlohmann::json payload) override
    {
        auto& k = keys[std::string(event)];
        for (auto const& [key, value] : payload.items())
            k.insert(key);
    }
    std::filesystem::path data_dir() const override { return "/nonexistent"; }
    bool has_window(std::string_view) const override { return false; }
    bool request_exit(int) override { return false; }
};

template <typename J>
nlohmann::ordered_json key_list(J const& object)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto const& [key, value] : object.items())
        out.push_back(key);
    return out;
}

int dump_shapes()
{
    nlohmann::ordered_json results;
    results["agy_status"] = key_list(byo_agy::to_json(byo_agy::AgyStatus {}));
    results["byo_status"] = key_list(byo::to_json(byo::ByoStatus {}));
    results["claude_models"] = key_list(byo::to_json(byo::ClaudeModel {}));
    results["codex_models"] = key_list(byo_codex::to_json(byo_codex::CodexModel {}));
    results["codex_status"] = key_list(byo_codex::to_json(byo_codex::CodexStatus {}));
    results["cursor_status"] = key_list(byo_cursor::to_json(byo_cursor::CursorStatus {}));
    results["grok_status"] = key_list(byo_grok::to_json(byo_grok::GrokStatus {}));
    results["opencode_status"] = key_list(byo_opencode::to_json(byo_opencode::OpencodeStatus {}));
    results["local_conv_delete"] = key_list(local_data::to_json(local_data::Report {}));
    results["local_data_wipe"] = key_list(local_data::to_json(local_data::Report {}));

    RecordingHost host;
    engine_kit::TurnEvents claude(host, "byo-event", engine_kit::Tail::None);
    claude.line("c", "{}");
    claude.end("c");
    for (char const* name : { "agy-event", "codex-event", "cursor-event", "grok-event", "opencode-event" }) {
        engine_kit::TurnEvents turn(host, name);
        turn.line("c", "{}");
        turn.end("c", 1, std::string("x"));
    }
    nlohmann::ordered_json events;
    for (auto const& [name, keys] : host.keys)
        events[name] = nlohmann::ordered_json(std::vector<std::string>(keys.begin(), keys.end()));

    nlohmann::ordered_json out;
    out["results"] = std::move(results);
    out["events"] = std::move(events);
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--shapes") == 0)
        return dump_shapes();

    std::vector<app::CommandSpec const*> rows;
    for (auto const& c : app::commands())
        rows.push_back(&c);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->name < b->name; });

    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto const* c : rows) {
        nlohmann::ordered_json row;
        row["name"] = c->name;
        row["mode"] = c->mode == app::Mode::Sync ? "sync" : "async";
        row["raw"] = c->raw;
        row["args"] = nlohmann::ordered_json::array();
        for (auto const& a : c->args)
            row["args"].push_back({ { "key", a.key }, { "kind", a.kind } });
        out.push_back(std::move(row));
    }
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}
