// Claude Code sessions end to end against the fake `claude`: what the host
// sent (argv, environment, files, input lines) and what it emitted.

#include "support.h"

#include "engine_kit/stdin_channel.h"
#include "local_data/delete_guard.h"
#include "support/lagging_page.h"

#include <atomic>

#include <fcntl.h>

using namespace byotest;

namespace {

std::string const conv = "local-1f2e";

std::vector<std::string> expected_argv(fs::path const& dir, fs::path const& project, int n, bool web,
    std::optional<std::string> effort)
{
    std::vector<std::string> v { "-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
        "--include-partial-messages", "--no-chrome", "--restricted", "--tools", web ? "Read,WebSearch,WebFetch" : "Read",
        "--allowedTools", "mcp__velorin__*", "Read" };
    if (web) {
        v.push_back("WebSearch");
        v.push_back("WebFetch");
    }
    for (std::string s : { std::string("--add-dir"), project.string(), std::string("--strict-mcp-config"),
             std::string("--mcp-config"), (dir / ("mcp-" + std::to_string(n) + ".json")).string(),
             std::string("--settings"), (dir / ("settings-" + std::to_string(n) + ".json")).string(),
             std::string("--append-system-prompt-file"), (dir / ("prompt-" + std::to_string(n) + ".txt")).string(),
             std::string("--model"), std::string("sonnet") })
        v.push_back(s);
    if (effort) {
        v.push_back("--effort");
        v.push_back(*effort);
    }
    v.push_back("--session-id");
    v.push_back(sid1);
    return v;
}

} // namespace

TEST_F(Bench, StartRefusalsCarryTheirTexts)
{
    struct Case {
        char const* what;
        std::function<util::Result<void>()> call;
        std::string text;
    };
    std::string const mcp_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    std::vector<Case> cases {
        { "trailing slash", [&] { return start(conv, "sonnet", {}, false, "t", false, "s", mcp_url + "/"); }, mcp_text },
        { "letter case", [&] { return start(conv, "sonnet", {}, false, "t", false, "s", "https://MCP.test.invalid/mcp"); }, mcp_text },
        { "bad model and bad address", [&] { return start(conv, "a b", {}, false, "t", false, "s", "http://x/mcp"); }, mcp_text },
        { "empty model", [&] { return start(conv, ""); }, "geçersiz model" },
        { "option-like model", [&] { return start(conv, "-x"); }, "geçersiz model" },
        { "65-byte model", [&] { return start(conv, std::string(65, 'a')); }, "geçersiz model" },
        { "model with a slash", [&] { return start(conv, "a/b"); }, "geçersiz model" },
        { "empty conversation", [&] { return start(""); }, "geçersiz sohbet kimliği" },
        { "conversation changed by the filter", [&] { return start("local-1/../x"); }, "geçersiz sohbet kimliği" },
        { "option-like conversation", [&] { return start("-local"); }, "geçersiz sohbet kimliği" },
        { "option-like session id", [&] { return start(conv, "sonnet", {}, false, "t", false, "--resume"); }, "geçersiz oturum kimliği" },
        { "resume without a transcript", [&] { return start(conv, "sonnet", {}, false, "t", true, "sess-9"); },
            "No conversation found with session ID: sess-9" },
    };
    for (auto const& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.message(), c.text) << c.what;
    }
    {
        auto mark = local_data::DeleteMark::conv(conv);
        EXPECT_EQ(start(conv).message(), "Sohbet siliniyor.");
    }
    fs::remove(bin() / "claude");
    EXPECT_EQ(start(conv).message(), "claude bulunamadı");
    EXPECT_TRUE(run_pids().empty());
    if (fs::exists(conv_dir(conv))) {
        for (auto const& e : fs::directory_iterator(conv_dir(conv)))
            EXPECT_FALSE(e.path().filename().string().starts_with("mcp-")) << e.path();
    }
}

