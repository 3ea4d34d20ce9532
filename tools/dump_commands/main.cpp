// dump_commands: prints the command table as JSON, sorted by name:
//   [{"name": "...", "mode": "sync"|"async", "raw": bool,
//     "args": [{"key": "...", "kind": "string"|"string?"|...}]}, ...]
// The web interface's `Commands` map is compared with this list by a test,
// so the page and the host cannot drift apart.

#include "app/table.h"
#include "app_core/command.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

int main()
{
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
