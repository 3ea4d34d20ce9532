// OpenCode turns end to end against the fake `opencode`: what the host
// started, what it wrote, what it emitted, and how turns end.

#include "support.h"

#include "local_data/delete_guard.h"

#include <atomic>

using namespace octest;

namespace {

// The usual conversation key. Tests that loop over cases append the index to a key of their own,
// because events are looked up by key and would otherwise mix.
std::string const conv = "local-0c1d";

// Collects the output lines in the order they were emitted. The final event has a null line and is
// skipped by the type check. An event must carry the "line" key, because reading a missing key
// from a const json is undefined.
std::vector<std::string> lines_of(std::vector<json> const& events)
{
    std::vector<std::string> out;
    for (auto const& e : events)
        if (e["line"].is_string())
            out.push_back(e["line"]);
    return out;
}

// Gives the first event marked as exited, or a null json when there is none, so a test for "no
// final event" asks is_object().
json final_of(std::vector<json> const& events)
{
    for (auto const& e : events)
        if (e["exited"] == true)
            return e;
    return nullptr;
}

} // namespace

TEST_F(Opencode, SendRefusalsComeInTheirOrderAndStartNothing)
{
    std::string const mcp_text = "geçersiz MCP adresi: yalnız " + mcp_url + " kullanılabilir";
    struct Case {
        char const* what;
        std::function<util::Result<void>()> call;
        std::string text;
    };
    // Where a call has two faults, the text shows which check comes first: model "x" with a
    // foreign address is reported as a bad model. " -a/b" loses its space in cleaning and would
    // then look like an option on the command line. The address must match exactly, so one extra
    // slash is refused.
    std::vector<Case> cases {
        { "model without a provider", [&] { return send(conv, std::nullopt, "claude-sonnet"); }, "geçersiz model" },
        { "option-like model", [&] { return send(conv, std::nullopt, " -a/b"); }, "geçersiz model" },
        { "bad model before bad address", [&] { return send(conv, std::nullopt, "x", "t", "t", "http://x"); }, "geçersiz model" },
        { "trailing slash", [&] { return send(conv, std::nullopt, "a/b", "t", "t", mcp_url + "/"); }, mcp_text },
        { "changed conversation id", [&] { return send("local-1/../x"); }, "geçersiz sohbet kimliği" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.call().message(), c.text) << c.what;
    {
        // The mark holds until the end of this block. The model is bad as well, so the answer
        // shows that a running deletion is checked before the model.
        auto mark = local_data::DeleteMark::conv(conv);
        EXPECT_EQ(send(conv, std::nullopt, "bad").message(), "Sohbet siliniyor.");
    }
    // The search for the program is tested with arguments that are otherwise valid, so no earlier
    // refusal can hide it.
    fs::remove(bin() / "opencode");
    EXPECT_EQ(send(conv).message(), "opencode bulunamadı");
    install();
    // A refused send leaves no trace: no process, no event and no turn that would keep the key
    // busy.
    EXPECT_TRUE(run_pids().empty());
    EXPECT_TRUE(host().of(conv).empty());
    EXPECT_FALSE(byo_opencode::any_turn());
}

TEST_F(Opencode, ASecondSendWhileATurnRunsIsRefusedAndTheKeyIsFreeAfterItsEnd)
{
    // The turn lasts long enough for the four sends to overlap with it.
    scenario("slow_ms=800\nsilent=1\n");
    std::string const key = "local-busy";
    // Four threads add to these counters, so they are atomic.
    std::atomic<int> ok { 0 }, busy { 0 };
    std::vector<std::thread> racers;
    for (int i = 0; i < 4; ++i)
        racers.emplace_back([&] {
            auto r = send(key);
            if (r.ok())
                ++ok;
            else if (r.message() == "Önceki cevap hâlâ sürüyor.")
                ++busy;
        });
    for (auto& t : racers)
        t.join();
    // One winner and three refusals account for all four sends, so no send failed for another
    // reason. Checking the key and taking it must therefore be one step.
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(busy.load(), 3);
    {
        auto mark = local_data::DeleteMark::conv(key);
        EXPECT_EQ(send(key).message(), "Sohbet siliniyor."); // the guard is asked first
    }
    ASSERT_TRUE(host().wait_final(key));
    // The final event can arrive before the turn is taken off the books, so the test waits for
    // both before it reuses the key.
    ASSERT_TRUE(eventually([] { return !byo_opencode::any_turn(); }));
    EXPECT_TRUE(send(key).ok());
    // Each turn gives five events: three lines of the agent, the usage line and the final event.
    // Two turns make ten.
    ASSERT_TRUE(eventually([&] { return host().of(key).size() >= 10; }));
}

TEST_F(Opencode, TheChildGetsItsArgumentsEnvironmentPromptAndConfiguration)
{
    // tail holds the arguments after the fixed ones. A token_seen of nullopt means the child must
    // not have the variable at all.
    struct Case {
        std::optional<std::string> session, model, token;
        std::vector<std::string> tail;
        std::optional<std::string> token_seen;
    };
    // A session without the "ses_" prefix is ignored, so "abc" starts a new one with a title. A
    // model of blanks adds no --model, and an empty token counts as none. In "ses_ÿ1" the letter
    // outside ASCII is dropped, which gives "ses_1".
    std::vector<Case> cases {
        { "ses_abc", " anthropic/claude-sonnet-4\n", "tok-1", { "--model", "anthropic/claude-sonnet-4", "--session", "ses_abc" }, "tok-1" },
        { "abc", "  ", "", { "--title", "velorin" }, std::nullopt },
        { "", std::nullopt, std::nullopt, { "--title", "velorin" }, std::nullopt },
        { "ses_ÿ1", "a/b", std::nullopt, { "--model", "a/b", "--session", "ses_1" }, std::nullopt },
    };
    ::setenv("OPENCODE_CONFIG", "/user/opencode.json", 1);
    ::setenv("VELORIN_MCP_TOKEN", "stale", 1);
    scenario("silent=1\n");
    std::string const prompt = "satır 1\nsatır 2 \"ğüşıöç\"";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        std::string const key = "local-args" + std::to_string(i);
        ASSERT_TRUE(send(key, c.session, c.model, prompt, c.token).ok()) << i;
        ASSERT_TRUE(host().wait_final(key)) << i;
        auto runs = records("run");
        // The records of earlier cases stay, so case i finds i + 1 runs and its own is the last.
        ASSERT_EQ(runs.size(), i + 1);
        auto const& rec = runs.back();
        std::vector<std::string> argv { "run", "--format", "json", "--agent", "velorin", "--print-logs", "--log-level", "INFO" };
        argv.insert(argv.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(rec["argv"].get<std::vector<std::string>>(), argv) << i;
        auto const& env = rec["env"];
        if (c.token_seen) {
            EXPECT_EQ(env.value("VELORIN_MCP_TOKEN", ""), *c.token_seen) << i;
        } else {
            // The parent has "stale" in this variable. With no token for the turn it must be
            // removed, not inherited.
            EXPECT_FALSE(env.contains("VELORIN_MCP_TOKEN")) << i;
        }
        EXPECT_EQ(env["OPENCODE_CONFIG"], (tree() / "velorin-opencode.json").string());
        EXPECT_EQ(env["HOME"], (tree() / "home").string());
        EXPECT_EQ(rec["cwd"], (tree() / "work").string());
        EXPECT_EQ(env.value("PWD", ""), (tree() / "work").string()) << i;
        EXPECT_FALSE(fs::exists(root() / "fake/opencode-install.tried")) << "the CLI would install its plugin package";
        // The prompt travels through standard input with one newline added, and the argument check
        // above shows that it is not on the command line.
        EXPECT_EQ(stdin_of(rec["pid"].get<pid_t>()), prompt + "\n");
        auto const& files = rec["files"];
        // The fake agent recorded these files as it found them: first the turn's configuration,
        // then opencode.jsonc, then the gate plugin.
        auto config = json::parse(files[0]["content"].get<std::string>());
        EXPECT_EQ(config["agent"]["velorin"]["prompt"], "Sen bir hukuk asistanısın.");
        EXPECT_EQ(config["mcp"]["velorin"]["url"], mcp_url);
        // The token is handed over through the environment alone, so it must not show up in the
        // configuration on disk.
        EXPECT_EQ(files[0]["content"].get<std::string>().find("tok-1"), std::string::npos) << "token in a file";
        EXPECT_EQ(files[0]["mode"], 0600);
        EXPECT_EQ(files[1]["content"], "{}\n");
        EXPECT_EQ(files[2]["content"], byo_opencode::gate_plugin());
    }
    ::unsetenv("OPENCODE_CONFIG");
    ::unsetenv("VELORIN_MCP_TOKEN");
}

TEST_F(Opencode, ATurnSendsItsLinesTheUsageLineAndOneFinalEvent)
{
    scenario("silent=1\n");
    ASSERT_TRUE(send(conv, "ses_given").ok());
    ASSERT_TRUE(host().wait_final(conv));
    // A short wait after the final event lets a wrong extra event arrive and be counted below.
    std::this_thread::sleep_for(100ms);
    auto events = host().of(conv);
    auto lines = lines_of(events);
    // Three lines come from the agent, and the fourth is built from the export after the run.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with(R"({"type":"step_start","sessionID":"ses_given")"));
    EXPECT_TRUE(lines[1].starts_with(R"({"type":"text")"));
    EXPECT_TRUE(lines[2].starts_with(R"({"type":"step_finish")"));
    EXPECT_EQ(lines[3],
        R"({"type":"velorin_turn","sessionID":"ses_given","parts":[{"id":"p1","type":"text","text":"Merhaba"},)"
        R"({"id":"p2","type":"tool","tool":"velorin_search","state":{"status":"completed"}},{"id":"p3","type":"text","text":"Sonuç"}],)"
        R"("usage":{"input":11,"output":20,"reasoning":3,"cache_read":4,"cache_write":5,"cost":0.75}})");
    ASSERT_EQ(events.size(), 5u);
    // The final event has a null line, and its stderr is null because the agent wrote nothing
    // there.
    EXPECT_EQ(events.back(), (json { { "conv", conv }, { "line", nullptr }, { "exited", true }, { "code", 0 }, { "stderr", nullptr } }));
    // The events before the last carry the same five fields, so the receiver meets one shape
    // throughout.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].size(), 5u);
    // The export read the turn's own session with the turn's configuration.
    auto exports = records("export");
    ASSERT_EQ(exports.size(), 1u);
    // Two plain strings in braces make a json array, whereas the list of pairs above makes an
    // object.
    EXPECT_EQ(exports[0]["argv"], (json { "export", "ses_given" }));
    EXPECT_EQ(exports[0]["env"]["OPENCODE_CONFIG"], (tree() / "velorin-opencode.json").string());
}

TEST_F(Opencode, TheSessionIdComesFromTheFirstLineWhenTheSendHadNone)
{
    scenario("silent=1\n");
    ASSERT_TRUE(send(conv).ok());
    ASSERT_TRUE(host().wait_final(conv));
    auto runs = records("run");
    ASSERT_EQ(runs.size(), 1u);
    // Without a session the fake names its own after its process id: process 4321 would report
    // "ses_fake4321". The id can therefore only have come from the output.
    std::string const session = "ses_fake" + std::to_string(runs[0]["pid"].get<int>());
    auto exports = records("export");
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0]["argv"], (json { "export", session }));
}

