// connect_status wall time with all eight clients present and every login
// probe running (fake tools in a temporary home that take 200 ms each),
// beside the same states computed one after another.
// Usage: connect_bench [runs]   (default 5)

#include "connect/state.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy, so sorting leaves the caller's order alone. Five values give the third smallest,
// four give the upper of the middle two. The list must not be empty, which main ensures by doing
// at least one run.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // atoi returns 0 for text that is not a number, and max lifts that to 1, so "abc" and "0" both
    // mean one run.
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testsupport::TempDir home("vz-connect-bench");
    ::setenv("HOME", home.path().c_str(), 1);
    // This object is spliced into the JSON configurations below as the value of "velorin"; the
    // "}}" after it closes the two objects around it. The outer key differs by client: mcpServers,
    // servers or mcp.
    std::string const entry = R"({"url": "https://mcp.velorin.ai/mcp"})";
    home.write(".claude.json", R"({"mcpServers": {"velorin": )" + entry + "}}", 0644);
    home.write(".codex/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n", 0644);
    home.write(".cursor/mcp.json", R"({"mcpServers": {"velorin": )" + entry + "}}", 0644);
    home.write(".config/Code/User/mcp.json", R"({"servers": {"velorin": )" + entry + "}}", 0644);
    home.write(".grok/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n", 0644);
    home.write(".gemini/config/mcp_config.json", R"({"mcpServers": {"velorin": )" + entry + "}}", 0644);
    home.write(".config/opencode/opencode.json", R"({"mcp": {"velorin": )" + entry + "}}", 0644);
    // Maps a client's id to its program's file name, and the two can differ, as with claude_code
    // and claude.
    std::map<std::string, std::string> const tools {
        { "claude_code", "claude" }, { "codex", "codex" }, { "cursor", "cursor-agent" },
        { "grok", "grok" }, { "agy", "agy" }, { "opencode", "opencode" },
    };
    // One script stands in for every tool, and its output line carries both a JSON object and
    // plain words. Mode 0755 makes it executable.
    for (auto const& [client, name] : tools)
        home.write("bin/" + name, "#!/bin/sh\nsleep 0.2\necho '{\"loggedIn\": true} logged in as x gemini'\n", 0755);
    // Clients without an entry in tools get no program. The lambda refers to tools and home, so
    // both must outlive box.
    connector::Toolbox const box {
        .locate = [&](std::string const& client) -> std::optional<std::string> {
            auto it = tools.find(client);
            return it == tools.end() ? std::nullopt : std::optional(home.file("bin/" + it->second));
        },
        .path = [] { return std::optional<std::string>(); },
        .install_url = [](std::string const&) { return std::string(); },
    };

    std::vector<double> parallel, serial;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        auto all = connector::status_of_all(true, box);
        parallel.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // The serial pass uses the same flag and box as the parallel one, so only the scheduling
        // differs. Six tools sleeping 200 ms, each run once in sequence, need at least 1200 ms;
        // fully overlapped they need little more than 200 ms.
        t0 = Clock::now();
        for (auto id : connector::client_ids)
            (void)connector::client_state(std::string(id), true, box);
        serial.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("connect_status with 8 clients, probes of 200 ms, %d runs (median)\n", runs);
    std::printf("  parallel (connect_status): %7.1f ms\n", median(parallel));
    std::printf("  one after another        : %7.1f ms\n", median(serial));
    return 0;
}
