// Reading large configuration files: a 50 MB .claude.json classified for
// the status (goal: under 200 ms) and an entry added to an OpenCode file
// with 200,000 servers, each beside its floor: reading the file's bytes
// (and for the .claude.json, the JSON parser run with a handler that keeps
// nothing).
// Usage: connect_parse_bench [runs]   (default 5)

#include "connect/opencode.h"
#include "connect/scan.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times each operation with one median helper over inputs built in memory and written below a
// temporary HOME, so the connector's lookups land on generated files. The same text serves the
// work being measured and its floors. The .claude.json stays unchanged through its runs, while the
// OpenCode file is written anew for each add. A wrong result aborts the program, so no figure is
// printed for work that failed.
template <class F>
double median_ms(int runs, F&& f)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        auto const begin = Clock::now();
        f();
        // The clock is read before push_back stores the value, so growth of the vector is not part
        // of the sample.
        v.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(v.begin(), v.end());
    // Needs at least one run. An even count takes the upper middle: 4 runs give index 2, the third
    // smallest.
    return v[v.size() / 2];
}

// A .claude.json as a long-used Claude Code leaves it: many projects, each
// with its settings and a prompt history.
std::string claude_json(std::size_t bytes)
{
    std::string t = R"({"numStartups": 812, "mcpServers": {"velorin": {"type": "http", "url": "https://mcp.velorin.ai/mcp"}}, "projects": {)";
    // Size is checked before each project, so the text passes the target by less than one project.
    for (int i = 0; t.size() < bytes; ++i) {
        t += (i ? ",\n" : "") + std::string(R"(    "/home/avukat/dosyalar/dava-)") + std::to_string(i) + R"(": {"allowedTools": [], "history": [)";
        // The backslashes survive the raw string, so the parser meets escaped quotes as well as
        // non-ASCII letters in each prompt.
        for (int h = 0; h < 8; ++h)
            t += (h ? ", " : "") + std::string(R"({"display": "Yargıtay kararlarında kira tespit davası emsal \"arama\" )") + std::to_string(h)
                + R"(", "pastedContents": {}})";
        t += R"(], "mcpServers": {}, "hasTrustDialogAccepted": true, "lastCost": 0.4127})";
    }
    return t + "}}";
}

// Returning true from a callback tells the parser to go on, so the whole text is tokenized without
// building a tree.
struct Nothing : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, string_t const&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max turns that into one run, which keeps the
    // median's vector filled.
    int const runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    testsupport::TempDir home("vz-connect-parse-bench");
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("CLAUDE_CONFIG_DIR");

    std::string const big = claude_json(50u << 20);
    home.write(".claude.json", big, 0600);
    double const read = median_ms(runs, [&] { (void)connector::read_config_text(home.file(".claude.json")); });
    double const lex = median_ms(runs, [&] {
        Nothing n;
        (void)nlohmann::json::sax_parse(big, &n);
    });
    double const detect = median_ms(runs, [&] {
        // The one match is the top-level server; every project's own mcpServers is empty.
        if (connector::detect("claude_code").ours.size() != 1)
            std::abort();
    });
    std::printf(".claude.json %.1f MB: detect %.1f ms (goal 200 ms); floor: read %.1f ms, parse keeping nothing %.1f ms\n",
        double(big.size()) / (1 << 20), detect, read, lex);

    std::string oc = "{\n  // servers\n  \"mcp\": {\n";
    // Every entry ends in a comma, the last included, so with the comment above this is not strict
    // JSON.
    for (int i = 0; i < 200'000; ++i)
        oc += "    \"s" + std::to_string(i) + "\": {\"type\": \"local\", \"command\": [\"srv\"]},\n";
    oc += "  }\n}\n";
    double const add = median_ms(runs, [&] {
        // Restoring the file keeps each run from meeting the entry added by the one before; this
        // write is counted in the figure.
        auto const path = home.write(".config/opencode/opencode.json", oc, 0600);
        if (!connector::add_opencode_entry(path).ok())
            std::abort();
    });
    double const oc_read = median_ms(runs, [&] { (void)connector::read_config_text(home.file(".config/opencode/opencode.json")); });
    std::printf("opencode.json with 200,000 servers (%.1f MB): add %.1f ms; floor: read %.1f ms\n", double(oc.size()) / (1 << 20), add, oc_read);
}
