// Codex turns end to end against the fake `codex`: app-server sessions,
// the exec fallback, stops, declines, reaping, and what the host sent.

#include "support.h"

#include "local_data/delete_guard.h"

#include <future>

using namespace codextest;
using byo_codex::Json;

namespace {

// Sends turns through codex_send and checks both ends: the events host() collects for a
// conversation, and the arguments, environment and stdin recorded for the child. Where special
// behaviour is needed, a scenario is set before the send. A turn runs on after send returns, so
// the tests wait for a line or an exit event before they compare. An app-server outlives its turn
// and can take more of them, while an exec run serves one turn and reports its exit. Sessions,
// timers and the models cache are shared by the process, which is why the bench resets them around
// each test.
std::string const conv = "local-c0de";

// The lines one turn of the fake prints, in exec form.
std::vector<std::string> turn_lines(std::string const& thread)
{
    // One full turn is seven lines, and the counts in later tests build on that. A further turn on
    // a thread already open has no thread.started and gives six.
    return {
        R"({"type":"thread.started","thread_id":")" + thread + "\"}",
        R"({"type":"item.started","item":{"id":"call-1","type":"mcp_tool_call","server":"velorin","tool":"search","arguments":{"q":"emsal"},"status":"in_progress","result":null,"error":null}})",
        R"({"type":"item.completed","item":{"id":"call-1","type":"mcp_tool_call","server":"velorin","tool":"search","arguments":{"q":"emsal"},"status":"completed","result":{"content":[{"type":"text","text":"ok"}],"structured_content":null},"error":null}})",
        R"({"type":"agent_message.delta","item_id":"msg-1","delta":"Mer"})",
        R"({"type":"agent_message.delta","item_id":"msg-1","delta":"haba"})",
        R"({"type":"item.completed","item":{"id":"msg-1","type":"agent_message","text":"Merhaba"}})",
        R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":2,"output_tokens":3,"reasoning_output_tokens":1}})",
    };
}

bool wait_line(std::string const& c, std::string_view part, std::chrono::milliseconds limit = 20s)
{
    return host().wait_for(c, [&](nlohmann::json const& e) {
        // An exit event has a null line, on which get would throw, so the type is tested first.
        return e["line"].is_string() && e["line"].get<std::string>().find(part) != std::string::npos;
    }, limit);
}

bool wait_exit(std::string const& c)
{
    return host().wait_for(c, [](nlohmann::json const& e) { return e["exited"] == true; });
}

// Copies the current timers and shortens only the handshake limit, so a fake that never answers
// initialize is given up after 400 ms instead of the bench's 3 s.
void short_init()
{
    auto t = byo_codex::app_timers();
    t.initialize = 400ms;
    byo_codex::set_app_timers(t);
}

} // namespace

TEST_F(Bench, SendRefusalsCarryTheirTexts)
{
    std::string const mcp_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    {
        // The conversation counts as being deleted while this object lives. The wrong address
        // still gets its own text, which shows that the address is checked before the mark; a
        // single added slash is enough to be refused.
        auto mark = local_data::DeleteMark::conv(conv);
        EXPECT_EQ(send(conv, {}, "t", {}, {}, "x", mcp_url + "/").message(), mcp_text);
        EXPECT_EQ(send(conv).message(), "Sohbet siliniyor.");
    }
    EXPECT_EQ(send("").message(), "geçersiz sohbet kimliği");
    EXPECT_EQ(send("-local").message(), "geçersiz sohbet kimliği");
    fs::remove(bin() / "codex");
    EXPECT_EQ(send(conv).message(), "codex bulunamadı");
    // Covers all the refusals above: none of them may have started a process.
    EXPECT_TRUE(run_pids().empty());
}

