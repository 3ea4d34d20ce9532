// Cursor turns end to end against the fake `cursor-agent`: what the host
// handed the child (argv, environment, home files, prompt), what it
// emitted, the gate the child runs from its hooks, stops and races.

#include "engine_support.h"

#include "byo_cursor/home_files.h"
#include "engine_kit/filters.h"
#include "local_data/delete_guard.h"

#include <atomic>

using namespace cursortest;

namespace {

std::string const conv = "local-c1";

std::vector<std::string> const fixed_args = { "--print", "--output-format", "stream-json", "--stream-partial-output", "--mode",
    "ask", "--sandbox", "enabled", "--trust", "--approve-mcps" };

std::vector<nlohmann::json> lines_of(std::string const& c)
{
    std::vector<nlohmann::json> out;
    for (auto const& e : host().of(c))
        if (e["line"].is_string())
            out.push_back(nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false));
    return out;
}

bool has_tool_call(nlohmann::json const& e)
{
    return e["line"].is_string() && e["line"].get<std::string>().find("tool_call") != std::string::npos;
}

nlohmann::json final_of(std::string const& c)
{
    for (auto const& e : host().of(c))
        if (is_final(e))
            return e;
    return nullptr;
}

} // namespace

TEST_F(Bench, SendRefusalsFollowTheirOrderAndStartNothing)
{
    std::string const url_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    struct Case {
        char const* what;
        std::function<util::Result<void>()> call;
        std::string text;
    };
    std::vector<Case> const cases {
        { "option-like model before a bad address", [this] { return send(conv, "x", {}, " -x", "t", "http://x"); }, "geçersiz model" },
        { "trailing slash", [this] { return send(conv, "x", {}, {}, "t", mcp_url + "/"); }, url_text },
        { "conversation changed by the filter", [this] { return send("local-1/../x"); }, "geçersiz sohbet kimliği" },
        { "empty conversation", [this] { return send(""); }, "geçersiz sohbet kimliği" },
    };
    for (auto const& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.message(), c.text) << c.what;
    }
    {
        // The deletion guard comes before everything else the send checks.
        auto mark = local_data::DeleteMark::conv(conv);
        EXPECT_EQ(send(conv, "x", {}, "-x", "t", "http://x").message(), "Sohbet siliniyor.");
    }
    fs::remove(bin() / "cursor-agent");
    EXPECT_EQ(send(conv).message(), "cursor-agent bulunamadı");
    EXPECT_TRUE(run_pids().empty());
    EXPECT_FALSE(fs::exists(home() / "work/AGENTS.md"));
}