TEST_F(Bench, StartHandsTheChildItsArgumentsEnvironmentAndPrivateFiles)
{
    ::setenv("CLAUDE_CODE_ENTRYPOINT", "x", 1);
    ::setenv("ANTHROPIC_API_KEY", "secret", 1);
    ::setenv("CLAUDECODE", "1", 1);
    // Stale files of earlier children go; other files stay.
    fs::create_directories(conv_dir(conv));
    for (auto name : { "mcp-3.json", "settings.json", "prompt-7.txt", "notes.txt" })
        std::ofstream(conv_dir(conv) / name) << "old";
    ASSERT_TRUE(start(conv, "sonnet", "high").ok());
    ::unsetenv("CLAUDE_CODE_ENTRYPOINT");
    ::unsetenv("ANTHROPIC_API_KEY");
    ::unsetenv("CLAUDECODE");
    ASSERT_TRUE(byo::byo_send(conv, "merhaba").ok()); // the CLI speaks once it has a message
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "\"subtype\":\"init\""); }));
    ASSERT_TRUE(wait_runs(1));
    auto rec = last_record();
    int const n = file_number(rec);
    fs::path const dir = conv_dir(conv);
    fs::path const work = dir / "work";
    std::string const project = (root() / "home/.claude/projects").string() + "/"
        + byo::claude_project_chars(fs::canonical(work).string());
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), expected_argv(dir, project, n, false, "high"));
    EXPECT_EQ(rec["cwd"], work.string());
    auto const& env = rec["env"];
    EXPECT_FALSE(env.contains("CLAUDE_CODE_ENTRYPOINT"));
    EXPECT_FALSE(env.contains("ANTHROPIC_API_KEY"));
    EXPECT_FALSE(env.contains("CLAUDECODE"));
    EXPECT_EQ(env["CLAUDE_AGENT_SDK_DISABLE_BUILTIN_AGENTS"], "1");
    EXPECT_EQ(env["PATH"], bin().string() + ":/usr/bin:/bin");
    for (auto const& a : rec["argv"])
        EXPECT_EQ(a.get<std::string>().find("tok-1"), std::string::npos) << "token in argv";

    auto const& files = rec["files"];
    EXPECT_EQ(files[0]["content"],
        R"({"mcpServers":{"velorin":{"type":"http","url":")" + mcp_url + R"(","headers":{"Authorization":"Bearer tok-1"}}}})");
    EXPECT_EQ(files[1]["content"], R"({"disableAllHooks":true,"disableBypassPermissionsMode":"disable"})");
    EXPECT_EQ(files[2]["content"], "Sen bir hukuk asistanısın.");
    for (auto const& f : files)
        EXPECT_EQ(f["mode"], 0600) << f["path"];
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(work), 0700u);
    EXPECT_TRUE(fs::is_directory(project));
    // The prompt goes once the child has read it; the others stay with the session.
    EXPECT_FALSE(fs::exists(dir / ("prompt-" + std::to_string(n) + ".txt")));
    EXPECT_TRUE(fs::exists(dir / ("mcp-" + std::to_string(n) + ".json")));
    EXPECT_FALSE(fs::exists(dir / "mcp-3.json"));
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_FALSE(fs::exists(dir / "prompt-7.txt"));
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

TEST_F(Bench, WebSearchAndEffortChooseTheirArguments)
{
    struct Case {
        bool web;
        std::optional<std::string> effort;
        std::optional<std::string> kept;
        std::optional<std::string> token;
    };
    std::vector<Case> cases { { true, "ultra", std::nullopt, "" }, { false, std::nullopt, std::nullopt, std::nullopt } };
    int n = 0;
    int first = -1;
    for (auto const& c : cases) {
        std::string const key = "local-w" + std::to_string(n);
        ASSERT_TRUE(start(key, "sonnet", c.effort, c.web, c.token).ok());
        ASSERT_TRUE(wait_runs(n + 1));
        auto rec = last_record();
        if (first < 0)
            first = file_number(rec);
        fs::path const dir = conv_dir(key);
        std::string const project = (root() / "home/.claude/projects").string() + "/"
            + byo::claude_project_chars(fs::canonical(dir / "work").string());
        // One counter for every key: the second start takes the next number.
        EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), expected_argv(dir, project, first + n, c.web, c.kept));
        // No token, or an empty one: no headers at all.
        EXPECT_EQ(rec["files"][0]["content"], R"({"mcpServers":{"velorin":{"type":"http","url":")" + mcp_url + R"("}}})");
        ++n;
    }
}

TEST_F(Bench, EveryLineArrivesInOrderAndAChildThatEndsSendsOneFinalEvent)
{
    scenario("exit_after=1\nbig_line=1\ninvalid_utf8=1\n");
    ASSERT_TRUE(start(conv).ok());
    ASSERT_TRUE(byo::byo_send(conv, "merhaba").ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return e["exited"] == true; }));
    auto ev = host().of(conv); // the final event is the reader's last
    std::vector<std::string> kinds;
    for (auto const& e : ev) {
        if (e["exited"] == true) {
            kinds.push_back("END");
            EXPECT_TRUE(e["line"].is_null());
            continue;
        }
        auto j = nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << e["line"];
        kinds.push_back(j.value("type", "?"));
    }
    EXPECT_EQ(kinds, (std::vector<std::string> { "system", "stream_event", "stream_event", "assistant", "user",
                         "assistant", "assistant", "result", "END" }));
    EXPECT_EQ(ev[5]["line"].get<std::string>().size(), 100 * 1024 + 30u); // the 100 KiB line, whole
    EXPECT_NE(ev[6]["line"].get<std::string>().find("a\xEF\xBF\xBD\xEF\xBF\xBD" "b"), std::string::npos);
    EXPECT_EQ(byo::session_count(), 0u);
    // The token-bearing file does not outlive its child.
    EXPECT_FALSE(fs::exists(conv_dir(conv) / ("mcp-" + std::to_string(file_number(last_record())) + ".json")));
    EXPECT_EQ(byo::byo_send(conv, "x").message(), "oturum yok");
}