TEST_F(Bench, AppServerTurnArrivesAsExecLines)
{
    ASSERT_TRUE(send(conv, {}, "tok-1", std::string("GPT-5"), std::string("xhigh")).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
    EXPECT_EQ(host().lines(conv), turn_lines("th-0001"));
    std::vector<Json> limits;
    // Limits travel as events of their own name, so they do not appear among the conversation's
    // lines.
    for (auto const& e : host().events())
        if (e.name == "codex-rate-limits")
            limits.push_back(e.payload);
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0]["source"], "push");
    EXPECT_EQ(limits[0]["primary"]["used_percent"], 42.0);

    auto app = runs_of("app-server");
    ASSERT_EQ(app.size(), 1u);
    auto rec = record_of(app[0]);
    // The expected list comes from the engine's own builders. This checks that the arguments reach
    // the child complete and in order, not what they say.
    auto want = byo_codex::app_server_args();
    for (auto& a : byo_codex::mcp_args(mcp_url, true))
        want.push_back(a);
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), want);
    EXPECT_EQ(rec["env"]["VELORIN_MCP_TOKEN"], "tok-1");
    EXPECT_EQ(rec["env"]["CODEX_HOME"], (root() / "data/codex-home").string());
    EXPECT_EQ(rec["cwd"], (root() / "data/codex" / conv / "work").string());

    auto msgs = messages_to(app[0]);
    ASSERT_GE(msgs.size(), 4u);
    // messages_to parses into nlohmann::json, which sorts keys, so the expected text is
    // alphabetical whatever order was sent. The version is copied from the message so that it need
    // not be fixed here.
    EXPECT_EQ(msgs[0].dump(), R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"clientInfo":{"name":"velorin-zelt","title":"velorin zelt","version":")"
            + msgs[0]["params"]["clientInfo"]["version"].get<std::string>() + "\"}}}");
    EXPECT_EQ(msgs[1]["method"], "initialized");
    EXPECT_EQ(msgs[2]["method"], "thread/start");
    EXPECT_EQ(msgs[2]["params"]["sandbox"], "read-only");
    EXPECT_EQ(msgs[2]["params"]["approvalPolicy"], "never");
    EXPECT_EQ(msgs[2]["params"]["baseInstructions"], "Sen bir hukuk asistanısın.");
    // "GPT-5" in upper case is not accepted as a slug. The send still succeeds, and the model is
    // left out of both thread/start and turn/start.
    EXPECT_FALSE(msgs[2]["params"].contains("model"));
    EXPECT_EQ(msgs[3]["method"], "turn/start");
    EXPECT_EQ(msgs[3]["params"]["threadId"], "th-0001");
    EXPECT_EQ(msgs[3]["params"]["input"][0]["text"], "Emsal kararları bul");
    EXPECT_EQ(msgs[3]["params"]["effort"], "xhigh");
    EXPECT_FALSE(msgs[3]["params"].contains("model"));
}

TEST_F(Bench, ExecFallbackPrintsTheSameLinesAsTheAppServer)
{
    // The app-server turn is the reference and has to run before the scenario and the short limit
    // are set. Otherwise both turns would go through exec and the comparison would prove nothing.
    ASSERT_TRUE(send("local-app").ok());
    ASSERT_TRUE(wait_line("local-app", "turn.completed"));
    scenario("never_init=1\n");
    short_init();
    ASSERT_TRUE(send(conv, {}, "tok-1", std::string("gpt-5")).ok());
    ASSERT_TRUE(wait_exit(conv));
    EXPECT_EQ(host().lines(conv), host().lines("local-app"));
    auto events = host().of(conv);
    EXPECT_EQ(nlohmann::json(events.back()).dump(), R"({"code":0,"conv":"local-c0de","exited":true,"line":null,"stderr":null})");

    auto exec = runs_of("exec");
    ASSERT_EQ(exec.size(), 1u);
    auto rec = record_of(exec[0]);
    fs::path const instructions = root() / "data/codex" / conv / "instructions.md";
    EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(),
        byo_codex::exec_args(std::nullopt, instructions, mcp_url, true, std::string("gpt-5"), std::nullopt));
    // The fake recorded the file while it ran, since the host deletes it after the turn. 0600 is
    // octal, so the recorded number is 384.
    EXPECT_EQ(rec["files"][0]["content"], "Sen bir hukuk asistanısın.");
    EXPECT_EQ(rec["files"][0]["mode"], 0600);
    EXPECT_EQ(rec["env"]["VELORIN_MCP_TOKEN"], "tok-1");
    EXPECT_EQ(stdin_of(exec[0]), "Emsal kararları bul\n");
    // Polled because the file may be removed shortly after the exit event arrives.
    EXPECT_TRUE(eventually([&] { return !fs::exists(instructions); }));
}

