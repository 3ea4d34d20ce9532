// Grok turns end to end against the fake `grok`: what the host sent (argv,
// environment, files, protocol lines) and what reached the page.

#include "bench.h"

#include "local_data/delete_guard.h"

using namespace groktest;

namespace {

std::string const conv = "local-9a1";

// Lines without params.update are skipped. Those that have it must carry content.text as a string,
// since a const JSON value has no fallback for a missing key; a scenario with other kinds of
// update needs a check here first.
std::vector<std::string> texts_of(std::vector<nlohmann::ordered_json> const& lines)
{
    std::vector<std::string> out;
    for (auto const& l : lines)
        if (l.contains("params") && l["params"].contains("update"))
            out.push_back(l["params"]["update"]["content"]["text"]);
    return out;
}

} // namespace

TEST_F(Bench, SendRefusalsCarryTheirTextsAndStartNothing)
{
    // The hanging prompt keeps the conversation busy for the rest of the test. Waiting for its
    // first line makes sure that the agent is up before the refusals are tried.
    scenario("prompt_hang=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_for(conv, [](Json const& e) { return e["line"].is_string(); }));
    std::string const endpoint_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    struct Case {
        char const* what;
        std::function<util::Result<void>()> call;
        std::string text;
    };
    // The first row has two faults, and the busy text must win over the address text. The second
    // shows that the address has to match exactly, as one added slash is enough to refuse it. The
    // third shows that an id which the filter would alter is refused and not silently shortened
    // into another conversation's key.
    std::vector<Case> cases {
        { "busy, even with a wrong address", [&] { return send(conv, std::nullopt, std::nullopt, std::nullopt, "http://x/mcp"); },
            "Önceki cevap hâlâ sürüyor." },
        { "trailing slash", [&] { return send("local-2", std::nullopt, std::nullopt, std::nullopt, mcp_url + "/"); }, endpoint_text },
        { "conversation changed by the filter", [&] { return send("local-2/../x"); }, "geçersiz sohbet kimliği" },
    };
    for (auto const& c : cases) {
        auto r = c.call();
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.message(), c.text) << c.what;
    }
    {
        // The mark lives in this block alone, so it covers "local-3" and is out of scope before
        // the next check.
        auto mark = local_data::DeleteMark::conv("local-3");
        EXPECT_EQ(send("local-3").message(), "Sohbet siliniyor.");
    }
    fs::remove(bin() / "grok");
    EXPECT_EQ(send("local-4").message(), "grok bulunamadı");
    // The one process is the hanging turn from the start: no refused send started an agent.
    EXPECT_EQ(run_pids().size(), 1u);
}

