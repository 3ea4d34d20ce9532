// Antigravity turns end to end against the fake `agy`: what the host handed
// the child (argv, environment, home files, the one input line), what it
// emitted, and how the token file and the processes end.

#include "support.h"

#include "local_data/delete_guard.h"

#include <atomic>

using namespace agytest;

namespace {

std::string const conv = "local-7a1b";

// Reduces a conversation's events to one word each, so a test can compare the order of a whole
// turn at once. The exit event becomes "END", and a line that is not JSON or has no type becomes
// "?". A line holding JSON other than an object would make value() throw.
std::vector<std::string> kinds_of(std::vector<nlohmann::json> const& events)
{
    std::vector<std::string> kinds;
    for (auto const& e : events) {
        if (e["exited"] == true) {
            kinds.push_back("END");
            continue;
        }
        // The last argument turns off exceptions, so a broken line comes back as a discarded value
        // and shows up as "?" in the list.
        auto j = nlohmann::json::parse(e["line"].get<std::string>(), nullptr, false);
        kinds.push_back(j.is_discarded() ? "?" : j.value("type", "?"));
    }
    return kinds;
}

TEST_F(AgyEngine, SendRefusalsCarryTheirTextsInTheirOrder)
{
    std::string const mcp_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    // The busy turn has to outlast the whole table, because several rows expect to find it still
    // running.
    scenario("slow_ms=3000\n");
    ASSERT_TRUE(send("local-busy").ok());
    struct Case {
        char const* what;
        std::function<util::Result<void>()> call;
        std::string text;
    };
    // Rows that break two rules at once fix which refusal comes first: the address before the
    // running turn, and the running turn before the model. A conversation key is never repaired
    // here: "local-1/../x" would change under the filter, so it is refused.
    std::vector<Case> cases {
        { "trailing slash", [&] { return send(conv, "x", {}, "gemini-3-pro", "t", mcp_url + "/"); }, mcp_text },
        { "address before a running turn", [&] { return send("local-busy", "x", {}, "gemini-3-pro", "t", "http://x/mcp"); }, mcp_text },
        { "running turn", [&] { return send("local-busy"); }, "Önceki cevap hâlâ sürüyor." },
        { "running turn before a bad model", [&] { return send("local-busy", "x", {}, ""); }, "Önceki cevap hâlâ sürüyor." },
        { "empty model", [&] { return send(conv, "x", {}, ""); }, "geçersiz model" },
        { "control characters only", [&] { return send(conv, "x", {}, "\x01\t\n\x7f"); }, "geçersiz model" },
        { "option-like model", [&] { return send(conv, "x", {}, "-m"); }, "geçersiz model" },
        { "empty conversation", [&] { return send(""); }, "geçersiz sohbet kimliği" },
        { "conversation changed by the filter", [&] { return send("local-1/../x"); }, "geçersiz sohbet kimliği" },
    };
    for (auto const& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.message(), c.text) << c.what;
    }
    {
        // The mark lasts until the end of this block. While it is held a send is refused, but a
        // wrong address is still reported ahead of it. The later send with the same key gets as
        // far as the missing tool, which shows that the mark is released.
        auto mark = local_data::DeleteMark::conv(conv);
        EXPECT_EQ(send(conv).message(), "Sohbet siliniyor.");
        EXPECT_EQ(send(conv, "x", {}, "gemini-3-pro", "t", "http://x/mcp").message(), mcp_text);
    }
    // The busy run must have been recorded before it is stopped, or the count of one further down
    // would depend on timing.
    ASSERT_TRUE(wait_runs(1));
    byo_agy::agy_stop(host(), "local-busy");
    fs::remove(bin() / "agy");
    EXPECT_EQ(send(conv).message(), "agy bulunamadı");
    // The single run is the busy one, so none of the refused sends got as far as starting a
    // process.
    EXPECT_EQ(run_pids().size(), 1u);
    EXPECT_FALSE(fs::exists(token_file()));
}