TEST_F(Bench, ExecFailureCarriesItsErrorLineAndAnEmptyTokenStaysOut)
{
    scenario("never_init=1\nexec_fail=1\n");
    short_init();
    // Neither the odd thread id nor the empty token refuses the send; the failure comes later, as
    // an exit event.
    ASSERT_TRUE(send(conv, std::string("-bad"), std::string("")).ok());
    ASSERT_TRUE(wait_exit(conv));
    auto last = host().of(conv).back();
    EXPECT_EQ(last["code"], 1);
    EXPECT_EQ(last["stderr"], "ERROR: stream disconnected before completion");
    auto rec = record_of(runs_of("exec").at(0));
    // An empty token counts as none: the variable is not set, and no argument may name it either.
    EXPECT_FALSE(rec["env"].contains("VELORIN_MCP_TOKEN"));
    auto argv = rec["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(argv[1], "--json");
    EXPECT_EQ(std::count_if(argv.begin(), argv.end(), [](auto const& a) { return a.find("VELORIN_MCP_TOKEN") != std::string::npos; }), 0);
}

TEST_F(Bench, ExecStopEndsTheTurnWithoutAFinalEvent)
{
    scenario("never_init=1\nexec_hold=1\n");
    short_init();
    ASSERT_TRUE(send(conv).ok());
    // Once this line has arrived the turn is surely running, so the second send must be refused.
    ASSERT_TRUE(wait_line(conv, "thread.started"));
    EXPECT_EQ(send(conv).message(), "Önceki cevap hâlâ sürüyor.");
    pid_t const pid = runs_of("exec").at(0);
    byo_codex::codex_stop(conv);
    EXPECT_TRUE(gone_within(pid, 3s));
    EXPECT_FALSE(fs::exists(root() / "data/codex" / conv / "instructions.md"));
    // An absent event cannot be waited for; the pause gives a late exit event time to show up.
    std::this_thread::sleep_for(200ms);
    for (auto const& e : host().of(conv))
        EXPECT_FALSE(e["exited"].get<bool>());
    scenario("never_init=1\n");
    EXPECT_TRUE(send(conv).ok());
    EXPECT_TRUE(wait_exit(conv));
}

TEST_F(Bench, SessionsAreReusedAndRestartedWhenTheTokenChanges)
{
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
    ASSERT_TRUE(send(conv, std::string("th-0001")).ok());
    // Seven lines from the first turn and six from the second, which stays on th-0001 and so needs
    // no new thread.
    ASSERT_TRUE(eventually([&] { return host().lines(conv).size() == 13; }));
    auto app = runs_of("app-server");
    ASSERT_EQ(app.size(), 1u);
    EXPECT_EQ(methods_to(app[0]), (std::vector<std::string> { "initialize", "initialized", "thread/start", "turn/start", "turn/start" }));

    ASSERT_TRUE(send(conv, std::string("th-old")).ok());
    // The third turn resumes another thread and adds a full seven: 13 + 7 = 20.
    ASSERT_TRUE(eventually([&] { return host().lines(conv).size() == 20; }));
    auto msgs = messages_to(app[0]);
    // Messages 0 to 4 are the five compared above, so 5 is the first one of the third send.
    auto resume = msgs[5];
    EXPECT_EQ(resume["method"], "thread/resume");
    EXPECT_EQ(resume["params"]["threadId"], "th-old");
    EXPECT_EQ(resume["params"]["excludeTurns"], true);

    // The token lives in the child's environment, which cannot be changed from outside once it
    // runs. Going from tok-1 to none therefore replaces the process, and the session count stays
    // at 1.
    ASSERT_TRUE(send(conv, {}, std::nullopt).ok());
    ASSERT_TRUE(eventually([&] { return runs_of("app-server").size() == 2; }));
    EXPECT_TRUE(gone_within(app[0], 3s));
    EXPECT_FALSE(record_of(runs_of("app-server")[1])["env"].contains("VELORIN_MCP_TOKEN"));
    EXPECT_EQ(byo_codex::session_count(), 1u);
}

TEST_F(Bench, AStopWhileTheAppServerStartsEndsThatTurn)
{
    scenario("init_slow_ms=1500\n");
    std::optional<util::Result<void>> sent;
    // send blocks during the handshake, so it runs on its own thread while this one issues the
    // stop. The 1500 ms delay stays below the 3 s limit, so the handshake does not time out first.
    std::thread sender([&] { sent = send(conv); });
    ASSERT_TRUE(wait_runs(1));
    byo_codex::codex_stop(conv);
    sender.join();
    ASSERT_TRUE(sent->ok()) << sent->message();
    // No turn was started, nothing reached the page, and the key is free.
    pid_t const app = runs_of("app-server").at(0);
    std::vector<std::string> const methods = methods_to(app);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "turn/start"), 0);
    EXPECT_TRUE(host().of(conv).empty());
    // A stop during the start must not be taken for a failed start, which would hand the turn to
    // exec.
    EXPECT_TRUE(runs_of("exec").empty());
    scenario("");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
}

