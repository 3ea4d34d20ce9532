// The races of a one-child turn, once for every engine on the kit's turn
// runner: a stop while the prompt is being written, a stop racing the send
// between its reservation and its child, a send racing the conversation's
// deletion, and a child that reads its prompt late.

#include "byo_agy/agy.h"
#include "byo_codex/codex.h"
#include "byo_cursor/cursor.h"
#include "byo_grok/engine.h"
#include "byo_opencode/opencode.h"
#include "engine_kit/turn_runner.h"
#include "local_data/delete_guard.h"
#include "support/engine_bench.h"

#include <atomic>

using namespace testsupport;

namespace {

struct Engine {
    std::string name;
    FakeAgent agent;
    std::string hold;   // the scenario that keeps a turn running
    std::function<void()> setup;
    std::function<util::Result<void>(std::string const& conv, std::string const& text)> send;
    std::function<void(std::string const& conv)> stop;
    std::function<void()> stop_all;
    std::function<bool()> idle;
    // What a send answers when a stop took its key while its child started;
    // none: success.
    std::optional<std::string> stopped = std::nullopt;
    // The prompt is the child's whole input (not one message of a protocol
    // spoken on it).
    bool prompt_is_input = true;
};

// ctest names each case by its engine, not by the bytes of its parameter.
void PrintTo(Engine const& e, std::ostream* os) { *os << e.name; }

std::vector<Engine> engines()
{
    std::string const system = "Sen bir hukuk asistanısın.";
    return {
        Engine {
            .name = "cursor",
            .agent = { .program = "cursor-agent", .tag = "race-cursor", .event = "cursor-event", .home = "user" },
            .hold = "hold_ms=60000\n",
            .setup = [] { byo_cursor::configure({ .gate_executable = VZ_GATE_EXECUTABLE }); },
            .send = [system](std::string const& conv, std::string const& text)
            { return byo_cursor::cursor_send(host(), conv, {}, {}, system, mcp_url, std::string("tok-1"), text); },
            .stop = [](std::string const& conv) { byo_cursor::cursor_stop(host(), conv); },
            .stop_all = [] { byo_cursor::stop_all(host()); },
            .idle = [] { return !byo_cursor::any_turn(); },
        },
        Engine {
            .name = "agy",
            .agent = { .program = "agy", .tag = "race-agy", .event = "agy-event", .home = "user" },
            .hold = "slow_ms=60000\n",
            .setup = [] { byo_agy::set_gate_program(VZ_GATE_EXECUTABLE); },
            .send = [system](std::string const& conv, std::string const& text)
            { return byo_agy::agy_send(host(), conv, {}, "gemini-3-pro", system, mcp_url, std::string("tok-1"), text); },
            .stop = [](std::string const& conv) { byo_agy::agy_stop(host(), conv); },
            .stop_all = [] { byo_agy::stop_all(); },
            .idle = [] { return byo_agy::idle(); },
        },
        Engine {
            .name = "codex_exec",
            .agent = { .program = "codex", .tag = "race-codex", .event = "codex-event", .unset = { "CODEX_HOME" } },
            .hold = "exec_hold=1\n",
            .setup = [] { },
            .send = [system](std::string const& conv, std::string const& text)
            { return byo_codex::exec_send(host(), conv, {}, system, mcp_url, std::string("tok-1"), text, {}, {}); },
            .stop = [](std::string const& conv) { byo_codex::exec_stop(conv); },
            .stop_all = [] { byo_codex::exec_stop_all(); },
            .idle = [] { return byo_codex::exec_idle(); },
        },
        Engine {
            .name = "grok",
            .agent = { .program = "grok", .tag = "race-grok", .event = "grok-event" },
            .hold = "prompt_hang=1\n",
            .setup =
                [] {
                    byo_grok::set_gate_executable(std::string(VZ_GATE_EXECUTABLE));
                    byo_grok::Timings t;
                    t.stop_grace = 600ms;
                    byo_grok::set_timings(t);
                },
            .send = [system](std::string const& conv, std::string const& text)
            { return byo_grok::grok_send(host(), conv, {}, {}, {}, system, mcp_url, std::string("tok-1"), text); },
            .stop = [](std::string const& conv) { byo_grok::grok_stop(host(), conv); },
            .stop_all = [] { byo_grok::stop_all(); },
            .idle = [] { return !byo_grok::any_turn(); },
            .stopped = "Durduruldu",
            .prompt_is_input = false,
        },
        Engine {
            .name = "opencode",
            .agent = { .program = "opencode", .tag = "race-opencode", .event = "opencode-event",
                .unset = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "OPENCODE_CONFIG", "VELORIN_MCP_TOKEN" } },
            .hold = "slow_ms=60000\nsilent=1\n",
            // The usage export is a second run of the fake, which reads late
            // too: it is not waited for here.
            .setup =
                [] {
                    byo_opencode::Timers t;
                    t.export_limit = 1s;
                    byo_opencode::set_timers(t);
                },
            .send = [system](std::string const& conv, std::string const& text)
            { return byo_opencode::opencode_send(host(), conv, {}, {}, system, mcp_url, std::string("tok-1"), text); },
            .stop = [](std::string const& conv) { byo_opencode::opencode_stop(host(), conv); },
            .stop_all = [] { byo_opencode::stop_all(); },
            .idle = [] { return !byo_opencode::any_turn(); },
        },
    };
}

std::string const busy = "Önceki cevap hâlâ sürüyor.";
std::string const deleting = "Sohbet siliniyor.";

class EngineRace : public EngineBench, public ::testing::WithParamInterface<Engine> {
protected:
    EngineRace() : EngineBench(GetParam().agent) { }

    void SetUp() override
    {
        EngineBench::SetUp();
        GetParam().setup();
    }