TEST_F(Bench, InputLinesAreWrittenExactlyAndBusyClearsOnResult)
{
    ASSERT_TRUE(start(conv).ok());
    ASSERT_TRUE(byo::byo_send(conv, "satır 1\n\"ğüşıöç\"").ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "\"type\":\"result\""); }));
    ASSERT_TRUE(byo::byo_interrupt(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "control_response"); }));
    std::string const in = stdin_of(run_pids().back());
    auto nl = in.find('\n');
    EXPECT_EQ(in.substr(0, nl),
        R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"satır 1\n\"ğüşıöç\""}]}})");
    auto interrupt = nlohmann::json::parse(in.substr(nl + 1));
    std::string const id = interrupt["request_id"];
    EXPECT_TRUE(id.starts_with("int-"));
    EXPECT_EQ(in.substr(nl + 1), R"({"type":"control_request","request_id":")" + id + R"(","request":{"subtype":"interrupt"}})" "\n");
    EXPECT_EQ(byo::byo_send("local-none", "x").message(), "oturum yok");
    EXPECT_EQ(byo::byo_interrupt("local-none").message(), "oturum yok");
}

TEST_F(Bench, ReuseStartsNothingButANewTokenRestartsTheChild)
{
    ASSERT_TRUE(start(conv).ok());
    ASSERT_TRUE(start(conv, "opus", "low", true).ok());
    ASSERT_TRUE(wait_runs(1));
    EXPECT_EQ(byo::session_count(), 1u);
    EXPECT_EQ(last_record()["argv"][24], "sonnet"); // the first call's model stays
    pid_t const first = run_pids().back();
    int const n = file_number(last_record());
    ASSERT_TRUE(start(conv, "sonnet", {}, false, "tok-2").ok());
    ASSERT_TRUE(wait_runs(2));
    EXPECT_TRUE(gone_within(first, 3s));
    EXPECT_NE(last_record()["files"][0]["content"].get<std::string>().find("Bearer tok-2"), std::string::npos);
    // The counter moved on for the new child only: the reuse took no number.
    EXPECT_EQ(file_number(last_record()), n + 1);
    EXPECT_EQ(run_pids().size(), 2u);
}

TEST_F(Bench, StopEndsTheWholeGroupAndSendsNoFinalEvent)
{
    scenario("ignore_sigterm=1\ngrandchild=1\n");
    ASSERT_TRUE(start(conv).ok());
    ASSERT_TRUE(byo::byo_send(conv, "merhaba").ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "init"); }));
    pid_t const child = run_pids().back();
    std::string const n = std::to_string(file_number(last_record()));
    auto const t0 = std::chrono::steady_clock::now();
    byo::byo_stop(conv);
    byo::byo_stop(conv); // a second stop finds nothing
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_TRUE(gone_within(child, 1s));
    EXPECT_TRUE(gone_within(std::stoi(read_file(root() / "fake/grandchild.pid")), 1s));
    std::this_thread::sleep_for(200ms);
    for (auto const& e : host().of(conv))
        EXPECT_NE(e["exited"], true);
    for (auto name : { "mcp-" + n + ".json", "settings-" + n + ".json", "prompt-" + n + ".txt" })
        EXPECT_FALSE(fs::exists(conv_dir(conv) / name)) << name;
}

TEST_F(Bench, StopAllEndsThreeSessionsWithinOneGrace)
{
    scenario("ignore_sigterm=1\n");
    for (auto key : { "local-a", "local-b", "local-c" })
        ASSERT_TRUE(start(key).ok());
    auto const t0 = std::chrono::steady_clock::now();
    byo::stop_all();
    auto const took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 2500ms);
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 500ms));
    EXPECT_EQ(byo::session_count(), 0u);
    auto const t1 = std::chrono::steady_clock::now();
    byo::stop_all(); // nothing left: at once
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 100ms);
}