TEST_F(AgyEngine, ATurnGetsItsArgumentsEnvironmentFilesAndOneInputLine)
{
    // All of these are set in the test's own environment, and kept tells whether the child may see
    // them. GEMINI_MODEL passes although GEMINI_API_KEY does not, so the filter does not drop
    // everything that starts with GEMINI_.
    struct Var {
        char const* name;
        bool kept;
    } const vars[] = {
        { "VELORIN_MCP_TOKEN", false }, { "GEMINI_API_KEY", false }, { "GOOGLE_API_KEY", false },
        { "GOOGLE_CLOUD_PROJECT", false }, { "GOOGLE_APPLICATION_CREDENTIALS", false }, { "CLAUDECODE", false },
        { "AGY_HOME", false }, { "ANTIGRAVITY_TOKEN", false }, { "XDG_CONFIG_HOME", false },
        { "CLAUDE_CODE_ENTRYPOINT", false }, { "CODEX_HOME", false }, { "GEMINI_MODEL", true }, { "VZ_KEEP", true },
    };
    for (auto const& v : vars)
        ::setenv(v.name, "inherited", 1);
    auto r = send(conv, "satır 1\n\"ğüş\"", "c-1/..", "gemini 3\x01 pro\xc2\x85");
    // The variables are removed before the first assertion, so a failed send can't leave them set
    // for later tests. The child's environment must therefore be settled by the time the send
    // returns.
    for (auto const& v : vars)
        ::unsetenv(v.name);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(host().wait_final(conv));

    auto rec = last_record();
    // Both values arrive filtered: the model loses \x01 and \xc2\x85, and the id "c-1/.." becomes
    // "c-1". Unlike the conversation key, the id to resume is cleaned and not refused.
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(),
        (std::vector<std::string> { "--input-format", "stream-json", "--output-format", "stream-json", "--sandbox",
            "--disable-slash-commands", "--model", "gemini 3 pro", "--conversation", "c-1" }));
    EXPECT_EQ(rec["cwd"], (home() / "work").string());
    auto const& env = rec["env"];
    for (auto const& v : vars)
        EXPECT_EQ(env.contains(v.name), v.kept) << v.name;
    EXPECT_EQ(env["HOME"], home().string());
    EXPECT_EQ(env["PATH"], bin().string() + ":/usr/bin:/bin");
    // The contents come from what the fake agent recorded while it ran, because the token file no
    // longer exists once the turn is over.
    EXPECT_EQ(rec["files"][0]["content"],
        R"({"mcpServers":{"velorin":{"url":")" + mcp_url + R"(","headers":{"Authorization":"Bearer tok-1"}}}})");
    EXPECT_EQ(rec["files"][1]["content"], "Sen bir hukuk asistanısın.");
    for (auto const& f : rec["files"])
        EXPECT_EQ(f["mode"], 0600) << f["path"];
    // Other processes can often read a command line, so the token may travel only in the file,
    // which has mode 0600.
    for (auto const& a : rec["argv"])
        EXPECT_EQ(a.get<std::string>().find("tok-1"), std::string::npos) << "token in argv";
    EXPECT_EQ(stdin_of(run_pids().back()),
        R"({"event":"user","message":{"role":"user","content":"satır 1\n\"ğüş\""}})" "\n");

    // The home the child ran in.
    for (fs::path const& dir : { root() / "data/agy", home(), home() / "work", home() / ".gemini", home() / ".gemini/config", cli() })
        EXPECT_EQ(mode_of(dir), 0700u) << dir;
    // HOME points to the private folder, so a link leads from there back to the keychains of the
    // user's real home.
    EXPECT_EQ(fs::read_symlink(home() / "Library/Keychains"), root() / "user/Library/Keychains");
    auto hooks = nlohmann::json::parse(read_file(home() / ".gemini/config/hooks.json"));
    EXPECT_EQ(hooks["velorin-gate"]["PreToolUse"][0]["hooks"][0]["command"], std::string("'") + VZ_GATE_EXECUTABLE + "' --agy-gate");
    auto settings = nlohmann::json::parse(read_file(cli() / "settings.json"));
    EXPECT_EQ(settings["permissions"]["allow"][1], "read_file(" + cli().string() + "/mcp/velorin/*)");
    EXPECT_EQ(mode_of(cli() / "settings.json"), 0600u);

    auto events = host().of(conv);
    EXPECT_EQ(kinds_of(events), (std::vector<std::string> { "init", "result", "END" }));
    for (auto const& e : events) {
        // Every event carries the same five fields, with null for those that do not apply. Lines
        // have no code or stderr, and the exit event has no line.
        EXPECT_EQ(e.size(), 5u) << e;
        if (e["exited"] == false) {
            EXPECT_TRUE(e["code"].is_null());
            EXPECT_TRUE(e["stderr"].is_null());
        }
    }
    EXPECT_EQ(events.back()["code"], 0);
    EXPECT_TRUE(events.back()["stderr"].is_null());
    EXPECT_TRUE(events.back()["line"].is_null());
    // The token does not outlive the turn; the prompt file stays.
    EXPECT_FALSE(fs::exists(token_file()));
    EXPECT_TRUE(fs::exists(home() / ".gemini/GEMINI.md"));
}

