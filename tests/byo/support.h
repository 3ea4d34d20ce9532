#pragma once
// The Claude engine's test bench: the common engine bench with the fake
// agent installed as `claude`, and the Claude engine's start.

#include "byo/byo.h"
#include "engine_kit/settings.h"
#include "support/engine_bench.h"

namespace byotest {

using namespace testsupport;

// The CLI refuses a session id that is not a UUID, as the page never sends.
inline std::string const sid1 = "8c5e2f4a-1b3d-4e6f-8a9b-0c1d2e3f4a5b";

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
        std::optional<std::string> token = "tok-1", bool resume = false, std::string const& sid = sid1,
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

    // The number the start of `rec` gave its per-start files (the counter is
    // the process's, shared by every test that ran before).
    static int file_number(nlohmann::json const& rec)
    {
        auto const& argv = rec["argv"];
        for (std::size_t i = 0; i + 1 < argv.size(); ++i)
            if (argv[i] == "--mcp-config") {
                std::string const name = fs::path(argv[i + 1].get<std::string>()).filename();
                return std::stoi(name.substr(4)); // "mcp-<n>.json"
            }
        return -1;
    }
};

} // namespace byotest
