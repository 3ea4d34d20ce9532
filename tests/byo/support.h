#pragma once
// The Claude engine's test bench: the common engine bench with the fake
// agent installed as `claude`, and the Claude engine's start.

#include "byo/byo.h"
#include "engine_kit/settings.h"
#include "support/engine_bench.h"

namespace byotest {

using namespace testsupport;

class Bench : public EngineBench {
protected:
    Bench() : EngineBench({ .program = "claude", .tag = "byo", .event = "", .unset = { "CLAUDE_CONFIG_DIR" } }) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        byo::set_reaper_timers({});
    }

    void TearDown() override
    {
        byo::stop_all();
        expect_runs_gone(3s);
        expect_pid_file_gone("grandchild.pid", 3s, "grandchild");
    }

    util::Result<void> start(std::string const& conv, std::string const& model = "sonnet",
        std::optional<std::string> effort = std::nullopt, bool web = false,
        std::optional<std::string> token = "tok-1", bool resume = false, std::string const& sid = "sess-1",
        std::string const& url = mcp_url)
    {
        return byo::byo_start(host(), conv, sid, resume, model, effort, "Sen bir hukuk asistanısın.", url, token, web);
    }

    // The process of the run whose working folder is `conv`'s.
    pid_t pid_of(std::string const& conv)
    {
        for (pid_t pid : run_pids())
            if (record_of(pid)["cwd"].get<std::string>().ends_with("/byo/" + conv + "/work"))
                return pid;
        return 0;
    }

    fs::path conv_dir(std::string const& conv) { return root() / "data/byo" / conv; }
};

} // namespace byotest