TEST_F(Bench, StopInterruptsTheTurnAndSilencesItsRest)
{
    scenario("hold=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "\"Mer\""));
    EXPECT_EQ(send(conv).message(), "Önceki cevap hâlâ sürüyor.");
    byo_codex::codex_stop(conv);
    pid_t const pid = runs_of("app-server").at(0);
    auto msgs = messages_to(pid);
    auto it = std::find_if(msgs.begin(), msgs.end(), [](Json const& m) { return m.value("method", "") == "turn/interrupt"; });
    ASSERT_NE(it, msgs.end());
    // The interrupt names both ids, so the host must have kept the turn id from the running turn.
    EXPECT_EQ((*it)["params"].dump(), R"({"threadId":"th-0001","turnId":"tu-1"})");
    std::this_thread::sleep_for(200ms);
    auto lines = host().lines(conv);
    EXPECT_EQ(lines.back(), R"({"type":"agent_message.delta","item_id":"msg-1","delta":"Mer"})");

    // The next turn of the same app-server is delivered again.
    ASSERT_TRUE(send(conv, std::string("th-0001")).ok());
    // Under hold a turn gets no further than "Mer": tool start, tool end and that delta make three
    // lines, with no thread.started on the open thread.
    EXPECT_TRUE(eventually([&] { return host().lines(conv).size() == lines.size() + 3; }));
    EXPECT_EQ(host().lines(conv).back(), lines.back());
    EXPECT_EQ(runs_of("app-server").size(), 1u);
}

TEST_F(Bench, StopBeforeTheTurnStartsSendsNoTurn)
{
    scenario("thread_slow_ms=800\n");
    auto sent = std::async(std::launch::async, [&] { return send(conv); });
    // The session is counted before thread/start is answered. The extra 150 ms place the stop
    // within the 800 ms that the reply takes.
    ASSERT_TRUE(eventually([&] { return byo_codex::session_count() == 1; }));
    std::this_thread::sleep_for(150ms);
    byo_codex::codex_stop(conv);
    EXPECT_TRUE(sent.get().ok());
    // The thread is still announced, but no turn/start follows it.
    EXPECT_EQ(host().lines(conv), std::vector<std::string> { R"({"type":"thread.started","thread_id":"th-0001"})" });
    EXPECT_EQ(methods_to(runs_of("app-server").at(0)), (std::vector<std::string> { "initialize", "initialized", "thread/start" }));
}

