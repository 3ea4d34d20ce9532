#pragma once
// The OpenCode engine's test bench: the common engine bench with the fake
// agent installed as `opencode` (a copy: the version cache looks at its
// modification time), the engine's send, and its private tree.

#include "byo_opencode/opencode.h"
#include "support/engine_bench.h"

namespace octest {

using namespace testsupport;
using json = nlohmann::json;

class Opencode : public EngineBench {
protected:
    Opencode()
        : EngineBench({ .program = "opencode",
              .tag = "oc",
              .event = "opencode-event",
              .unset = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "OPENCODE_CONFIG", "VELORIN_MCP_TOKEN" },
              .copy = true })
    {
    }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo_opencode::Timers t;
        t.provider_watchdog = 600ms;
        t.export_limit = 10s;
        byo_opencode::set_timers(t);
        byo_opencode::forget_cached_version();
    }

    void TearDown() override
    {
        byo_opencode::stop_all();
        EXPECT_TRUE(eventually([] { return !byo_opencode::any_turn(); }));
        expect_runs_gone(5s);
    }

    util::Result<void> send(std::string const& conv, std::optional<std::string> session = std::nullopt,
        std::optional<std::string> model = std::nullopt, std::string const& text = "Soru: zamanaşımı?",
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_opencode::opencode_send(host(), conv, session, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    // The records of the runs whose first argument is `command` ("run",
    // "export", ...).
    std::vector<json> records(std::string const& command)
    {
        std::vector<json> out;
        for (pid_t pid : runs_of(command))
            out.push_back(record_of(pid));
        return out;
    }

    fs::path tree() const { return root() / "data/opencode"; }
};

} // namespace octest