TEST_F(Bench, ATurnHandsTheChildItsArgumentsEnvironmentHomeAndPrompt)
{
    ::setenv("CURSOR_API_KEY", "user-key", 1);
    ::setenv("CURSOR", "kept", 1);
    ::setenv("XDG_CONFIG_HOME", "/x", 1);
    ::setenv("AGENT_CLI_X", "1", 1);
    ::setenv("CODEX_HOME", "/c", 1);
    ::setenv("CLAUDE_CODE_ENTRYPOINT", "x", 1);
    ::setenv("OPENAI_API_KEY", "k", 1);
    ::setenv("VELORIN_MCP_TOKEN", "inherited", 1);
    std::string const prompt = "satır 1\n\"ğüşıöç\" " + std::string(200 * 1024, 'p'); // beyond a pipe's buffer
    ASSERT_TRUE(send(conv, prompt, "chat-9", " gpt-5\t\u00a0high ", "tok-1").ok());
    for (auto name : { "CURSOR_API_KEY", "CURSOR", "XDG_CONFIG_HOME", "AGENT_CLI_X", "CODEX_HOME", "CLAUDE_CODE_ENTRYPOINT",
             "OPENAI_API_KEY", "VELORIN_MCP_TOKEN" })
        ::unsetenv(name);
    ASSERT_TRUE(host().wait_for(conv, is_final));
    pid_t const pid = turn_pid(conv);
    ASSERT_GT(pid, 0);
    auto rec = record_of(pid);

    auto args = fixed_args;
    args.insert(args.end(), { "--model", "gpt-5high", "--resume", "chat-9" });
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), args);
    EXPECT_EQ(rec["cwd"], (home() / "work").string());
    auto const& env = rec["env"];
    for (auto gone : { "CURSOR_API_KEY", "XDG_CONFIG_HOME", "AGENT_CLI_X", "CODEX_HOME", "CLAUDE_CODE_ENTRYPOINT", "OPENAI_API_KEY" })
        EXPECT_FALSE(env.contains(gone)) << gone;
    EXPECT_EQ(env["CURSOR"], "kept");
    EXPECT_EQ(env["VELORIN_MCP_TOKEN"], "tok-1");
    EXPECT_EQ(env["HOME"], home().string());
    EXPECT_EQ(env["TMPDIR"], (home() / "tmp").string());
    EXPECT_EQ(env["NO_COLOR"], "1");
    EXPECT_EQ(env["NO_OPEN_BROWSER"], "1");
    EXPECT_EQ(env["PATH"], bin().string() + ":/usr/bin:/bin");
    for (auto const& a : rec["argv"])
        EXPECT_EQ(a.get<std::string>().find("tok-1"), std::string::npos) << "token in argv";

    auto const& files = rec["files"];
    EXPECT_EQ(files[0]["content"], byo_cursor::hooks_config(byo_cursor::gate_command(VZ_GATE_EXECUTABLE)));
    EXPECT_EQ(files[1]["content"], byo_cursor::cli_config());
    EXPECT_EQ(files[2]["content"], byo_cursor::mcp_config(mcp_url));
    EXPECT_EQ(files[3]["content"], "Sen bir hukuk asistanısın.");
    for (auto const& f : files)
        EXPECT_EQ(f["mode"], 0600) << f["path"];
    for (auto dir : { "data/cursor", "data/cursor/home", "data/cursor/home/work", "data/cursor/home/tmp", "data/cursor/home/.cursor" })
        EXPECT_EQ(mode_of(root() / dir), 0700u) << dir;
    EXPECT_EQ(fs::read_symlink(home() / "Library/Keychains"), root() / "user/Library/Keychains");
    EXPECT_EQ(stdin_of(pid), prompt);
    for (auto const& f : fs::directory_iterator(home() / ".cursor"))
        EXPECT_EQ(read_file(f.path()).find("tok-1"), std::string::npos) << "token in " << f.path();

    // Lines pass unchanged and in order; the gate the child ran from its
    // hooks allowed our tool, the read of its spilled output and nothing else.
    auto lines = lines_of(conv);
    std::vector<std::string> kinds;
    std::vector<std::string> gate;
    for (auto const& l : lines) {
        kinds.push_back(l.value("type", "?"));
        if (l.value("type", "") == "fake_gate")
            gate.push_back(l["hook"].get<std::string>() + ":" + l["decision"].value("permission", "?"));
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "system", "assistant", "fake_gate", "fake_gate", "fake_gate", "fake_gate", "tool_call", "result" }));
    EXPECT_EQ(gate, (std::vector<std::string> { "preToolUse:allow", "beforeMCPExecution:allow", "beforeReadFile:allow", "beforeShellExecution:deny" }));
    EXPECT_EQ(lines.back()["result"], prompt);
    auto fin = final_of(conv);
    EXPECT_EQ(fin, (nlohmann::json { { "conv", conv }, { "line", nullptr }, { "exited", true }, { "code", 0 }, { "stderr", nullptr } }));
    EXPECT_EQ(host().of(conv).back(), fin); // the final event comes last
}