TEST_F(AgyEngine, AKeychainLinkPointingElsewhereIsReplacedAndTheConversationIdIsOptional)
{
    fs::create_directories(home() / "Library");
    fs::create_symlink("/tmp/elsewhere", home() / "Library/Keychains");
    // An id that begins with a dash could be read as an option. It is dropped, and the turn goes
    // ahead as a new conversation.
    ASSERT_TRUE(send(conv, "x", "-bad").ok());
    ASSERT_TRUE(host().wait_final(conv));
    EXPECT_EQ(fs::read_symlink(home() / "Library/Keychains"), root() / "user/Library/Keychains");
    auto argv = last_record()["argv"].get<std::vector<std::string>>();
    // Eight arguments are the fixed list up to and including the model, so no --conversation pair
    // was added.
    EXPECT_EQ(argv.size(), 8u);
    EXPECT_EQ(argv.back(), "gemini-3-pro");
}

TEST_F(AgyEngine, TheFinalEventCarriesTheExitCodeAndAnErrorExcerpt)
{
    std::string const long_error = "Error: " + std::string(700, 'e');
    struct Case {
        char const* what;
        std::string scenario;
        // After a failed exit, the newest stderr line containing "Error" is chosen, even if other
        // lines follow it: "an Error happened" wins over "last words". Without such a line, the
        // newest one that is not blank is taken, here "second". The long line is cut to 600
        // characters, "Error: " and 593 e. A clean exit and a death by signal give no excerpt even
        // when stderr has a matching line, and a signal leaves the code null too.
        nlohmann::json code, excerpt;
    } const cases[] = {
        { "clean exit keeps its error output to itself", "stderr=an Error\n", 0, nullptr },
        { "newest line with the word", "exit_code=1\nstderr=first error\\nan Error happened\\nlast words\n", 1, "an Error happened" },
        { "newest line that is not blank", "exit_code=2\nstderr=first\\nsecond\\n   \n", 2, "second" },
        { "no error output", "exit_code=3\n", 3, nullptr },
        { "cut to 600 characters", "exit_code=1\nstderr=" + long_error + "\n", 1, long_error.substr(0, 600) },
        { "ended by a signal", "kill_self=1\nstderr=an Error\n", nullptr, nullptr },
    };
    int n = 0;
    for (auto const& c : cases) {
        scenario(c.scenario);
        // Each row gets its own key, so the events collected for it can't mix with those of an
        // earlier row.
        std::string const key = "local-end" + std::to_string(n++);
        ASSERT_TRUE(send(key).ok()) << c.what;
        ASSERT_TRUE(host().wait_final(key)) << c.what;
        auto const last = host().of(key).back();
        EXPECT_EQ(last["code"], c.code) << c.what;
        EXPECT_EQ(last["stderr"], c.excerpt) << c.what;
        // The three events are init, result and the end, and they arrive however the process
        // finished, even after a signal.
        EXPECT_EQ(kinds_of(host().of(key)).size(), 3u) << c.what;
    }
}

TEST_F(AgyEngine, TheTokenFileStaysWhileAnotherConversationsTurnRuns)
{
    scenario("slow_ms=1500\n");
    ASSERT_TRUE(send("local-long").ok());
    // The first run must be under way before the scenario is replaced, or it could pick up the
    // fast one and end too early to overlap with the second.
    ASSERT_TRUE(wait_runs(1));
    scenario("");
    ASSERT_TRUE(send("local-short", "x", {}, "gemini-3-pro", std::nullopt).ok());
    ASSERT_TRUE(host().wait_final("local-short"));
    // Rewritten by the second send (no token: no headers), kept for the first.
    EXPECT_EQ(read_file(token_file()), R"({"mcpServers":{"velorin":{"url":")" + mcp_url + R"("}}})");
    ASSERT_TRUE(host().wait_final("local-long"));
    // Only the end of the last running turn removes the file; the short turn's end had to leave it
    // in place.
    EXPECT_FALSE(fs::exists(token_file()));
}