TEST_F(Bench, AStopRacingStartsLeavesNoProcessBehind)
{
    std::atomic<bool> done { false };
    std::thread stopper([&] {
        while (!done)
            byo::byo_stop(conv);
    });
    for (int i = 0; i < 5; ++i) {
        auto r = start(conv);
        EXPECT_TRUE(r.ok() || r.message() == "Önceki oturum hâlâ kapanıyor; birazdan yeniden deneyin.") << r.message();
    }
    done = true;
    stopper.join();
    byo::wait_starts();
    byo::byo_stop(conv);
    EXPECT_EQ(byo::session_count(), 0u);
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 3s));
}

TEST_F(Bench, IdleSessionsAreReapedButABusyOneIsNot)
{
    // Timers long enough for a sanitizer build, where the fake itself takes
    // a while to start: an idle session reaped before its child ran would
    // never be counted.
    byo::set_reaper_timers({ .idle = 1500ms, .tick = 100ms });
    scenario("slow_ms=5000\n");
    ASSERT_TRUE(start("local-idle").ok());
    ASSERT_TRUE(start("local-busy").ok());
    ASSERT_TRUE(byo::byo_send("local-busy", "uzun bir iş").ok());
    ASSERT_TRUE(wait_runs(2));
    pid_t const idle_pid = pid_of("local-idle");
    pid_t const busy_pid = pid_of("local-busy");
    EXPECT_TRUE(gone_within(idle_pid, 3s));
    // Mid-turn (5 s) the busy session is still there.
    EXPECT_EQ(byo::session_count(), 1u);
    ASSERT_TRUE(host().wait_for("local-busy", [](auto const& e) { return line_has(e, "\"type\":\"result\""); }));
    EXPECT_TRUE(gone_within(busy_pid, 3s)); // idle after its result
    for (auto const& e : host().of("local-idle"))
        EXPECT_NE(e["exited"], true);
}

TEST_F(Bench, SendingToAChildThatNeverReadsNeverBlocksTheCaller)
{
    scenario("never_read=1\n");
    ASSERT_TRUE(start(conv).ok());
    std::string const big(512 * 1024, 'a');
    std::chrono::nanoseconds worst {};
    std::string last_error;
    for (int i = 0; i < 300 && last_error.empty(); ++i) {
        auto const t0 = std::chrono::steady_clock::now();
        auto r = byo::byo_send(conv, big);
        worst = std::max(worst, std::chrono::steady_clock::now() - t0);
        if (!r.ok())
            last_error = r.message();
    }
    // The caller never waits for the child: each call answers far inside
    // the writer's 10 s deadline (generous for loaded machines); past the
    // queue's bound the page hears that the agent is not reading.
    EXPECT_LT(worst, 2s);
    EXPECT_EQ(last_error, engine_kit::stdin_full_text);
    auto const t0 = std::chrono::steady_clock::now();
    byo::byo_stop(conv);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST_F(Bench, ChildErrorOutputIsEchoedWithTheKey)
{
    // Our standard error goes to a file for the while, read until the line
    // is there: the echo runs on a thread of its own.
    fs::path const log = root() / "stderr.txt";
    int const saved = ::dup(STDERR_FILENO);
    int const fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    std::string const want = "[byo " + conv + "] fake claude ready\n";
    bool echoed = false;
    if (start(conv).ok() && byo::byo_send(conv, "merhaba").ok())
        echoed = eventually([&] { return read_file(log).find(want) != std::string::npos; });
    byo::byo_stop(conv);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_TRUE(echoed) << read_file(log);
}

// The real CLI ends an interrupted (or failed) turn with a result line whose
// first member is "duration_api_ms": that line too ends the turn, so the
// session becomes idle and the reaper can close it.
TEST_F(Bench, AnInterruptedTurnEndsSoTheIdleSessionIsReaped)
{
    byo::set_reaper_timers({ .idle = 1000ms, .tick = 100ms });
    scenario("hang_turn=1\n");
    ASSERT_TRUE(start(conv).ok());
    ASSERT_TRUE(byo::byo_send(conv, "uzun bir iş").ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "\"status\":\"requesting\""); }));
    pid_t const child = run_pids().back();
    ASSERT_TRUE(byo::byo_interrupt(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return line_has(e, "error_during_execution"); }));
    auto const lines = host().lines(conv);
    EXPECT_TRUE(lines.back().starts_with("{\"duration_api_ms\":")) << lines.back();
    EXPECT_TRUE(gone_within(child, 10s));
    EXPECT_EQ(byo::session_count(), 0u);
    for (auto const& e : host().of(conv))
        EXPECT_NE(e["exited"], true);
}