TEST_F(Opencode, ExportFailuresOnlyDropTheUsageLine)
{
    // A usage of nullopt means that the fourth line is absent, not that it is empty.
    struct Case {
        std::string scenario;
        std::optional<std::string> usage;
    };
    // A failing or unreadable export drops the line. One that ends with the user's message is
    // still valid and gives a line with zeros.
    std::vector<Case> cases {
        { "export_fail=1\n", std::nullopt },
        { "export_invalid=1\n", std::nullopt },
        { "export_user_last=1\n",
            R"({"type":"velorin_turn","sessionID":"ses_x","parts":[],"usage":{"input":0,"output":0,"reasoning":0,"cache_read":0,"cache_write":0,"cost":0.0}})" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        scenario("silent=1\n" + cases[i].scenario);
        std::string const key = "local-exp" + std::to_string(i);
        ASSERT_TRUE(send(key, "ses_x").ok());
        ASSERT_TRUE(host().wait_final(key));
        auto lines = lines_of(host().of(key));
        ASSERT_EQ(lines.size(), cases[i].usage ? 4u : 3u) << i;
        if (cases[i].usage) {
            EXPECT_EQ(lines.back(), *cases[i].usage);
        }
        // The exit code belongs to the run, so a failed export does not change it.
        EXPECT_EQ(final_of(host().of(key))["code"], 0);
    }
}

TEST_F(Opencode, TheFinalEventCarriesTheExitCodeAndTheStderrExcerpt)
{
    struct Case {
        std::string scenario;
        // Both are json because either can be null: the code when the process did not exit by
        // itself, the excerpt when no text was kept.
        json code, excerpt;
    };
    std::vector<Case> cases {
        { "silent=1\nexit_code=3\n", 3, nullptr },
        { "plain_errors=10\n", 0, "plain error line 3" },  // the newest line naming an error
        { "plain_errors=25\nexit_code=1\n", 1, "plain line 25" }, // line 3 left the 20-line tail
        { "continuation=1\n", 0, "    indented after a plain line" },
        { "provider_errors=1\n", 0, "Rate limit exceeded" },
        { "die_mid_turn=1\n", nullptr, nullptr },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        scenario(cases[i].scenario);
        std::string const key = "local-code" + std::to_string(i);
        ASSERT_TRUE(send(key).ok());
        ASSERT_TRUE(host().wait_final(key)) << i;
        auto end = final_of(host().of(key));
        EXPECT_EQ(end["code"], cases[i].code) << cases[i].scenario;
        EXPECT_EQ(end["stderr"], cases[i].excerpt) << cases[i].scenario;
    }
}

TEST_F(Opencode, TheProviderWatchdogEndsAStalledOrFailingTurn)
{
    // killed says whether the watchdog has to end the turn. The excerpt is expected either way,
    // since a turn that recovers still reports the last provider message.
    struct Case {
        std::string scenario;
        bool killed;
        std::string excerpt = "Rate limit exceeded";
    };
    // The watchdog waits 600 ms here.
    std::vector<Case> cases {
        { "provider_errors=4\nerror_gap_ms=20\nthen=stream\nstream_ms=5000\n", true }, // the fourth error, whatever the progress
        { "provider_errors=1\nthen=hang\n", true },                                   // no progress after the error
        { "provider_errors=3\nerror_gap_ms=100\nthen=stream\nstream_ms=1500\n", false }, // progress after each error
        { "provider_errors=4\nlogfmt=1\nthen=hang\n", true, "TypeError: getaddrinfo EAI_AGAIN opencode.ai" },
        // One look per error: progress after it, then a long quiet answer.
        { "provider_errors=1\nthen=stream\nstream_ms=800\nquiet_ms=2500\n", false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        scenario(cases[i].scenario);
        std::string const key = "local-wd" + std::to_string(i);
        auto const started = std::chrono::steady_clock::now();
        ASSERT_TRUE(send(key).ok());
        ASSERT_TRUE(host().wait_final(key, 30s)) << i;
        auto const took = std::chrono::steady_clock::now() - started;
        auto end = final_of(host().of(key));
        EXPECT_EQ(end["stderr"], cases[i].excerpt) << i;
        // A killed agent has no exit code of its own. The limit of 4 s lies below the 5 s the
        // first case would stream for, so an early end proves the kill.
        if (cases[i].killed) {
            EXPECT_TRUE(end["code"].is_null()) << i;
            EXPECT_LT(took, 4s) << i;
        } else {
            EXPECT_EQ(end["code"], 0) << i;
        }
    }
}

TEST_F(Opencode, AStoppedTurnSendsNothingMoreAndRunsNoExport)
{
    // Ignoring SIGTERM forces the stop to go through its whole grace period and on to SIGKILL.
    scenario("slow_ms=30000\nignore_sigterm=1\n");
    ASSERT_TRUE(send(conv, "ses_stop").ok());
    // The child must be up and recorded before the stop, or there would be no process id to check.
    ASSERT_TRUE(eventually([&] { return records("run").size() == 1; }));
    pid_t const pid = records("run")[0]["pid"];
    auto const started = std::chrono::steady_clock::now();
    byo_opencode::opencode_stop(host(), conv);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s); // a 2 s grace, then SIGKILL
    EXPECT_TRUE(gone_within(pid, 3s));
    // There is no waiting here: once the stop returns, the turn must already be gone.
    EXPECT_FALSE(byo_opencode::any_turn());
    // Half a second gives a late event or a late export the time to show itself.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(host().of(conv).empty());
    EXPECT_TRUE(records("export").empty());
    byo_opencode::opencode_stop(host(), conv); // nothing to stop: fine
    // The new scenario ends at once, and the send shows that the stopped conversation can be used
    // again.
    scenario("silent=1\n");
    ASSERT_TRUE(send(conv).ok());
    EXPECT_TRUE(host().wait_final(conv));
}

TEST_F(Opencode, StopAllEndsEveryTurnWithoutFinalEventsOrExports)
{
    scenario("slow_ms=30000\n");
    std::vector<std::string> keys { "local-all1", "local-all2", "local-all3" };
    // substr(6) cuts off "local-", so "local-all1" gets the session "ses_all1". With a known
    // session an export would be possible, so its absence below means something.
    for (auto const& k : keys)
        ASSERT_TRUE(send(k, "ses_" + k.substr(6)).ok());
    ASSERT_TRUE(eventually([&] { return records("run").size() == keys.size(); }));
    byo_opencode::stop_all();
    for (auto const& r : records("run"))
        EXPECT_TRUE(gone_within(r["pid"].get<pid_t>(), 3s));
    std::this_thread::sleep_for(500ms);
    // Only the final event is ruled out here, as a turn may have emitted ordinary lines before it
    // was stopped.
    for (auto const& k : keys)
        EXPECT_FALSE(final_of(host().of(k)).is_object()) << k;
    EXPECT_TRUE(records("export").empty());
}

TEST_F(Opencode, StopsRacingSendsLeaveNoTurnAndNoProcess)
{
    scenario("slow_ms=30000\n");
    // The stop comes 0, 300, 600 and up to 2100 microseconds after its thread starts, so that it
    // can meet the send at different stages.
    for (int round = 0; round < 8; ++round) {
        std::string const key = "local-race" + std::to_string(round);
        // The thread uses round and key by reference, which holds because it is joined before the
        // round ends.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(round * 300));
            byo_opencode::opencode_stop(host(), key);
        });
        (void)send(key);
        stopper.join();
        // The first stop may have run before the send registered its turn and found nothing. This
        // second one ends a turn that started after it.
        byo_opencode::opencode_stop(host(), key);
    }
    EXPECT_FALSE(byo_opencode::any_turn());
    for (pid_t pid : run_pids())
        EXPECT_TRUE(gone_within(pid, 5s));
    // Events that are still on their way get time to arrive before the check for final events.
    std::this_thread::sleep_for(300ms);
    for (int round = 0; round < 8; ++round)
        EXPECT_FALSE(final_of(host().of("local-race" + std::to_string(round))).is_object());
}

