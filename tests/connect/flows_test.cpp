// Connect flows with fake tools in a temporary home, and install scripts
// served from 127.0.0.1.

#include "connect/flows.h"
#include "fake_tools.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace connector;
using connect_test::fake_tool;
using connect_test::Home;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using testsupport::LoopbackHttp;

namespace {

// A user-scope or project server entry whose address is the one the flows accept as healthy; tests
// splice it into a larger JSON text.
std::string const ok_entry = R"({"url": "https://mcp.velorin.ai/mcp"})";

// The sink holds a pointer to this object, so a Steps must stay in place until the flow that was
// given its sink has returned. Steps of several flows pile up in the same list if it is reused.
struct Steps {
    std::vector<std::string> seen;
    StepSink sink() { return [this](std::string const& s) { seen.push_back(s); }; }
};

// Returns the finished lines of the call log, oldest first. Text after the last newline is left
// out, so a line that a tool is still writing is not reported half done.
std::vector<std::string> calls(Home const& home)
{
    std::vector<std::string> out;
    std::string const log = home.read("calls.log");
    std::size_t start = 0;
    // For "a\nb\n" the newlines are found at 1 and 3, giving "a" and "b"; the next search starts
    // at 4, the end of the text, finds nothing and ends the loop.
    for (std::size_t lf; (lf = log.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(log.substr(start, lf - start));
    return out;
}

// The fake grok logs any call before it exits, so an empty log proves that the healthy entry was
// recognised from the config file alone.
TEST(Flows, AHealthyGrokOnlyShowsAddingAndRunsNothing)
{
    Home home;
    home.write(".grok/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    fake_tool(home, "grok", "exit 0\n");
    Steps steps;
    auto r = cli_flow("grok", false, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(*r);
    EXPECT_EQ(steps.seen, std::vector<std::string> { "adding" });
    EXPECT_TRUE(calls(home).empty());
}

// A terminal that notes what it was asked to run and where.
struct FakeTerminal {
    // The variable is set for the whole process, so it reaches the flow without being passed in.
    // The script writes its own log line instead of going through fake_tool, because it must also
    // note its working directory. It never runs the command it is given.
    explicit FakeTerminal(Home const& home)
    {
        auto const path = home.write("bin/term", "#!/bin/sh\necho \"term $* in $(pwd)\" >> \"$HOME/calls.log\"\n");
        ::chmod(path.c_str(), 0755);
        ::setenv("VELORIN_ZELT_TERMINAL", path.c_str(), 1);
    }
    // Clears the variable even when the test has since pointed it elsewhere, so later tests do not
    // inherit it.
    ~FakeTerminal() { ::unsetenv("VELORIN_ZELT_TERMINAL"); }
};

// The terminal runs on its own; its line shows up when it has.
std::vector<std::string> calls_after_terminal(Home const& home)
{
    // Polls every 10 ms, up to 2000 times, so about 20 s at most. After that the log is returned
    // as it stands and the caller's comparison shows what was missing.
    for (int i = 0; i < 2000; ++i) {
        auto const log = calls(home);
        if (!log.empty() && log.back().starts_with("term "))
            return log;
        ::usleep(10'000);
    }
    return calls(home);
}

// What claude 2.1.349 prints for "mcp login" without a terminal.
std::string const claude_no_tty = "if [ \"$1 $2\" = 'mcp login' ] && ! [ -t 0 ]; then\n"
                                  "  echo 'Starting authentication for \"'\"$3\"'\"…'\n"
                                  "  echo 'Couldn'\\''t complete authentication for \"'\"$3\"'\": this isn'\\''t an interactive terminal. "
                                  "Re-run in one — e.g. `ssh -t` — and paste the redirect URL when prompted.' >&2\n"
                                  "  exit 1\nfi\n";

// The config holds an outdated user entry and another under a project folder that is never
// created. Only the first can be removed by running the tool; the second must neither be tried nor
// make the repair fail.
TEST(Flows, ClaudeRepairRemovesOnlyEntriesItCanReachThenAddsAndLogsIn)
{
    Home home;
    FakeTerminal terminal(home);
    std::filesystem::create_directories(home.file("work/p1"));
    home.write(".claude.json", R"({"mcpServers": {"velorin": {"url": "https://mcp.velorin.ai/old"}},
        "projects": {")" + home.file("gone") + R"(": {"mcpServers": {"velorin-ai": {"url": "https://mcp.velorin.ai/x"}}}}})");
    // In "mcp add --transport http --scope user NAME URL" the name is $7 and the address $8. The
    // fake replaces the whole config with that one entry, so a flow that reads the file again
    // finds a healthy one.
    fake_tool(home, "claude", claude_no_tty +
        "case \"$1 $2\" in\n"
        "  'mcp add') printf '{\"mcpServers\": {\"%s\": {\"type\": \"http\", \"url\": \"%s\"}}}' \"$7\" \"$8\" > \"$HOME/.claude.json\" ;;\n"
        "esac\n");
    Steps steps;
    auto r = cli_flow("claude_code", true, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(steps.seen, (std::vector<std::string> { "adding", "adding", "login" }));
    auto const log = calls_after_terminal(home);
    // Stops here on a wrong count, since the checks below index the log directly.
    ASSERT_EQ(log.size(), 3u);
    // The one removal names the user entry; no line for "velorin-ai" may appear.
    EXPECT_EQ(log[0], "claude mcp remove --scope user velorin");
    EXPECT_EQ(log[1], "claude mcp add --transport http --scope user velorin https://mcp.velorin.ai/mcp");
    // The login needs a terminal: it runs in one, not as a child of ours.
    EXPECT_EQ(log[2], "term -e " + home.file("bin/claude") + " mcp login velorin in " + std::filesystem::current_path().string());
}

// A project's entry is tied to its folder, so the terminal has to start there and not in the
// test's own directory. The folder must exist for that, unlike the missing one in the repair test.
TEST(Flows, AProjectEntryOfClaudeSignsInFromItsProjectInATerminal)
{
    Home home;
    FakeTerminal terminal(home);
    std::filesystem::create_directories(home.file("work/p1"));
    home.write(".claude.json", R"({"projects": {")" + home.file("work/p1") + R"(": {"mcpServers": {"velorin": )" + ok_entry + "}}}}");
    fake_tool(home, "claude", claude_no_tty);
    Steps steps;
    auto r = cli_flow("claude_code", false, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(steps.seen, std::vector<std::string> { "login" });
    // The exact match also shows that claude was not first tried without a terminal: that would
    // have logged a line of its own.
    EXPECT_EQ(calls_after_terminal(home),
        std::vector<std::string> { "term -e " + home.file("bin/claude") + " mcp login velorin in " + home.file("work/p1") });

    ::setenv("VELORIN_ZELT_TERMINAL", "/nonexistent/term", 1);
    // With no terminal program at the given path the flow has to fail with its own message rather
    // than report a login that nobody can see.
    auto none = cli_flow("claude_code", false, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "Uçbirim bulunamadı.");
}

TEST(Flows, AFailingToolReportsItsLastLineAndUnknownClientsAreRefused)
{
    Home home;
    // The reason goes to stderr and a blank line to stdout, so the blank output must be skipped to
    // reach the message.
    fake_tool(home, "agy", "echo 'Error: MCP sunucusu eklenemedi' >&2\necho\nexit 3\n");
    Steps steps;
    auto r = cli_flow("agy", false, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Error: MCP sunucusu eklenemedi");
    EXPECT_EQ(calls(home), std::vector<std::string> { "agy mcp add velorin https://mcp.velorin.ai/mcp" });

    // The fake toolbox does know "cursor", yet the answer is "unknown" and not "not found": the
    // flow itself refuses it. "claude" is a tool's name, while the client id is "claude_code".
    for (char const* c : { "cursor", "vscode", "claude", "x" }) {
        auto u = cli_flow(c, false, steps.sink(), connect_test::fake_toolbox(home));
        ASSERT_FALSE(u.ok());
        EXPECT_EQ(u.message(), "Bilinmeyen uygulama.");
    }
    // login_flow refuses claude_code although cli_flow accepts it. Codex and OpenCode are accepted
    // ids with no tool in this home, and with an empty install address the flow ends in "not
    // found" instead of installing.
    EXPECT_EQ(login_flow("claude_code", connect_test::fake_toolbox(home)).message(), "Bilinmeyen uygulama.");
    EXPECT_EQ(login_flow("codex", connect_test::fake_toolbox(home)).message(), "Codex bulunamadı.");
    EXPECT_EQ(cli_flow("opencode", false, steps.sink(), connect_test::fake_toolbox(home)).message(), "OpenCode bulunamadı.");
}

TEST(Flows, ToolRunsReportTheirLastNonBlankLine)
{
    struct Case {
        char const* err;
        char const* out;
        std::string want;
    } const cases[] = {
        { "reason here\n", "\n", "reason here" },
        { "first\n", "  second line \r\n\n", "second line" },
        { "", " \n\t\n", "bilinmeyen hata" },
        { "", "", "bilinmeyen hata" },
        { "", nullptr, std::string(300, 'a') },
    };
    // The results are those of reading stdout after stderr and taking the last line that is not
    // blank, trimmed: "second line" wins over "first", while a blank stdout falls back to "reason
    // here". A null out stands for 400 letters, which must come back cut to 300.
    for (auto const& c : cases) {
        std::string const out = c.out ? c.out : std::string(400, 'a');
        EXPECT_EQ(failure_line(c.err, out), c.want) << c.err;
    }
    Home home;
    auto r = run(connect_test::fake_toolbox(home), "/nonexistent/tool", {}, std::chrono::seconds(5));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("başlatılamadı: ")) << r.message();
    EXPECT_TRUE(r.error().is(util::ErrorKind::NotFound));

    // A time-out is told apart by its kind: a tool that itself prints the
    // time-out words is an ordinary failure with its own line.
    fake_tool(home, "slow", "sleep 60\n");
    // The tool sleeps 60 s against a limit of 1 s, so only the time-out can end this run.
    auto slow = run(connect_test::fake_toolbox(home), home.path() + "/bin/slow", {}, std::chrono::seconds(1));
    EXPECT_EQ(slow.message(), "zaman aşımı");
    EXPECT_TRUE(slow.error().is(util::ErrorKind::Timeout));
    fake_tool(home, "says", "echo 'zaman aşımı' >&2; exit 1\n");
    // The limit is generous here so that the exit status, not the clock, decides the error's kind.
    auto says = run(connect_test::fake_toolbox(home), home.path() + "/bin/says", {}, std::chrono::seconds(20));
    EXPECT_EQ(says.message(), "zaman aşımı");
    EXPECT_FALSE(says.error().is(util::ErrorKind::Timeout));
}

// The login must use the name found in the config, "velorin-ai", not the "velorin" that a fresh
// add would use.
TEST(Flows, AHealthyCodexEntryIsLoggedInWithoutASecondAdd)
{
    Home home;
    home.write(".codex/config.toml", "[mcp_servers.velorin-ai]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    fake_tool(home, "codex", "exit 0\n");
    Steps steps;
    ASSERT_TRUE(cli_flow("codex", false, steps.sink(), connect_test::fake_toolbox(home)).ok());
    EXPECT_EQ(steps.seen, std::vector<std::string> { "login" });
    EXPECT_EQ(calls(home), std::vector<std::string> { "codex mcp login velorin-ai" });
}

// Codex signs in only to HTTP servers; a working entry it starts as a
// program is connected as it is.
TEST(Flows, AHealthyCodexStdioEntryIsDoneWithoutALogin)
{
    Home home;
    home.write(".codex/config.toml", "[mcp_servers.velorin]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-remote\", \"https://mcp.velorin.ai/mcp\"]\n");
    // What codex 0.177.3 prints for "mcp login" of such an entry.
    fake_tool(home, "codex",
        "if [ \"$1 $2\" = 'mcp login' ]; then\n"
        "  echo 'Error: OAuth login is only supported for streamable HTTP servers.' >&2\n"
        "  printf '\\nStack backtrace:\\n   0: <unknown>\\n' >&2\n  exit 1\nfi\n");
    Steps steps;
    auto r = cli_flow("codex", false, steps.sink(), connect_test::fake_toolbox(home));
    // A login attempt would make the fake exit 1 and leave a log line, so success with no steps
    // and no calls rules one out.
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(steps.seen.empty());
    EXPECT_TRUE(calls(home).empty());
}

// The entry is changed by editing the file, not by a tool call, so the log shows only the login.
// The user's comment and layout must survive; just the value of "velorin" is replaced.
TEST(Flows, OpencodeGetsItsEntryWrittenThenAuthenticated)
{
    Home home;
    home.write(".config/opencode/opencode.json", "{\n  // mine\n  \"mcp\": {\"velorin\": {\"url\": \"https://mcp.velorin.ai/old\"}}\n}\n");
    fake_tool(home, "opencode", "exit 0\n");
    Steps steps;
    auto r = cli_flow("opencode", true, steps.sink(), connect_test::fake_toolbox(home));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_FALSE(*r);
    EXPECT_EQ(steps.seen, (std::vector<std::string> { "adding", "login" }));
    EXPECT_EQ(calls(home), std::vector<std::string> { "opencode mcp auth velorin" });
    EXPECT_EQ(home.read(".config/opencode/opencode.json"),
        "{\n  // mine\n  \"mcp\": {\"velorin\": { \"type\": \"remote\", \"url\": \"https://mcp.velorin.ai/mcp\" }}\n}\n");
}

TEST(Flows, InstallScriptsRunOnlyWhenTheyArrivedWhole)
{
    Home home;
    // The script installs a fake codex; its first line leaves a mark so a
    // cut copy that ran would show.
    std::string const script = "touch \"$HOME/ran\"\nmkdir -p \"$HOME/bin\"\nprintf '#!/bin/sh\\n" + connect_test::log_line.substr(0, connect_test::log_line.size() - 1)
        + "\\n' > \"$HOME/bin/codex\"\nchmod +x \"$HOME/bin/codex\"\n";
    // The handler refers to script by reference, so script is declared before the server and
    // outlives it.
    LoopbackHttp server([&](HttpRequest const& req, HttpConn& conn) {
        if (req.target == "/install.sh") {
            conn.respond(200, "Content-Type: text/x-shellscript\r\n", script);
        } else if (req.target == "/cut.sh") {
            // The header promises 5000 bytes but 20 follow. The first line with its newline takes
            // 18 of them, so it is a complete command: a shell fed this cut copy would create the
            // "ran" mark.
            conn.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n");
            conn.send(script.substr(0, 20)); // "touch $HOME/ran" and then the connection drops
        } else {
            conn.respond(404, "", "not here");
        }
    });

    // Neither failed download may leave a codex behind, or the last part of the test would find
    // the tool and skip the installation.
    for (char const* path : { "/cut.sh", "/missing.sh" }) {
        Steps steps;
        auto r = cli_flow("codex", false, steps.sink(), connect_test::fake_toolbox(home, server.base() + path));
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_TRUE(r.message().starts_with("kurulum betiği indirilemedi: ")) << r.message();
        EXPECT_EQ(steps.seen, std::vector<std::string> { "installing" });
        EXPECT_FALSE(std::filesystem::exists(home.file("ran"))) << path;
    }

    Steps steps;
    auto r = cli_flow("codex", false, steps.sink(), connect_test::fake_toolbox(home, server.base() + "/install.sh"));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_TRUE(std::filesystem::exists(home.file("ran")));
    EXPECT_EQ(steps.seen, (std::vector<std::string> { "installing", "login" }));
    // This line is logged by the codex that the script installed. Its text passes through a
    // single-quoted printf format, so log_line must stay free of single quotes, percent signs and
    // backslashes. The add is the only command, although the step shown for it is "login".
    EXPECT_EQ(calls(home), std::vector<std::string> { "codex mcp add velorin --url https://mcp.velorin.ai/mcp" });
}

} // namespace