TEST_F(AgyEngine, StopEndsTheWholeGroupRemovesTheTokenAndSendsNoFinalEvent)
{
    // The child ignores SIGTERM and has started a process of its own, so a stop that sends only
    // the polite signal, or signals only the direct child, would leave something running.
    scenario("ignore_sigterm=1\ngrandchild=1\nslow_ms=20000\n");
    ASSERT_TRUE(send(conv).ok());
    // Waiting for a first line makes sure that the turn is really producing output when the stop
    // arrives.
    ASSERT_TRUE(host().wait_for(conv, [](auto const& e) { return e["line"].is_string(); }));
    ASSERT_TRUE(wait_runs(1));
    pid_t const child = run_pids().back();
    auto const t0 = std::chrono::steady_clock::now();
    byo_agy::agy_stop(host(), conv);
    byo_agy::agy_stop(host(), conv); // nothing left to stop
    // Left alone, the run would take 20 seconds, so a stop within four must have ended it by
    // force. The second stop finds no turn and must return without trouble.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    EXPECT_TRUE(gone_within(child, 1s));
    EXPECT_TRUE(gone_within(std::stoi(read_file(root() / "fake/grandchild.pid")), 1s));
    EXPECT_FALSE(fs::exists(token_file()));
    // A late final event would come from another thread, so it gets a moment to appear before its
    // absence is checked.
    std::this_thread::sleep_for(200ms);
    for (auto const& e : host().of(conv))
        EXPECT_NE(e["exited"], true);
    // The conversation is free again.
    scenario("");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
}

TEST_F(AgyEngine, StopAllEndsEveryTurnWithinOneGraceAndRemovesTheToken)
{
    scenario("ignore_sigterm=1\nslow_ms=20000\n");
    for (auto key : { "local-a", "local-b", "local-c" })
        ASSERT_TRUE(send(key).ok());
    ASSERT_TRUE(wait_runs(3));
    auto const t0 = std::chrono::steady_clock::now();
    byo_agy::stop_all();
    // All three children ignore SIGTERM, so each needs the full grace period. Stopping them one
    // after another would add those waits together, while a shared one keeps the total under this
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2500ms);
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 500ms));
    EXPECT_TRUE(byo_agy::idle());
    EXPECT_FALSE(fs::exists(token_file()));
}

TEST_F(AgyEngine, TheHooksRunTheRealGateForTheAgentsToolCalls)
{
    scenario("gate=1\n");
    ASSERT_TRUE(send(conv, "ara", "c-gate").ok());
    ASSERT_TRUE(host().wait_final(conv));
    std::map<std::string, std::string> decisions;
    for (auto const& e : host().of(conv)) {
        // The exit event has no line, so it is replaced by the text "null", which parses to
        // something that is not an object and is skipped.
        auto j = nlohmann::json::parse(e["line"].is_string() ? e["line"].get<std::string>() : "null");
        if (j.is_object() && j.value("type", "") == "step_update")
            decisions[j["tool"]] = nlohmann::json::parse(j["gate"].get<std::string>()).value("decision", "?");
    }
    EXPECT_EQ(decisions, (std::map<std::string, std::string> {
                             { "call_mcp_tool", "allow" }, { "view_file", "allow" }, { "run_command", "deny" } }));
    // What the agent wrote as its step output is what the page reads back.
    EXPECT_EQ(byo_agy::agy_step_output(host(), "c-gate", 0), "adım çıktısı: ara");
}

TEST_F(AgyEngine, ManyLinesArriveInOrderAndErrorOutputIsEchoedWithTheKey)
{
    scenario("lines=2000\nstderr=fake agy says hi\n");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
    // The capture ends right after the final event, so the child's error output must have been
    // echoed by then.
    std::string const err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[agy " + conv + "] fake agy says hi\n"), std::string::npos) << err;
    auto kinds = kinds_of(host().of(conv));
    // 2003 is init, 2000 lines, result and the end, which puts result at index 2001.
    ASSERT_EQ(kinds.size(), 2003u);
    EXPECT_EQ(kinds.front(), "init");
    EXPECT_EQ(kinds[2001], "result");
    EXPECT_EQ(kinds.back(), "END");
}

TEST_F(AgyEngine, StopsRacingSendsLeaveNoProcessAndNoTokenBehind)
{
    scenario("slow_ms=200\n");
    std::atomic<bool> done { false };
    // The stopper runs without a pause, so its stops land at every stage of a send, including the
    // moment when a child has just been started but is not yet in use.
    std::thread stopper([&] {
        while (!done)
            byo_agy::agy_stop(host(), conv);
    });
    for (int i = 0; i < 20; ++i) {
        auto r = send(conv);
        // With stops arriving at random, a send may start or may still meet the previous turn. Any
        // other refusal is an error.
        EXPECT_TRUE(r.ok() || r.message() == "Önceki cevap hâlâ sürüyor.") << r.message();
    }
    done = true;
    stopper.join();
    // The last send may have succeeded after the stopper's final pass, so one more stop is needed
    // before everything can be expected to be gone.
    byo_agy::agy_stop(host(), conv);
    EXPECT_TRUE(byo_agy::idle());
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 3s));
    EXPECT_FALSE(fs::exists(token_file()));
}

} // namespace