TEST_F(Opencode, ALargePromptToAChildBusyWithItsLogsNeverBlocksTheSend)
{
    // The child fills its error output while the prompt is still being written, so either side
    // could end up waiting for the other.
    scenario("stderr_flood=1\nsilent=1\n");
    // The prompt grows to well over 100,000 bytes, more than the 64 KiB a Linux pipe holds by
    // default, so it cannot simply be parked in the pipe.
    std::string prompt;
    for (int i = 0; i < 4000; ++i)
        prompt += "satır " + std::to_string(i) + " ğüşıöç ................................................\n";
    // The last word marks the end, so a prompt that was cut short would show in the comparison.
    prompt += "son";
    auto const started = std::chrono::steady_clock::now();
    ASSERT_TRUE(send(conv, std::nullopt, std::nullopt, prompt).ok());
    // The send has to return without waiting for the child to read everything.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ASSERT_TRUE(host().wait_final(conv));
    auto runs = records("run");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(stdin_of(runs[0]["pid"].get<pid_t>()), prompt + "\n");
    EXPECT_EQ(final_of(host().of(conv))["code"], 0);
}

// The search for stale holders of the database (lsof, slow on a busy
// machine) runs after the final event, and the tree's temporary libraries
// go after it; a send that comes meanwhile starts and ends as usual.
TEST_F(Opencode, TheFinalEventDoesNotWaitForTheTreesCleanUp)
{
    fs::create_directories(tree() / "xdg/data/opencode");
    std::ofstream(tree() / "xdg/data/opencode/opencode.db") << "";
    fs::create_directories(tree() / "tmp");
    std::ofstream(tree() / "tmp/.stale.dylib") << "";
    // lsof notes each search and holds it until the test lets it go.
    std::string const searches = (root() / "lsof.runs").string();
    std::string const release = (root() / "lsof.release").string();
    // The script adds "x" and a newline for each search, then waits for the release file. It gives
    // up after 600 waits of 0.05 s, about 30 s, so a failed test cannot leave it hanging.
    std::string const lsof = t.write("bin-lsof/lsof",
        "#!/bin/sh\necho x >> '" + searches + "'\ni=0\nwhile [ ! -e '" + release + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
    // The settings are shared by the whole process. The destructor puts them back even when an
    // ASSERT leaves the test early.
    struct Restore {
        proc::Settings saved = proc::settings();
        ~Restore() { proc::configure(saved); }
    } const restore;
    auto slow = restore.saved;
    slow.lsof_path = lsof;
    proc::configure(slow);
    // One search writes two bytes, so a file of four bytes means two searches.
    auto search_count = [&] { return read_file(searches).size() / 2; };

    scenario("silent=1\n");
    ASSERT_TRUE(send(conv, "ses_first").ok());
    EXPECT_TRUE(host().wait_final(conv));
    // The final event has already arrived while the search is still held, which shows that the
    // turn's end does not depend on it.
    EXPECT_TRUE(eventually([&] { return search_count() == 1; }));
    EXPECT_TRUE(fs::exists(tree() / "tmp/.stale.dylib")); // held up behind the search

    std::string const next = "local-0c1e";
    // This turn starts and ends while the first one's clean-up is still waiting.
    ASSERT_TRUE(send(next, "ses_next").ok());
    EXPECT_TRUE(host().wait_final(next));
    // The release file must still be absent, which proves that the test had not let the search go
    // before the second turn ended.
    EXPECT_FALSE(fs::exists(release));

    std::ofstream(release) << "";
    // Once the search is let go, the clean-up continues and removes the temporary library.
    EXPECT_TRUE(eventually([&] { return !fs::exists(tree() / "tmp/.stale.dylib"); }));
    // The second turn gets a search of its own, which makes two in all. It finds the release file
    // in place and does not wait.
    EXPECT_TRUE(eventually([&] { return search_count() == 2; }));
}
