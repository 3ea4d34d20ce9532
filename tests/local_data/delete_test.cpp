// The delete and the wipe against the real engines running the fake agent
// CLI: the order in which each engine's turn ends before any file goes, and
// a send racing a delete never leaving what the delete says it removed.

#include "byo/byo.h"
#include "byo_agy/agy.h"
#include "byo_codex/codex.h"
#include "byo_cursor/cursor.h"
#include "byo_grok/engine.h"
#include "byo_opencode/opencode.h"
#include "local_data_ops/local_data.h"
#include "support/engine_bench.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <random>

using namespace testsupport;

namespace {

std::string const system_prompt = "Sen bir hukuk asistanısın.";
std::string const sid = "8c5e2f4a-1b3d-4e6f-8a9b-0c1d2e3f4a5b";

// The agents besides the bench's own, each with the scenario that keeps
// its turn running until it is stopped.
std::vector<std::pair<std::string, std::string>> const agents {
    { "claude", "" },
    { "codex", "hold=1\nexec_hold=1\n" },
    { "agy", "slow_ms=60000\n" },
    { "cursor-agent", "hold_ms=60000\n" },
    { "grok", "prompt_hang=1\n" },
    { "opencode", "slow_ms=60000\n" },
};

// Fixture that puts one fake executable behind every agent name. For each name,
// `<program>.scenario` under root()/fake sets how a run behaves and `<program>.runs` lists the
// pids it started, which is how the tests see who is still running.
class LocalData : public EngineBench {
protected:
    // The listed variables are unset because a value from the developer's own environment could
    // point an agent at a home or configuration outside the bench.
    LocalData()
        : EngineBench({ .program = "cursor-agent",
              .tag = "local-data",
              .event = "",
              .home = "user",
              .unset = { "CLAUDE_CONFIG_DIR", "CODEX_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "OPENCODE_CONFIG" } })
    {
    }

    // The base runs first because bin() and root() are used right after it.
    void SetUp() override
    {
        EngineBench::SetUp();
        for (auto const& [program, scenario] : agents) {
            std::error_code ec;
            // create_symlink throws when the name is taken, so an existing entry goes first; the
            // error_code form lets a name that is not there pass quietly.
            fs::remove(bin() / program, ec);
            fs::create_symlink(VZ_FAKE_AGENT, bin() / program);
            std::ofstream(root() / "fake" / (program + ".scenario")) << scenario;
        }
        byo::set_reaper_timers({});
        byo_cursor::configure({ .gate_executable = VZ_GATE_EXECUTABLE });
        byo_agy::set_gate_program(VZ_GATE_EXECUTABLE);
        byo_grok::set_gate_executable(std::string(VZ_GATE_EXECUTABLE));
        byo_grok::Timings t;
        t.stop_grace = 600ms;
        byo_grok::set_timings(t);
    }

    // The observer is dropped before the engines are stopped, since it captures the fixture and
    // would otherwise go on recording. Then each pid the agents ever recorded gets up to 5 seconds
    // to be gone.
    void TearDown() override
    {
        local_data::set_step_observer(nullptr);
        local_data::stop_all_engines();
        for (auto const& a : agents)
            for (pid_t pid : runs(a.first))
                EXPECT_TRUE(gone_within(pid, 5s)) << a.first << " " << pid << " left running";
    }

    // Gives the recorded pids in file order, including those of runs that have ended; reading
    // stops at the first thing that is not a number.
    std::vector<pid_t> runs(std::string const& program) const
    {
        std::vector<pid_t> out;
        std::istringstream in(read_file(root() / "fake" / (program + ".runs")));
        for (pid_t p; in >> p;)
            out.push_back(p);
        return out;
    }
    bool running(std::string const& program) const
    {
        auto const r = runs(program);
        return std::any_of(r.begin(), r.end(), alive);
    }
    // The agents with a live run, in the table's order.
    std::string live() const
    {
        // Names are joined by single spaces, for example `grok opencode`, and no live agent gives
        // an empty string. The expected step lists compare against exactly this form.
        std::string out;
        for (auto const& a : agents)
            if (running(a.first))
                out += (out.empty() ? "" : " ") + a.first;
        return out;
    }

    // One turn of `conv` in every engine, each running when this returns.
    void start_everywhere(std::string const& conv)
    {
        std::optional<std::string> const token = "tok-1";
        // Returns void because the ASSERT macros need that. The calls differ per engine, but all
        // of them get the same conversation id, so one delete has to reach six turns.
        ASSERT_TRUE(byo::byo_start(host(), conv, sid, false, "sonnet", {}, system_prompt, mcp_url, token, false).ok());
        auto codex = byo_codex::codex_send(host(), conv, {}, system_prompt, mcp_url, token, "merhaba", {}, {});
        ASSERT_TRUE(codex.ok()) << codex.message();
        ASSERT_TRUE(byo_agy::agy_send(host(), conv, {}, "gemini-3-pro", system_prompt, mcp_url, token, "merhaba").ok());
        ASSERT_TRUE(byo_cursor::cursor_send(host(), conv, {}, {}, system_prompt, mcp_url, token, "merhaba").ok());
        ASSERT_TRUE(byo_grok::grok_send(host(), conv, {}, {}, {}, system_prompt, mcp_url, token, "merhaba").ok());
        ASSERT_TRUE(byo_opencode::opencode_send(host(), conv, {}, {}, system_prompt, mcp_url, token, "merhaba").ok());
        // A successful send does not show that the process is up yet, so each agent is polled for
        // up to 20 seconds. Without this wait the first recorded steps could miss an agent.
        for (auto const& a : agents)
            ASSERT_TRUE(eventually([&] { return running(a.first); }, 20s)) << a.first;
    }

    // Records each step with the agents still running at that moment.
    std::shared_ptr<std::vector<std::pair<std::string, std::string>>> watch_steps()
    {
        auto seen = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        // live() runs inside the callback, so each entry shows the processes as they were when the
        // step was announced. The observer shares ownership of the vector with the test, and needs
        // the fixture alive because of `this`.
        local_data::set_step_observer([this, seen](std::string_view s) { seen->emplace_back(std::string(s), live()); });
        return seen;
    }
};

TEST_F(LocalData, ADeleteStopsTheConversationInEveryEngineInOrderBeforeRemovingAnything)
{
    std::string const conv = "local-6f1c2a9e-1b2c-4d3e-8f90-123456789abc";
    start_everywhere(conv);
    auto seen = watch_steps();
    // The conversation is named as a Codex one with no session id, yet the steps below show that
    // the turns of all six engines are ended.
    auto r = local_data::local_conv_delete(host(), conv, "codex", "");
    ASSERT_TRUE(r.ok()) << r.message();

    std::string const all = "claude codex agy cursor-agent grok opencode";
    // A step is announced before its work: `claude` is seen with everyone running, and claude is
    // missing from the next entry. The `cursor` step ends the program listed as `cursor-agent`.
    std::vector<std::pair<std::string, std::string>> const expected {
        { "mark", all },
        { "wait-starts", all },
        { "claude", all },
        { "codex", "codex agy cursor-agent grok opencode" },
        // The interrupted turn leaves the conversation's app-server up.
        { "codex-app", "codex agy cursor-agent grok opencode" },
        { "agy", "agy cursor-agent grok opencode" },
        { "cursor", "cursor-agent grok opencode" },
        { "grok", "grok opencode" },
        { "opencode", "opencode" },
        { "wait-sends", "" },
        { "remove", "" },
    };
    // Comparing the whole list pins the order and also rules out extra steps. The empty second
    // value at `remove` means that no agent was alive when the files began to go.
    EXPECT_EQ(*seen, expected);
    // Entries are paths relative to the data folder, so one conversation shows up once under each
    // engine folder that held something of it.
    auto const& removed = (*r)["removed"];
    EXPECT_NE(std::find(removed.begin(), removed.end(), "byo/" + conv), removed.end()) << removed;
    EXPECT_NE(std::find(removed.begin(), removed.end(), "codex/" + conv), removed.end()) << removed;
    EXPECT_FALSE(fs::exists(root() / "data" / "byo" / conv));
    // The mark ends with the delete: the conversation may start again.
    EXPECT_TRUE(byo_cursor::cursor_send(host(), conv, {}, {}, system_prompt, mcp_url, std::string("t"), "x").ok());
}

TEST_F(LocalData, AWipeStopsEveryEngineInTheExitOrderThenRemovesTheirStores)
{
    start_everywhere("local-w1");
    auto seen = watch_steps();
    auto r = local_data::local_data_wipe(host(), { "local-w1" });
    ASSERT_TRUE(r.ok()) << r.message();
    std::vector<std::string> steps;
    for (auto const& [step, running] : *seen)
        steps.push_back(step);
    // Only the step names are compared here. Unlike the delete of one conversation, the wipe has
    // no `wait-starts` and no separate `codex` step.
    EXPECT_EQ(steps,
        (std::vector<std::string> { "mark", "claude", "codex-app", "agy", "cursor", "grok", "opencode", "wait-sends", "remove" }));
    // The last step is `remove`, so this checks that every agent was down before the stores were
    // touched.
    EXPECT_EQ(seen->back().second, "");
    EXPECT_FALSE(fs::exists(root() / "data" / "byo"));
    EXPECT_FALSE(fs::exists(root() / "data" / "codex"));
    EXPECT_FALSE(local_data::local_data_present(host()));
}

TEST_F(LocalData, ASendRacingADeleteNeverLeavesWhatTheDeleteReportsRemoved)
{
    // The fixed seed repeats the same delays on each run; how the two threads interleave still
    // varies.
    std::mt19937 random(7);
    int raced = 0;
    for (int round = 0; round < 40; ++round) {
        std::string const conv = "local-r" + std::to_string(round);
        fs::path const dir = root() / "data" / "codex" / conv;
        // Gives the delete something to remove even when it wins the race outright. Without it,
        // such a round would have no codex folder to report.
        fs::create_directories(dir / "old");
        // From 0 to 1499 microseconds, so that over 40 rounds the delete lands at different points
        // of the send.
        auto const delay = std::chrono::microseconds(random() % 1500);
        std::atomic<bool> go { false };
        util::Result<nlohmann::json> report = nlohmann::json(nullptr);
        std::thread deleter([&] {
            // The deleter spins until the main thread is about to send, so the time taken to
            // create the thread does not eat into the delay.
            while (!go)
                std::this_thread::yield();
            std::this_thread::sleep_for(delay);
            report = local_data::local_conv_delete(host(), conv, "codex", "");
        });
        go = true;
        auto sent = byo_codex::exec_send(host(), conv, {}, system_prompt, mcp_url, std::string("tok-1"), "merhaba", {}, {});
        // `report` is written by the other thread without a lock; the join is what makes it
        // readable here.
        deleter.join();
        ASSERT_TRUE(report.ok()) << report.message();
        // Neither outcome of the send is an error by itself. A turn that is busy after the delete
        // has returned owns a new folder, so the round is stopped and left out of the count.
        if (byo_codex::exec_busy(conv)) {
            // The send came after the delete had ended: its turn is new.
            byo_codex::exec_stop(conv);
            continue;
        }
        ++raced;
        auto const& removed = (*report)["removed"];
        ASSERT_NE(std::find(removed.begin(), removed.end(), "codex/" + conv), removed.end()) << removed;
        // The delete said the folder was removed, so a send that overlapped it must not have put
        // it back. The send's outcome is printed only to explain a failure.
        EXPECT_FALSE(fs::exists(dir)) << "round " << round << ", send: " << (sent.ok() ? "ok" : sent.message());
    }
    // If every round took the `continue` above, the loop would have checked nothing; at least one
    // must have reached the assertions.
    EXPECT_GT(raced, 0);
}

} // namespace
