#pragma once
// The Antigravity engine's test bench: the common engine bench with the
// fake agent installed as `agy` and the real gate executable behind its
// hooks, and the engine's send and home paths.

#include "byo_agy/agy.h"
#include "support/engine_bench.h"

namespace agytest {

using namespace testsupport;

class AgyEngine : public EngineBench {
protected:
    AgyEngine() : EngineBench({ .program = "agy", .tag = "agy", .event = "agy-event", .home = "user" }) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo_agy::set_gate_program(VZ_GATE_EXECUTABLE);
    }

    void TearDown() override
    {
        byo_agy::stop_all();
        expect_runs_gone(3s);
        expect_pid_file_gone("grandchild.pid", 3s, "grandchild");
        EXPECT_TRUE(byo_agy::idle());
    }

    util::Result<void> send(std::string const& conv, std::string const& text = "merhaba",
        std::optional<std::string> conversation = std::nullopt, std::string const& model = "gemini-3-pro",
        std::optional<std::string> token = "tok-1", std::string const& url = mcp_url)
    {
        return byo_agy::agy_send(host(), conv, conversation, model, "Sen bir hukuk asistanısın.", url, token, text);
    }

    fs::path home() const { return root() / "data/agy/home"; }
    fs::path cli() const { return home() / ".gemini/antigravity-cli"; }
    fs::path token_file() const { return home() / ".gemini/config/mcp_config.json"; }
};

} // namespace agytest