// As the real CLI: a session id that is not a UUID is refused by the child,
// which ends at once; the page hears the end.
TEST_F(Bench, AChildRefusingItsSessionIdEndsWithTheFinalEvent)
{
    ASSERT_TRUE(start(conv, "sonnet", {}, false, "tok-1", false, "sess-1").ok());
    EXPECT_TRUE(host().wait_final(conv));
    EXPECT_EQ(byo::session_count(), 0u);
    for (auto const& e : host().of(conv))
        EXPECT_TRUE(e["exited"] == true) << e.dump();
}

// Per-start files a crash left behind (the MCP one holds the user's token)
// go at start-up; a live session's files, other files and whatever a link
// points to stay.
TEST_F(Bench, StartUpSweepsStalePerStartFiles)
{
    ASSERT_TRUE(start("local-live").ok());
    ASSERT_TRUE(wait_runs(1));
    int const n = file_number(last_record());
    fs::path const data = root() / "data";
    fs::path const crashed = data / "byo" / "local-crashed";
    fs::create_directories(crashed / "work");
    for (auto name : { "mcp-41.json", "settings-41.json", "prompt-41.txt", "notes.txt" })
        std::ofstream(crashed / name) << "Bearer tok-old";
    std::ofstream(crashed / "work" / "mcp-1.json") << "a user's upload";
    fs::create_directories(root() / "elsewhere");
    std::ofstream(root() / "elsewhere" / "mcp-2.json") << "not ours";
    fs::create_directory_symlink(root() / "elsewhere", data / "byo" / "local-link");

    byo::sweep_stale_files(data);

    for (auto name : { "mcp-41.json", "settings-41.json", "prompt-41.txt" })
        EXPECT_FALSE(fs::exists(crashed / name)) << name;
    EXPECT_TRUE(fs::exists(crashed / "notes.txt"));
    EXPECT_TRUE(fs::exists(crashed / "work" / "mcp-1.json"));
    EXPECT_TRUE(fs::exists(root() / "elsewhere" / "mcp-2.json"));
    EXPECT_TRUE(fs::exists(conv_dir("local-live") / ("mcp-" + std::to_string(n) + ".json")));
    EXPECT_TRUE(fs::exists(conv_dir("local-live") / ("settings-" + std::to_string(n) + ".json")));
    byo::sweep_stale_files(root() / "nothing-here"); // no folder: nothing to do
}

// A child printing as fast as it can while the page lags: the reader stops
// reading once a turn's unread events reach their bound, so the child
// blocks on its own output, memory stays flat, commands answer at once and
// a stop ends the child within its grace.
TEST_F(Bench, AFloodingChildIsPacedByThePage)
{
    static auto* page = new testsupport::LaggingPage(root() / "data", 200us);
    scenario("print_forever=1\n");
    ASSERT_TRUE(byo::byo_start(*page, conv, sid1, false, "sonnet", std::nullopt, "p", mcp_url, "tok-1", false).ok());
    ASSERT_TRUE(byo::byo_send(conv, "merhaba").ok());
    ASSERT_TRUE(eventually([&] { return page->taken() > 2000; }, 20s));
    long const before = testsupport::LaggingPage::resident_kib();
    long const taken = page->taken();
    std::chrono::nanoseconds worst {};
    while (page->taken() < taken + 5000) {
        auto const t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(byo::byo_interrupt(conv).ok());
        worst = std::max(worst, std::chrono::steady_clock::now() - t0);
        std::this_thread::sleep_for(20ms);
    }
    long const after = testsupport::LaggingPage::resident_kib();
    EXPECT_LE(page->peak(), 256u);
    EXPECT_LT(after - before, 16 * 1024) << "KiB grown while the page lagged";
    EXPECT_LT(worst, 100ms);
    auto const t0 = std::chrono::steady_clock::now();
    byo::byo_stop(conv);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms); // the 1.5 s grace, and some
    page->drain();
}

// The engine's folder under the data directory swapped for a link to a
// folder others can read: the token-bearing files are not written there.
TEST_F(Bench, ALinkPlantedBelowTheDataDirectoryIsNotFollowed)
{
    fs::path const data = root() / "data";
    fs::create_directories(data);
    fs::create_directories(root() / "public");
    fs::create_directory_symlink(root() / "public", data / "byo");
    auto const r = start(conv);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Not a directory"); // the link, opened as a folder without following it
    std::vector<std::uint8_t> const body { 'x' };
    EXPECT_FALSE(byo::put_file(host(), conv, std::string("a.txt"), &body).ok());
    EXPECT_TRUE(fs::is_empty(root() / "public"));
    EXPECT_TRUE(run_pids().empty());
}