TEST_F(Bench, ANewTurnForwardsLiveUpdatesAndEndsWithItsResult)
{
    ::setenv("GROK_HOME", "/wrong", 1);
    ::setenv("XAI_API_KEY", "secret", 1);
    ::setenv("XDG_CONFIG_HOME", "/x", 1);
    ::setenv("CODEX_HOME", "/c", 1);
    ::setenv("VELORIN_MCP_TOKEN", "inherited", 1);
    ::setenv("GROK", "kept", 1);
    // The arguments after the conversation are session, model and effort. "-dash" is not a usable
    // session id, so a new session is opened, and "grok 4" loses its blank and goes out as
    // "grok4". The variables set above are inherited unless the host removes or replaces them;
    // they are unset again before the first assertion, so a failure cannot leak them into other
    // tests.
    auto r = send(conv, "-dash", "grok 4", "high");
    for (auto n : { "GROK_HOME", "XAI_API_KEY", "XDG_CONFIG_HOME", "CODEX_HOME", "VELORIN_MCP_TOKEN", "GROK" })
        ::unsetenv(n);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_TRUE(host().wait_final(conv));

    auto lines = parsed_lines(conv);
    ASSERT_GE(lines.size(), 2u);
    // The session line must come first, before any text, and is compared as a dump so that its key
    // order counts too.
    EXPECT_EQ(lines.front().dump(), R"({"type":"session","sessionId":"sess-new"})");
    EXPECT_EQ(texts_of(lines), (std::vector<std::string> { "Mer", "haba" }));
    bool vendor = false;
    for (auto const& l : lines)
        vendor = vendor || l.value("method", "") == "_x.ai/session_notification";
    EXPECT_TRUE(vendor);
    EXPECT_EQ(lines.back()["type"], "result");
    EXPECT_EQ(lines.back()["stopReason"], "end_turn");
    EXPECT_EQ(lines.back()["usage"]["inputTokens"], 12);
    auto final_event = host().of(conv).back();
    EXPECT_EQ(final_event["exited"], true);
    EXPECT_EQ(final_event["code"], 0);
    EXPECT_TRUE(final_event["stderr"].is_null());

    auto rec = last_record();
    fs::path const h = home();
    // The effort travels as a flag, while the model is absent here because it is set later through
    // session/set_model.
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(),
        (std::vector<std::string> { "agent", "--no-leader", "--agent-profile", (h / "profile/velorin.md").string(), "--reasoning-effort", "high", "stdio" }));
    EXPECT_EQ(rec["cwd"], (h / "work").string());
    // Three outcomes are told apart. GROK_HOME and VELORIN_MCP_TOKEN are replaced by the host's
    // own values, the three names in the loop below are dropped, and GROK passes through, so
    // variables must not be filtered by that prefix.
    auto const& env = rec["env"];
    EXPECT_EQ(env["HOME"], h.string());
    EXPECT_EQ(env["GROK_HOME"], (h / ".grok").string());
    EXPECT_EQ(env["TMPDIR"], (h / "tmp").string());
    EXPECT_EQ(env["VELORIN_MCP_TOKEN"], "tok-1");
    EXPECT_EQ(env["GROK_MAX_MCP_OUTPUT_BYTES"], "1500000");
    EXPECT_EQ(env["GROK"], "kept");
    EXPECT_EQ(env["PATH"], bin().string() + ":/usr/bin:/bin");
    for (auto n : { "XAI_API_KEY", "XDG_CONFIG_HOME", "CODEX_HOME" })
        EXPECT_FALSE(env.contains(n)) << n;
    EXPECT_EQ(rec["files"][0]["mode"], 0600);
    EXPECT_NE(rec["files"][0]["content"].get<std::string>().find("--grok-gate"), std::string::npos);
    // The text after the last "---" line is the prompt body; adding 4 skips the three dashes and
    // the newline.
    EXPECT_EQ(rec["files"][1]["content"].get<std::string>().substr(rec["files"][1]["content"].get<std::string>().rfind("---\n") + 4),
        "Sen bir hukuk asistanısın.\n");
    // The parent of the private home is checked as well, since the 0700 mode has to hold from
    // there down.
    for (auto const& dir : { h.parent_path(), h, h / "work", h / "tmp", h / "profile", h / ".grok" })
        EXPECT_EQ(mode_of(dir), 0700u) << dir;

    // session/new appears in place of session/load because the given session id was unusable. The
    // list is in sending order, so its positions are also the indexes into last_input below.
    EXPECT_EQ(methods_sent(), (std::vector<std::string> { "initialize", "session/new", "session/set_model", "session/prompt" }));
    auto input = last_input();
    // The whole request is compared as text: the second request carries id 2, works in the private
    // work folder and passes an empty server list.
    EXPECT_EQ(input[1].dump(), R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"cwd":")" + (h / "work").string() + R"(","mcpServers":[]}})");
    EXPECT_EQ(input[2]["params"]["modelId"], "grok4");
    EXPECT_EQ(input[3]["params"]["prompt"][0]["text"], "Merhaba");
}

TEST_F(Bench, ALoadedSessionKeepsItsHistoryFromThePage)
{
    ASSERT_TRUE(send(conv, "sess-old", "grok-4").ok());
    ASSERT_TRUE(host().wait_final(conv));
    auto lines = parsed_lines(conv);
    EXPECT_EQ(lines.front().dump(), R"({"type":"session","sessionId":"sess-old"})");
    // Just the two pieces of the new answer may arrive. Anything the agent replays while loading
    // the old session would show up as extra texts here.
    EXPECT_EQ(texts_of(lines), (std::vector<std::string> { "Mer", "haba" }));
    // With "grok-4" no session/set_model goes out, unlike "grok4" in the test above.
    EXPECT_EQ(methods_sent(), (std::vector<std::string> { "initialize", "session/load", "session/prompt" }));
}

TEST_F(Bench, ProtocolFailuresBecomeAnErrorLineThenTheFinalEvent)
{
    // A failed load ends the turn and does not fall back to a new session, hence 0 in the first
    // two rows. Details from the agent go in brackets after the message: "Authentication required"
    // with the detail "login" becomes "Authentication required (login)". An empty id is noticed
    // after session/new was sent, so that row counts 1, while the silent agent never gets that
    // far.
    struct Case {
        char const* scenario;
        std::optional<std::string> sid;
        std::string message;
        long news; // "session/new" requests sent
    } const cases[] = {
        { R"(load_error={"code":-32002,"message":"Session not found"})", "sess-gone", "session not found (Session not found)", 0 },
        { R"(load_error={"code":-32000,"message":"Authentication required","data":{"detail":"login"}})", "sess-x",
            "Authentication required (login)", 0 },
        { "new_session=", std::nullopt, "Grok oturum kimliği vermedi.", 1 },
        { "init_silent=1", std::nullopt, "Grok zamanında yanıt vermedi.", 0 },
    };
    // Long enough that only the silent agent runs out of time, in a
    // sanitizer build too.
    auto t = byo_grok::timings();
    t.request_limit = 3s;
    byo_grok::set_timings(t);
    int n = 0;
    for (auto const& c : cases) {
        // Each case has a conversation of its own, so the last line read below cannot be left over
        // from an earlier case.
        std::string const key = "local-e" + std::to_string(n++);
        scenario(c.scenario);
        ASSERT_TRUE(send(key, c.sid).ok()) << c.scenario;
        ASSERT_TRUE(host().wait_final(key)) << c.scenario;
        auto lines = parsed_lines(key);
        ASSERT_FALSE(lines.empty()) << c.scenario;
        EXPECT_EQ(lines.back()["type"], "error") << c.scenario;
        EXPECT_EQ(lines.back()["message"], c.message) << c.scenario;
        auto methods = methods_sent();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "session/new"), c.news) << c.scenario;
    }
}