TEST_F(Bench, ServerRequestsAreDeclinedWithTheirIds)
{
    scenario("requests=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
    pid_t const pid = runs_of("app-server").at(0);
    ASSERT_TRUE(eventually([&] {
        int replies = 0;
        // A reply has an id and no method; the host's own requests have both, its notifications
        // only a method. Each match adds 1.
        for (auto const& m : messages_to(pid))
            replies += m.contains("id") && !m.contains("method");
        return replies == 8;
    }));
    std::map<std::string, Json> by_id;
    // The key is the dumped id, so the number 100 and the string "s-101" keep their types apart:
    // the string's key includes its quotes.
    for (auto const& m : messages_to(pid))
        if (m.contains("id") && !m.contains("method"))
            by_id[m["id"].dump()] = m;
    EXPECT_EQ(by_id["100"]["result"].dump(), R"({"decision":"decline"})");
    EXPECT_EQ(by_id["\"s-101\""]["result"].dump(), R"({"decision":"decline"})");
    EXPECT_EQ(by_id["104"]["result"].dump(), R"({"permissions":{},"scope":"turn"})");
    EXPECT_EQ(by_id["\"s-107\""]["error"]["code"], -32601);
    EXPECT_EQ(host().lines(conv).size(), 7u);
}

TEST_F(Bench, AnAppServerDyingMidTurnEndsItWithCodeAndErrorLine)
{
    scenario("die_mid_turn=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_exit(conv));
    auto last = host().of(conv).back();
    EXPECT_EQ(last["code"], 3);
    EXPECT_EQ(last["stderr"], "ERROR: model stream broke");
    // The dead session must be dropped, or the next send would go to a process that is gone;
    // instead a second app-server starts.
    EXPECT_EQ(byo_codex::session_count(), 0u);
    scenario("");
    ASSERT_TRUE(send(conv).ok());
    EXPECT_TRUE(wait_line(conv, "turn.completed"));
    EXPECT_EQ(runs_of("app-server").size(), 2u);
}

TEST_F(Bench, AnAppServerThatExitsAtOnceFallsBackToExec)
{
    scenario("exit_at_start=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_exit(conv));
    // The page sees an ordinary exec turn with no trace of the failed start.
    EXPECT_EQ(host().lines(conv), turn_lines("th-0001"));
    EXPECT_EQ(runs_of("exec").size(), 1u);
    EXPECT_EQ(byo_codex::session_count(), 0u);
}

TEST_F(Bench, IdleSessionsAreReaped)
{
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
    pid_t const pid = runs_of("app-server").at(0);
    // Shortened only after the turn has ended, so the new limits must also reach a session that
    // already exists.
    byo_codex::set_reaper_timers({ .idle = 300ms, .tick = 50ms });
    EXPECT_TRUE(eventually([] { return byo_codex::session_count() == 0; }, 5s));
    EXPECT_TRUE(gone_within(pid, 3s));
    byo_codex::set_reaper_timers({ .idle = 900s, .tick = 100ms });
    // Reaping ends a process and not a turn, so no exit event may reach the conversation.
    for (auto const& e : host().of(conv))
        EXPECT_FALSE(e["exited"].get<bool>());
}

TEST_F(Bench, ALargeTurnStartWhileTheChildFloodsItsOutputDoesNotDeadlock)
{
    scenario("flood_kib=2048\n");
    // Both directions carry far more than a pipe holds, commonly 64 KiB on Linux. If the host
    // wrote the whole MiB before reading, each side would block on a full pipe and wait for the
    // other.
    std::string const text(1024 * 1024, 'a');
    auto sent = std::async(std::launch::async, [&] { return send(conv, {}, "tok-1", {}, {}, text); });
    ASSERT_EQ(sent.wait_for(60s), std::future_status::ready);
    ASSERT_TRUE(sent.get().ok());
    // Two MiB of output first: a loaded machine takes a while to carry it.
    EXPECT_TRUE(wait_line(conv, "turn.completed", 90s));
}

TEST_F(Bench, ADeletedConversationDoesNotBringItsAppServerBack)
{
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(wait_line(conv, "turn.completed"));
    pid_t const pid = runs_of("app-server").at(0);
    {
        // The mark is set before the session is closed, so no send in between can start a new
        // app-server.
        auto mark = local_data::DeleteMark::conv(conv);
        byo_codex::close_conv(conv);
        EXPECT_EQ(send(conv).message(), "Sohbet siliniyor.");
    }
    EXPECT_TRUE(gone_within(pid, 3s));
    // Finished runs stay recorded, so a count of one shows that nothing was started again.
    EXPECT_EQ(runs_of("app-server").size(), 1u);
    EXPECT_EQ(byo_codex::session_count(), 0u);
}

TEST_F(Bench, ThreadRequestFailuresCarryTheChannelsTexts)
{
    auto t = byo_codex::app_timers();
    // Shorter than the 900 ms delay, so thread/start times out although the handshake has
    // succeeded.
    t.thread = 300ms;
    byo_codex::set_app_timers(t);
    scenario("thread_slow_ms=900\n");
    EXPECT_EQ(send(conv).message(), "codex app-server zaman aşımı (thread/start)");
    // The late reply finds no caller; the session stays for the next send.
    std::this_thread::sleep_for(800ms);
    // The scenario still delays the reply by 900 ms, so the limit must be raised before the retry.
    t.thread = 5s;
    byo_codex::set_app_timers(t);
    ASSERT_TRUE(send(conv).ok());
    EXPECT_TRUE(wait_line(conv, "turn.completed"));
    EXPECT_EQ(runs_of("app-server").size(), 1u);

    scenario("die_on_thread=1\n");
    // Once the handshake is done, a death during thread/start is returned by send itself, and no
    // event reaches the page.
    EXPECT_EQ(send("local-d1e").message(), "codex app-server kapandı: ERROR: thread store broken");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(host().of("local-d1e").empty());
    // The one session left is that of the first conversation.
    EXPECT_EQ(byo_codex::session_count(), 1u);
}
