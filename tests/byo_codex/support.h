#pragma once
// The Codex engine's test bench: the common engine bench with the fake
// agent installed as `codex`, the engine's send, and readers for what the
// host wrote to an app-server.

#include "byo_codex/codex.h"
#include "support/engine_bench.h"

namespace codextest {

using namespace testsupport;

class Bench : public EngineBench {
protected:
    Bench() : EngineBench({ .program = "codex", .tag = "codex", .event = "codex-event", .unset = { "CODEX_HOME" } }) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo_codex::AppTimers timers;
        timers.initialize = 3s;
        byo_codex::set_app_timers(timers);
        byo_codex::set_reaper_timers({ .idle = 900s, .tick = 100ms });
        byo_codex::reset_models_cache();
    }

    void TearDown() override
    {
        byo_codex::stop_all();
        expect_runs_gone(3s);
    }

    util::Result<void> send(std::string const& conv, std::optional<std::string> thread = std::nullopt,
        std::optional<std::string> token = "tok-1", std::optional<std::string> model = std::nullopt,
        std::optional<std::string> effort = std::nullopt, std::string const& text = "Emsal kararları bul",
        std::string const& url = mcp_url)
    {
        return byo_codex::codex_send(host(), conv, thread, "Sen bir hukuk asistanısın.", url, token, text, model, effort);
    }

    // The JSON messages the host wrote to an app-server.
    std::vector<nlohmann::json> messages_to(pid_t pid)
    {
        std::vector<nlohmann::json> out;
        std::istringstream in(stdin_of(pid));
        for (std::string line; std::getline(in, line);)
            if (auto j = nlohmann::json::parse(line, nullptr, false); !j.is_discarded())
                out.push_back(j);
        return out;
    }

    std::vector<std::string> methods_to(pid_t pid)
    {
        std::vector<std::string> out;
        for (auto const& m : messages_to(pid))
            if (m.contains("method"))
                out.push_back(m["method"]);
        return out;
    }
};

} // namespace codextest