TEST_F(Bench, AnAgentThatDiesShowsItsErrorOutputInTheFinalEvent)
{
    scenario("exit_in_prompt=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
    // A crash is not a protocol failure: no error line is added, and the exit code and the agent's
    // error output reach the page through the final event alone.
    for (auto const& l : parsed_lines(conv))
        EXPECT_NE(l.value("type", ""), "error");
    auto final_event = host().of(conv).back();
    EXPECT_EQ(final_event["code"], 3);
    EXPECT_EQ(final_event["stderr"], "ERROR: model call failed");
}

TEST_F(Bench, PermissionAndGateJudgeTheToolNotTheTextAroundIt)
{
    // The allowed tool name is planted in the command and in a stray field, while the tool itself
    // is Bash. A judge that searched the whole text would let it through; both answers must be
    // refusals.
    scenario(R"(permission={"toolCallId":"c1","title":"Bash","rawInput":{"command":"echo velorin__search"}})" "\n"
             R"(run_gate={"toolName":"Bash","toolInput":{"command":"velorin__search"},"x":"velorin__search"})" "\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
    EXPECT_EQ(Json::parse(read_file(root() / "fake/permission.json"))["result"]["outcome"]["optionId"], "ro");
    EXPECT_EQ(read_file(root() / "fake/gate.txt"),
        "2 {\"decision\":\"deny\",\"reason\":\"Bu ortamda yalnız velorin MCP araçları kullanılabilir.\"}\n");

    // Now the tool's own name is the allowed one. The permission answer changes from "ro" to "ao"
    // and the gate's from 2 with a deny to 0 with an allow.
    scenario(R"(permission={"toolCallId":"c2","title":"velorin__search","rawInput":{"q":"x"}})" "\n"
             R"(run_gate={"toolName":"velorin__search"})" "\n");
    ASSERT_TRUE(send("local-2").ok());
    ASSERT_TRUE(host().wait_final("local-2"));
    EXPECT_EQ(Json::parse(read_file(root() / "fake/permission.json"))["result"]["outcome"]["optionId"], "ao");
    EXPECT_EQ(read_file(root() / "fake/gate.txt"), "0 {\"decision\":\"allow\"}\n");
}

TEST_F(Bench, AStopCancelsThenKillsAndThePageHearsNothingMore)
{
    // The rows cover an agent that can be cancelled, one that ignores the cancel and has to be
    // killed, and one stopped before it has a session. The last gets no session/cancel, as there
    // is no session to name in it.
    struct Case {
        char const* scenario;
        bool has_session;
    } const cases[] = {
        { "prompt_hang=1\n", true },
        { "prompt_hang=1\nignore_cancel=1\n", true },
        { "init_silent=1\n", false },
    };
    int n = 0;
    for (auto const& c : cases) {
        std::string const key = "local-s" + std::to_string(n++);
        scenario(c.scenario);
        ASSERT_TRUE(send(key).ok()) << c.scenario;
        // "haba" is the second piece of the answer, so the prompt is surely under way when the
        // stop comes. The silent agent sends no line to wait for; it gets a fixed 200 ms to start
        // instead.
        if (c.has_session)
            ASSERT_TRUE(host().wait_for(key, [](Json const& e) { return e["line"].is_string() && e["line"].get<std::string>().find("haba") != std::string::npos; }));
        else
            std::this_thread::sleep_for(200ms);
        // The process id is taken before the stop. The check after it does not poll: the agent
        // must be dead by the time grok_stop returns.
        pid_t const pid = run_pids().back();
        byo_grok::grok_stop(host(), key);
        EXPECT_FALSE(alive(pid)) << c.scenario;
        auto methods = methods_sent();
        EXPECT_EQ(std::count(methods.begin(), methods.end(), "session/cancel"), c.has_session ? 1 : 0) << c.scenario;
        // Events already on their way get 300 ms to arrive before the check. Those from before the
        // stop are allowed, but none may be a final event or carry a result.
        std::this_thread::sleep_for(300ms);
        for (auto const& e : host().of(key)) {
            EXPECT_FALSE(e["exited"].get<bool>()) << c.scenario;
            EXPECT_EQ(e["line"].get<std::string>().find("\"result\""), std::string::npos) << c.scenario;
        }
        // The same conversation can be used again at once, so the stop has released it. The second
        // stop ends this new turn before the next case changes the scenario.
        EXPECT_TRUE(send(key).ok()) << "the key is free again";
        byo_grok::grok_stop(host(), key);
    }
    // Stopping a conversation that has no turn must simply return.
    byo_grok::grok_stop(host(), "local-none");
}

TEST_F(Bench, StopAllKillsEveryTurnWithoutFinalEvents)
{
    scenario("prompt_hang=1\n");
    for (auto k : { "local-a", "local-b", "local-c" })
        ASSERT_TRUE(send(k).ok());
    // Each turn has to have shown a line first, so that stop_all meets three running agents and
    // not some that are still starting.
    for (auto k : { "local-a", "local-b", "local-c" })
        ASSERT_TRUE(host().wait_for(k, [](Json const& e) { return e["line"].is_string(); }));
    byo_grok::stop_all();
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 2s));
    std::this_thread::sleep_for(300ms);
    for (auto k : { "local-a", "local-b", "local-c" })
        for (auto const& e : host().of(k))
            EXPECT_FALSE(e["exited"].get<bool>()) << k;
    // Unlike grok_stop, this path kills without asking the agent to cancel first.
    for (auto const& m : methods_sent())
        EXPECT_NE(m, "session/cancel");
}