TEST_F(Bench, ChatIdsModelsAndTokensAreFilteredBeforeTheyReachTheChild)
{
    struct Case {
        std::optional<std::string> chat, model, token;
        std::vector<std::string> extra;
        bool has_token;
    };
    std::string const long_model(130, 'm');
    std::vector<Case> const cases {
        { "-resume", "  \t", "", {}, false },
        { "ğ/ü", std::nullopt, std::nullopt, {}, false },
        { "ab/../c", long_model, "t", { "--model", std::string(120, 'm'), "--resume", "abc" }, true },
    };
    ::setenv("VELORIN_MCP_TOKEN", "inherited", 1);
    int n = 0;
    for (auto const& c : cases) {
        std::string const key = "local-f" + std::to_string(n++);
        ASSERT_TRUE(send(key, "x", c.chat, c.model, c.token).ok()) << key;
        ASSERT_TRUE(host().wait_for(key, is_final)) << key;
        auto rec = record_of(turn_pid(key));
        auto args = fixed_args;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), args) << key;
        EXPECT_EQ(rec["env"].contains("VELORIN_MCP_TOKEN"), c.has_token) << key;
    }
    ::unsetenv("VELORIN_MCP_TOKEN");
}

TEST_F(Bench, TheFinalEventCarriesTheExitCodeAndTheRightErrorLine)
{
    struct Case {
        std::string scenario;
        nlohmann::json code, stderr_text;
    };
    std::vector<Case> const cases {
        { "exit_code=3\nstderr_lines=warn|\\e[31mError: boom\\e[0m\xe2\x80\x8b|later\n", 3, "Error: boom" },
        { "exit_code=2\nstderr_lines=first|last line|   \n", 2, "last line" },
        { "exit_code=0\nstderr_lines=Error: ignored\n", 0, nullptr },
        { "die_mid_turn=1\n", nullptr, nullptr },
        { "exit_code=4\nstderr_lines=" + std::string(700, 'x') + " rror\n", 4, std::string(600, 'x') },
    };
    int n = 0;
    for (auto const& c : cases) {
        scenario(c.scenario);
        std::string const key = "local-e" + std::to_string(n++);
        ASSERT_TRUE(send(key).ok()) << c.scenario;
        ASSERT_TRUE(host().wait_for(key, is_final)) << c.scenario;
        auto fin = final_of(key);
        EXPECT_EQ(fin["code"], c.code) << c.scenario;
        EXPECT_EQ(fin["stderr"], c.stderr_text) << c.scenario;
        EXPECT_EQ(host().of(key).back(), fin) << c.scenario;
    }
}

TEST_F(Bench, AStoppedTurnEndsWithinItsGraceAndSendsNoFinalEvent)
{
    scenario("hold_ms=60000\nignore_sigterm=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, has_tool_call));
    // A second send of the busy conversation changes nothing.
    std::string const agents = read_file(home() / "work/AGENTS.md");
    EXPECT_EQ(byo_cursor::cursor_send(host(), conv, {}, {}, "başka", mcp_url, {}, "x").message(), "Önceki cevap hâlâ sürüyor.");
    EXPECT_EQ(read_file(home() / "work/AGENTS.md"), agents);
    pid_t const pid = turn_pid(conv);
    auto const t0 = std::chrono::steady_clock::now();
    byo_cursor::cursor_stop(host(), conv);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 6s);
    EXPECT_FALSE(alive(pid));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(final_of(conv), nullptr);
    EXPECT_FALSE(byo_cursor::any_turn());
    // The key is free again at once.
    scenario("");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, is_final));
}

TEST_F(Bench, AChildThatPrintsBeforeReadingNeverHoldsTheSenderUp)
{
    scenario("stderr_before_read=100\n");
    std::string const prompt(1 << 20, 'q');
    auto const t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(conv, prompt).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    ASSERT_TRUE(host().wait_for(conv, is_final));
    EXPECT_EQ(final_of(conv)["code"], 0);
    EXPECT_EQ(stdin_of(turn_pid(conv)), prompt);
}

