#pragma once
// The Grok engine's test world: the common engine bench with the fake agent
// installed as `grok` and the real gate executable as the configured hook,
// the engine's send, and readers for the protocol lines of a turn.

#include "byo_grok/engine.h"
#include "support/engine_bench.h"

namespace groktest {

using namespace testsupport;
using Json = nlohmann::json;

// The `line`s of `conv` parsed, in order (the final event left out).
inline std::vector<nlohmann::ordered_json> parsed_lines(std::string const& conv)
{
    std::vector<nlohmann::ordered_json> out;
    for (auto const& line : host().lines(conv))
        out.push_back(nlohmann::ordered_json::parse(line));
    return out;
}

class Bench : public EngineBench {
protected:
    Bench() : EngineBench({ .program = "grok", .tag = "grok", .event = "grok-event" }) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo_grok::set_gate_executable(std::string(VZ_GATE_EXECUTABLE));
        byo_grok::Timings t;
        t.stop_grace = 600ms;
        t.status_limit = 5s;
        t.request_limit = 10s;
        byo_grok::set_timings(t);
    }

    void TearDown() override
    {
        byo_grok::stop_all();
        expect_runs_gone(3s);
        // Grok's helper is looked at once, not waited for: it must be gone
        // by the time the runs are.
        if (auto h = read_file(root() / "fake/helper.pid"); !h.empty() && alive(std::stoi(h))) {
            ::kill(std::stoi(h), SIGKILL);
            ADD_FAILURE() << "helper left running";
        }
    }

    util::Result<void> send(std::string const& conv, std::optional<std::string> sid = std::nullopt,
        std::optional<std::string> model = std::nullopt, std::optional<std::string> effort = std::nullopt,
        std::string const& url = mcp_url, std::optional<std::string> token = "tok-1")
    {
        return byo_grok::grok_send(host(), conv, sid, model, effort, "  Sen bir hukuk asistanısın.\n", url, token, "Merhaba");
    }

    // Every input line of the latest run, parsed.
    std::vector<nlohmann::ordered_json> last_input()
    {
        auto pids = run_pids();
        std::vector<nlohmann::ordered_json> out;
        if (pids.empty())
            return out;
        std::istringstream in(stdin_of(pids.back()));
        for (std::string line; std::getline(in, line);)
            out.push_back(nlohmann::ordered_json::parse(line));
        return out;
    }

    std::vector<std::string> methods_sent()
    {
        std::vector<std::string> out;
        for (auto const& m : last_input())
            if (m.contains("method"))
                out.push_back(m["method"]);
        return out;
    }

    fs::path home() const { return root() / "data/grok/home"; }
};

} // namespace groktest