TEST_F(Bench, BackgroundHelpersEndOnlyWhenNoTurnRuns)
{
    scenario("prompt_hang=1\n");
    ASSERT_TRUE(send("local-long").ok());
    // The first agent must have reached its prompt before the scenario is changed below, or it
    // could pick up the helper scenario instead of hanging.
    ASSERT_TRUE(host().wait_for("local-long", [](Json const& e) { return e["line"].is_string(); }));
    scenario("helper=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
    std::string pid_text;
    // The helper's process id may be written a little after the turn has ended, so up to 100
    // rounds of 20 ms are allowed for it.
    for (int i = 0; i < 100 && pid_text.empty(); ++i) {
        pid_text = read_file(root() / "fake/helper.pid");
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(pid_text.empty());
    pid_t const helper = std::stoi(pid_text);
    // The helper outlives its own turn here because "local-long" is still running. Stopping that
    // last turn is what brings the cleanup.
    EXPECT_TRUE(alive(helper)) << "left alone while another turn runs";
    byo_grok::grok_stop(host(), "local-long");
    EXPECT_TRUE(gone_within(helper, 3s));
}

TEST(GrokTurnRules, IdsAreCleanedAndReplaysAreNotForwarded)
{
    // Characters that do not fit are dropped, not refused: "grok 4" becomes "grok4". A leading
    // dash refuses the whole id, an id with nothing left counts as none, and a long one is cut to
    // the limit, 50 letters to 40.
    struct Id {
        std::optional<std::string> in;
        std::size_t limit;
        std::optional<std::string> out;
    } const ids[] = {
        { std::nullopt, 120, std::nullopt },
        { "grok 4", 120, "grok4" },
        { "x-ai/grok-4:fast_1.0", 120, "x-ai/grok-4:fast_1.0" },
        { "-high", 40, std::nullopt },
        { "ÿ$ !", 40, std::nullopt },
        { std::string(50, 'a'), 40, std::string(40, 'a') },
    };
    for (auto const& c : ids)
        EXPECT_EQ(byo_grok::clean_id(c.in, c.limit), c.out) << c.in.value_or("(none)");

    // A note is held back when isReplay is the boolean true; the string "true" does not count. The
    // rule is the same for both known methods, and a method outside these two is not forwarded
    // even without the mark.
    struct Note {
        char const* json;
        bool forwarded;
    } const notes[] = {
        { R"({"method":"session/update","params":{}})", true },
        { R"({"method":"session/update","params":{"_meta":{"isReplay":true}}})", false },
        { R"({"method":"session/update","params":{"_meta":{"isReplay":"true"}}})", true },
        { R"({"method":"session/update","params":{"_meta":{"isReplay":false}}})", true },
        { R"({"method":"_x.ai/session_notification","params":{}})", true },
        { R"({"method":"_x.ai/session_notification","params":{"_meta":{"isReplay":true}}})", false },
        { R"({"method":"session/other","params":{}})", false },
    };
    for (auto const& c : notes)
        EXPECT_EQ(byo_grok::forwardable(nlohmann::ordered_json::parse(c.json)), c.forwarded) << c.json;
}