    void TearDown() override
    {
        GetParam().stop_all();
        expect_runs_gone(5s);
        EXPECT_TRUE(GetParam().idle());
    }

    bool has_final(std::string const& conv)
    {
        for (auto const& e : host().of(conv))
            if (e["exited"] == true)
                return true;
        return false;
    }

    nlohmann::json final_of(std::string const& conv)
    {
        for (auto const& e : host().of(conv))
            if (e["exited"] == true)
                return e;
        return nullptr;
    }

    // Every child the fake started has ended.
    void expect_no_child_left()
    {
        for (pid_t pid : run_pids())
            EXPECT_TRUE(gone_within(pid, 5s)) << GetParam().name << " " << pid;
    }
};

} // namespace

TEST_P(EngineRace, AStopWhileThePromptIsWrittenEndsTheTurnSilently)
{
    Engine const& e = GetParam();
    // The child takes its input late and the prompt is larger than a pipe:
    // the stop lands while the channel is still writing.
    scenario("read_after_ms=500\n" + e.hold);
    std::string const conv = "local-w0";
    ASSERT_TRUE(e.send(conv, std::string(4u << 20, 'q')).ok());
    fs::path const noted = root() / "fake/slow-reader.pid";
    ASSERT_TRUE(eventually([&] { return !read_file(noted).empty(); }));
    pid_t const pid = std::stoi(read_file(noted));
    e.stop(conv);
    EXPECT_TRUE(gone_within(pid, 5s));
    EXPECT_TRUE(e.idle());
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(has_final(conv));
    // The key is free again.
    scenario(e.hold);
    ASSERT_TRUE(e.send(conv, "merhaba").ok());
    e.stop(conv);
}

TEST_P(EngineRace, AStopRacingASendLeavesNoTurnAndNoChild)
{
    Engine const& e = GetParam();
    scenario(e.hold);
    for (int round = 0; round < 6; ++round) {
        std::string const conv = "local-r" + std::to_string(round);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
            e.stop(conv);
        });
        auto r = e.send(conv, "merhaba");
        stopper.join();
        e.stop(conv);
        EXPECT_TRUE(r.ok() || r.message() == e.stopped) << e.name << ": " << r.message();
        EXPECT_FALSE(has_final(conv)) << conv;
    }
    expect_no_child_left();
    EXPECT_TRUE(e.idle());
}

TEST_P(EngineRace, ASendRacingADeleteEitherLosesOrIsStoppedByIt)
{
    Engine const& e = GetParam();
    scenario(e.hold);
    for (int round = 0; round < 6; ++round) {
        std::string const conv = "local-d" + std::to_string(round);
        std::optional<local_data::DeleteMark> mark;
        std::thread deleter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 2));
            // The delete marks the conversation, then stops its turn.
            mark.emplace(local_data::DeleteMark::conv(conv));
            e.stop(conv);
        });
        auto r = e.send(conv, "merhaba");
        deleter.join();
        EXPECT_TRUE(r.ok() || r.message() == deleting) << e.name << ": " << r.message();
        // While the mark stands, nothing starts.
        EXPECT_EQ(e.send(conv, "merhaba").message(), deleting);
        mark.reset();
        EXPECT_FALSE(has_final(conv)) << conv;
    }
    expect_no_child_left();
    EXPECT_TRUE(e.idle());
}

TEST_P(EngineRace, TwoSendsOfOneConversationStartOneChild)
{
    Engine const& e = GetParam();
    scenario(e.hold);
    std::string const conv = "local-b0";
    std::atomic<int> ok { 0 }, refused { 0 };
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            auto r = e.send(conv, "merhaba");
            if (r.ok())
                ++ok;
            else if (r.message() == busy)
                ++refused;
        });
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(refused, 3);
    ASSERT_TRUE(wait_runs(1));
    e.stop(conv);
    EXPECT_EQ(run_pids().size(), 1u);
}

// A reader that takes its input late is waited for: the whole prompt
// arrives, however long past the channel's old per-write limit.
TEST_P(EngineRace, AChildThatReadsLateGetsTheWholePrompt)
{
    Engine const& e = GetParam();
    scenario("read_after_ms=11000\n");
    std::string const conv = "local-l0";
    std::string const prompt(300'000, 'p');
    ASSERT_TRUE(e.send(conv, prompt).ok());
    ASSERT_TRUE(host().wait_for(conv, [](nlohmann::json const& x) { return x["exited"] == true; }, 60s));
    EXPECT_EQ(final_of(conv)["code"], 0);
    ASSERT_TRUE(wait_runs(1));
    std::string const got = stdin_of(run_pids().at(0));
    EXPECT_NE(got.find(prompt), std::string::npos) << e.name << " got " << got.size() << " bytes";
}

// A child that closes its input unread is ended, and its final event says
// that the prompt did not reach it.
TEST_P(EngineRace, AnInputThatBreaksEndsTheTurnWithItsCause)
{
    Engine const& e = GetParam();
    if (!e.prompt_is_input)
        GTEST_SKIP() << "an agent that closes its protocol's input has simply gone away";
    scenario("close_stdin=1\n" + e.hold);
    std::string const conv = "local-x0";
    ASSERT_TRUE(e.send(conv, std::string(1u << 20, 'q')).ok());
    ASSERT_TRUE(host().wait_for(conv, [](nlohmann::json const& x) { return x["exited"] == true; }, 30s));
    EXPECT_EQ(final_of(conv)["code"], nullptr);
    EXPECT_EQ(final_of(conv)["stderr"], std::string(engine_kit::prompt_lost_text));
}

INSTANTIATE_TEST_SUITE_P(byo, EngineRace, ::testing::ValuesIn(engines()),
    [](::testing::TestParamInfo<Engine> const& info) { return info.param.name; });