TEST_F(Bench, AChildThatClosesItsOutputButLingersIsEndedAndReported)
{
    scenario("close_and_linger=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, is_final, 30s));
    EXPECT_EQ(final_of(conv)["code"], nullptr);
    EXPECT_FALSE(alive(turn_pid(conv)));
}

TEST_F(Bench, SendsRacingSendsAndStopsLeaveOneTurnOrNone)
{
    scenario("hold_ms=300\n");
    for (int round = 0; round < 4; ++round) {
        std::string const key = "local-r" + std::to_string(round);
        std::atomic<int> ok { 0 }, busy { 0 };
        std::vector<std::thread> senders;
        for (int i = 0; i < 4; ++i)
            senders.emplace_back([&] {
                auto r = send(key);
                if (r.ok())
                    ++ok;
                else if (r.message() == "Önceki cevap hâlâ sürüyor.")
                    ++busy;
            });
        for (auto& s : senders)
            s.join();
        EXPECT_EQ(ok, 1) << key;
        EXPECT_EQ(busy, 3) << key;
        ASSERT_TRUE(host().wait_for(key, is_final)) << key;
    }
    // A stop racing a send: whoever wins, no child outlives the stop that
    // follows, and a stopped turn sends no final event.
    for (int round = 0; round < 6; ++round) {
        std::string const key = "local-s" + std::to_string(round);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(round));
            byo_cursor::cursor_stop(host(), key);
        });
        auto r = send(key);
        stopper.join();
        byo_cursor::cursor_stop(host(), key);
        EXPECT_TRUE(r.ok()) << r.message();
        EXPECT_FALSE(byo_cursor::any_turn());
        EXPECT_EQ(final_of(key), nullptr) << key;
    }
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 5s)) << pid;
}

TEST_F(Bench, StopAllEndsEveryTurnAndTheIdleWorkers)
{
    scenario("hold_ms=60000\nworker=1\n");
    for (auto key : { "local-a1", "local-a2", "local-a3" })
        ASSERT_TRUE(send(key).ok());
    for (auto key : { "local-a1", "local-a2", "local-a3" })
        ASSERT_TRUE(host().wait_for(key, has_tool_call));
    auto const t0 = std::chrono::steady_clock::now();
    byo_cursor::stop_all(host());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    for (pid_t pid : run_pids())
        EXPECT_FALSE(alive(pid)) << pid;
    auto w = read_file(root() / "fake/worker.pid");
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(gone_within(std::stoi(w), 3s));
}

TEST_F(Bench, IdleWorkersGoWhenTheLastTurnEndsButAUsersViewerStays)
{
    scenario("worker=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, is_final));
    auto w = read_file(root() / "fake/worker.pid");
    ASSERT_FALSE(w.empty());
    EXPECT_TRUE(gone_within(std::stoi(w), 5s));

    // A viewer the user started from a shell holds the log too: left alone.
    fs::path const log = home() / ".cursor/projects/fake/worker.log";
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    pid_t const shell = ::fork();
    if (shell == 0) {
        pid_t tail = ::fork();
        if (tail == 0) {
            ::execl("/usr/bin/tail", "tail", "-f", log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        (void)!::write(p[1], &tail, sizeof tail);
        int status = 0;
        ::waitpid(tail, &status, 0);
        ::_exit(0);
    }
    pid_t viewer = 0;
    ASSERT_EQ(::read(p[0], &viewer, sizeof viewer), static_cast<ssize_t>(sizeof viewer));
    ::close(p[0]);
    ::close(p[1]);
    std::this_thread::sleep_for(300ms);
    byo_cursor::kill_workers_if_idle(home());
    EXPECT_TRUE(alive(viewer));
    ::kill(viewer, SIGKILL);
    int status = 0;
    ::waitpid(shell, &status, 0);
}

TEST(CursorModelFilter, DropsBlanksAndControlsAndCutsAtTheLimit)
{
    struct Case {
        std::string in;
        std::size_t limit;
        std::string out;
    } const cases[] = {
        { " gpt-5 ", 120, "gpt-5" },
        { "a\tb\nc\x7f" "d\xc2\x85" "e\xe2\x80\xa8" "f", 120, "abcdef" },
        { "\xc2\xa0\xe3\x80\x80 ", 120, "" },
        { "ç o k-uzun", 5, "çok-u" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(engine_kit::clean_model(c.in, c.limit), c.out) << c.in;
}
