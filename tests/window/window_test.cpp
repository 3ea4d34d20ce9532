// The real executable: gate flags, start-up failures and the real window
// under Xvfb, with the page calling commands and receiving events.

#include "support/http_server.h"
#include "support/run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::RunOptions;

namespace {

// The gate tests run the product binary; the window tests run the one that has the test hooks
// linked in.
std::string const app_path = VZ_BINARY_DIR "/src/velorin-zelt";
std::string const test_app_path = VZ_BINARY_DIR "/src/velorin-zelt-test";

// Data directories of the runs, removed when the tests end.
std::string temp_dir()
{
    // Static, so the directories outlive the runs that use them. Each call makes a new one, so two
    // runs share no data unless a test passes the same path twice.
    static std::vector<std::unique_ptr<testsupport::TempDir>> dirs;
    dirs.push_back(std::make_unique<testsupport::TempDir>("vz-window"));
    return dirs.back()->path();
}

// The app personality without a display: start-up must end with 101 and the
// build failure line, which proves no gate ran.
RunOptions headless(std::vector<std::string> argv)
{
    RunOptions o;
    o.argv = std::move(argv);
    // Both are removed, since either one would let the application find a display on a developer's
    // machine and start for real.
    o.unset_env = { "DISPLAY", "WAYLAND_DISPLAY" };
    o.env = { { "VELORIN_ZELT_DATA_DIR", temp_dir() } };
    // A tool call for a gate to judge. The runs that start the application instead get the same
    // input.
    o.stdin_text = R"({"tool_name":"Bash"})";
    return o;
}

std::string read_file(std::string const& path)
{
    // A file that does not exist reads as an empty string. The engine tests rely on this to tell
    // that a process left no record.
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(GateFlags, OnlyTheExactFirstArgumentRunsAGate)
{
    // The near misses cover a gate flag in second place, other case, a letter too few, a trailing
    // blank and a letter too many. Each must start the application, which ends with 101. With two
    // gate flags the first one wins.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out; // empty: the application starts instead
    } const cases[] = {
        { { "--agy-gate" }, 0, R"({"decision":"deny","reason":"Bu ortamda yalnız velorin araçları (call_mcp_tool, ServerName \"velorin\") kullanılabilir."})" "\n" },
        { { "--cursor-gate" }, 0, R"({"permission":"deny","continue":true,"user_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir.","agent_message":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."})" "\n" },
        { { "--grok-gate" }, 2, R"({"decision":"deny","reason":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."})" "\n" },
        { { "--grok-gate", "--agy-gate" }, 2, R"({"decision":"deny","reason":"Bu ortamda yalnız velorin MCP araçları kullanılabilir."})" "\n" },
        { { "x", "--agy-gate" }, 101, "" },
        { { "--AGY-GATE" }, 101, "" },
        { { "--agy-gat" }, 101, "" },
        { { "--cursor-gate " }, 101, "" },
        { { "--grok-gatex" }, 101, "" },
        { {}, 101, "" },
    };
    for (auto const& c : cases) {
        std::vector<std::string> argv { app_path };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = testsupport::run(headless(argv));
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exit_code, c.code) << label;
        // An empty expectation marks a row where the application starts. It must say why it failed
        // on stderr and leave stdout empty, since stdout is where a gate's decision goes.
        if (c.out.empty()) {
            EXPECT_NE(r.err.find("velorin-zelt başlatılamadı: "), std::string::npos) << label << ": " << r.err;
            EXPECT_EQ(r.out, "") << label;
        } else {
            EXPECT_EQ(r.out, c.out) << label;
            // Only the rows for --grok-gate end with 2, and they repeat the reason as plain text
            // on stderr. The other gates exit with 0 and keep stderr empty.
            if (c.code == 2)
                EXPECT_EQ(r.err, "Bu ortamda yalnız velorin MCP araçları kullanılabilir.\n");
            else
                EXPECT_EQ(r.err, "") << label;
        }
    }
}

TEST(GateFlags, AGateAnswersWithoutReadingMoreThanItsInput)
{
    // Empty and large inputs are both read to the end and refused.
    for (std::string input : { std::string(), std::string(1 << 20, 'x') }) {
        auto o = headless({ app_path, "--cursor-gate" });
        // The large input is 1 MiB, more than the 64 KiB a Linux pipe holds by default, so it only
        // fits through if the gate keeps reading.
        o.stdin_text = input;
        auto r = testsupport::run(o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.out.find("\"permission\":\"deny\""), std::string::npos);
    }
}

// ---- Under Xvfb ------------------------------------------------------------

class Xvfb {
public:
    // Starts the server and learns its display number through a pipe. With -displayfd Xvfb picks a
    // free display itself and writes the number once it is ready, so no fixed number can clash and
    // no delay has to be guessed. When any step fails, the display stays empty and the tests are
    // skipped.
    Xvfb()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // The pipe is close-on-exec so that other children do not inherit it. Duplicating the
        // write end onto its own number clears that flag in Xvfb alone, and this number then names
        // the same pipe there.
        std::string fd = std::to_string(fds[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // Let the display-number pipe survive exec.
        posix_spawn_file_actions_adddup2(&fa, fds[1], fds[1]);
        // -noreset keeps the server from resetting when its last client leaves, which happens
        // after each test that closes its app.
        char const* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset", nullptr };
        if (posix_spawnp(&m_pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent must drop its copy of the write end. Otherwise the read end would see no end
        // of file if Xvfb died before it wrote a number.
        close(fds[1]);
        std::string num;
        pollfd p { fds[0], POLLIN, 0 };
        auto deadline = std::chrono::steady_clock::now() + 20s;
        // Waits at most 20 seconds in slices of 200 ms, and not at all when the spawn failed and
        // m_pid is -1.
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
            char c;
            // A hang-up counts as readable too: read then returns 0 and the loop ends, rather than
            // waiting out the deadline for a dead server.
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            num.push_back(c);
        }
        close(fds[0]);
        // Xvfb writes "99" and a line feed, for example, which becomes ":99", the form DISPLAY
        // takes.
        if (!num.empty())
            m_display = ":" + num;
    }
    ~Xvfb()
    {
        // The check matters beyond a failed start: kill with -1 would signal every process the
        // user may signal. The waitpid reaps the server so that no zombie stays behind.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st;
            waitpid(m_pid, &st, 0);
        }
    }
    std::string const& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// One display serves the whole suite, since starting Xvfb for every test would be slow. The tests
// share its screen, so screenshots and window lists hold for one test only because each test ends
// its app before the next begins.
class Window : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new Xvfb(); }
    static void TearDownTestSuite()
    {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override
    {
        // A machine without Xvfb skips these tests rather than failing them.
        if (s_xvfb->display().empty())
            GTEST_SKIP() << "Xvfb is not available";
    }
    // The common base for a run of the test binary. Each call makes new data and download folders,
    // and tests replace single entries of env afterwards, so a later assignment to the same key
    // wins.
    RunOptions options()
    {
        RunOptions o;
        o.argv = { test_app_path };
        // The page checks for updates after a few seconds: a closed loopback
        // port answers, never the release server.
        // Downloads land in a folder of the test, never the user's.
        o.env = { { "DISPLAY", s_xvfb->display() }, { "VELORIN_ZELT_DATA_DIR", temp_dir() },
            { "VELORIN_ZELT_UPDATE_ENDPOINTS", "https://127.0.0.1:9/zelt/latest.json" },
            { "VZ_TEST_DOWNLOAD_DIR", temp_dir() } };
        // Without this a developer's own Wayland session could receive the window instead of Xvfb.
        o.unset_env = { "WAYLAND_DISPLAY" };
        return o;
    }
    static Xvfb* s_xvfb;
};
Xvfb* Window::s_xvfb = nullptr;

// Both failures are provoked by the context filter of the test hooks: one relabels the windows,
// the other throws while the context is made. The process must turn each into its text on stderr
// and status 101.
TEST_F(Window, StartUpFailuresEndWithStatus101)
{
    struct Case {
        char const* env;
        char const* text;
    } const cases[] = {
        { "VZ_TEST_NO_MAIN_WINDOW", "main window config missing" },
        { "VZ_TEST_CONTEXT_PANIC", "the generated application context panicked during creation" },
    };
    for (auto const& c : cases) {
        auto o = options();
        o.env[c.env] = "1";
        auto r = testsupport::run(o);
        EXPECT_EQ(r.exit_code, 101) << c.env;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.env << ": " << r.err;
    }
}

TEST_F(Window, EveryStopSignalEndsTheAppThroughTheExitHookOnce)
{
    // SIGTERM is not in the list because most of the other window tests end their app with it.
    for (int sig : { SIGHUP, SIGINT }) {
        testsupport::Running app(options());
        // A new process for each signal, signalled only after the page reports ready, so the
        // signal meets a running application and not its start-up.
        ASSERT_TRUE(app.wait_line("VZ_TEST_READY", 60s)) << app.err_text();
        app.signal(sig);
        EXPECT_EQ(app.wait(30s), 0) << sig << ": " << app.err_text();
        auto const& err = app.err_text();
        auto first = err.find("[exit] engines stopped");
        EXPECT_NE(first, std::string::npos) << sig << ": " << err;
        // Searches on behind the first match, so a hook that ran twice would show. If there was no
        // first match, npos + 1 wraps to 0 and the search simply covers the whole text again.
        EXPECT_EQ(err.find("[exit] engines stopped", first + 1), std::string::npos) << sig;
    }
}

TEST_F(Window, StartUpRefusesADataDirectoryItCannotPlaceAndKeepsStoragePrivate)
{
    // No HOME and no other setting: a clear start-up error, and nothing is
    // created in the working directory.
    testsupport::TempDir cwd("vz-cwd");
    auto o = options();
    o.env.erase("VELORIN_ZELT_DATA_DIR");
    // Erasing the entry from env is not enough, as the child would still inherit a value set in
    // the environment of the test run itself.
    o.unset_env.insert(o.unset_env.end(), { "HOME", "XDG_DATA_HOME", "VELORIN_ZELT_DATA_DIR" });
    o.cwd = cwd.path();
    auto r = testsupport::run(o);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("HOME is not set"), std::string::npos) << r.err;
    // The run had its own empty folder as working directory, so anything created there by a
    // relative path would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));

    // With a data directory, the page's storage folders are 0700.
    auto data = temp_dir() + "/data";
    auto ok = options();
    // This folder does not exist yet. The application has to create it, so the modes checked below
    // are its own and not those of the temporary directory.
    ok.env["VELORIN_ZELT_DATA_DIR"] = data;
    testsupport::Running app(ok);
    ASSERT_TRUE(app.wait_line("VZ_TEST_READY", 60s)) << app.err_text();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
    for (char const* dir : { "", "/webview", "/webview-cache" }) {
        // The empty suffix checks the data folder itself. The mode must be exactly 0700: the mask
        // leaves only the permission bits, and any group or other bit among them fails the
        // comparison.
        auto perms = std::filesystem::status(data + dir).permissions();
        EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all) << dir;
    }
}

TEST_F(Window, ThePageCallsCommandsAndReceivesEventsInOrder)
{
    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = VZ_SOURCE_DIR "/tests/window/page_check.js";
    testsupport::Running app(o);
    auto line = app.wait_line("VZ_TEST_REPORT ", 240s);
    ASSERT_TRUE(line) << "no report from the page; stderr:\n" << app.err_text();
    // "VZ_TEST_REPORT " is 15 characters long with its blank; the JSON that the page sent follows.
    auto report = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(report.contains("error")) << report.dump();
    // Printed for every run, so that a failure on a slow machine can be read.
    std::cerr << "page timings (ms): " << report["timings"].dump() << "\n";

    EXPECT_EQ(report["echo"], nlohmann::json::parse(R"({"a":1,"s":"ğüşİıöç"})"));
    EXPECT_EQ(report["notFound"], "Command nope not found");
    // rfind with position 0 tests for a prefix. The text after the colon comes from the argument
    // parser and is left open.
    EXPECT_EQ(report["badArgs"].get<std::string>().rfind("invalid args `step` for command `agy_step_output`: ", 0), 0u) << report["badArgs"];
    ASSERT_EQ(report["events"].size(), 2500u);
    // Index and value must agree, which finds lost, doubled and reordered events alike. The ASSERT
    // stops at the first wrong one, so a single shift does not print thousands of failures.
    for (int i = 0; i < 2500; ++i)
        ASSERT_EQ(report["events"][i], i);
    EXPECT_EQ(report["eventsAtAnswer"], 2500) << "the emitting call answered before its events reached the page";
    // The name and payload hold quotes, a backslash, a line feed and U+2028, the characters most
    // likely to break an event that is passed to the page as script text.
    EXPECT_EQ(report["oddEvents"], nlohmann::json::parse(R"([{"event":"olay \"özel\"\n","payload":{"s":"ğüşİıöç \u2028 \\ \"","seq":0}}])"));
    EXPECT_EQ(report["title"], "velorin");
    EXPECT_EQ(report["location"], "zelt://localhost/index.html");
    EXPECT_GE(report["rootChildren"].get<int>(), 1);
    EXPECT_EQ(report["afterNavigation"], "zelt://localhost/index.html");
    EXPECT_EQ(report["signIn"], true) << "the sign-in screen did not show";
    EXPECT_EQ(report["violations"], nlohmann::json::array()) << "policy violations in the page";

    // A screenshot of the window shows the page: more than a blank fill.
    std::filesystem::create_directories(VZ_SOURCE_DIR "/artifacts");
    std::string shot = VZ_SOURCE_DIR "/artifacts/window-test.png";
    // A loaded machine may not have painted yet: look again for a while.
    int colours = -1;
    // Takes up to 30 pictures, half a second apart, and stops at the first with more than 8
    // colours.
    for (int attempt = 0; attempt < 30 && colours <= 8; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(500ms);
        auto grab = testsupport::run({ .argv = { "/usr/bin/import", "-display", s_xvfb->display(), "-window", "root", shot } });
        // If no picture can be taken, colours keeps its value and the check below is left out when
        // that is still -1, so a machine without the tool does not fail here.
        if (grab.exit_code != 0)
            break;
        // The format %k prints the number of distinct colours. Output that is not a number gives 0
        // from atoi, which counts as blank and leads to another try.
        colours = std::atoi(testsupport::run({ .argv = { "/usr/bin/convert", shot, "-format", "%k", "info:" } }).out.c_str());
    }
    if (colours >= 0) {
        EXPECT_GT(colours, 8) << "the screenshot looks blank";
    }

    // An orderly exit: SIGTERM ends the loop and the process with 0.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
    EXPECT_NE(app.err_text().find("[exit] engines stopped\n"), std::string::npos);
}

// Every batch of events handed to the page is released once it is sent:
// the host's resident size stays flat over 500,000 events.
TEST_F(Window, EventBatchesAreReleasedOnceHandedToThePage)
{
    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = VZ_SOURCE_DIR "/tests/window/events_memory_check.js";
    testsupport::Running app(o);
    // Reads the resident size of the app from /proc, where the kernel gives it in KiB after
    // "VmRSS:". stol skips the blanks in front of the number. The result is 0 when the line is not
    // found.
    auto rss_kib = [pid = app.pid()] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        return 0L;
    };
    auto warm = app.wait_line("VZ_TEST_REPORT ", 300s);
    ASSERT_TRUE(warm) << "no report from the page; stderr:\n" << app.err_text();
    // The baseline is taken after the warm-up, so memory that grows once at first use, such as
    // caches and heap, does not count as growth per event.
    long const before = rss_kib();
    ASSERT_EQ(nlohmann::json::parse(warm->substr(15)).value("phase", ""), "warm") << *warm;
    auto done = app.wait_line("VZ_TEST_REPORT ", 500s);
    ASSERT_TRUE(done) << "no report from the page; stderr:\n" << app.err_text();
    // Both sizes are in KiB, so the limit below, 64 << 10, is 64 MiB. That leaves room for
    // ordinary variation and is still far under the 200 MiB that kept batches would add.
    long const after = rss_kib();
    auto r = nlohmann::json::parse(done->substr(15));
    ASSERT_EQ(r.value("phase", ""), "done") << r.dump();
    EXPECT_EQ(r["got"], 700000);
    std::cerr << "resident " << before / 1024 << " MiB after the warm-up, " << after / 1024 << " MiB after 500,000 events ("
              << r["ms"] << " ms)\n";
    // The leak kept every batch's text: about 200 MiB for these events.
    EXPECT_LT(after - before, 64L << 10) << "the host grew by " << (after - before) / 1024 << " MiB";
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
}

namespace {

// A small HTTP server on 127.0.0.1 playing the foreign site: a page that
// tries the host's bridge from inside the window, and a script and an
// object the policy must block.
class ForeignSite {
public:
    // The port in the address stays 0, so the kernel picks a free one and getsockname reads it
    // back. The thread starts last because serve uses m_fd, which must be set by then.
    ForeignSite()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_fd, 16);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ForeignSite()
    {
        // Shutting the listening socket down makes the blocked accept4 fail, and this is how serve
        // returns. The descriptor is closed only after the join, so its number cannot be reused
        // while the thread still works with it.
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        close(m_fd);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The same server under another host name. To a browser this is a different origin, although
    // the port and the content are the same.
    std::string other_origin() const { return "http://localhost:" + std::to_string(m_port); }

private:
    void serve()
    {
        for (;;) {
            int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // The way out of the loop: accept4 fails once the destructor has shut the socket down.
            if (c < 0)
                return;
            char buf[4096];
            ssize_t n = read(c, buf, sizeof buf);
            std::string req(buf, n > 0 ? std::size_t(n) : 0);
            // "GET /frame.html HTTP/1.1" yields "/frame.html". With no blank in the request, npos
            // + 1 is 0 and the whole text is taken, so an empty request gives an empty path and
            // gets the default answer.
            std::string path = req.substr(req.find(' ') + 1);
            path = path.substr(0, path.find(' '));
            // The answer for any path other than the two below, which includes the object that the
            // policy must block.
            std::string type = "text/plain", body = "object";
            if (path == "/frame.html") {
                type = "text/html";
                // The frame tries the report command twice, without and with the bridge marker,
                // and posts what it saw to its parent. That is how the results get into the main
                // page's report.
                body = R"(<!doctype html><script>
(async () => {
  const url = 'zelt://localhost/__zelt/invoke/__test_report';
  const out = {};
  try { await fetch(url, { method: 'POST', mode: 'no-cors', body: '{"foreign":"no-cors"}' }); out.noCors = 'sent'; }
  catch (e) { out.noCors = 'failed'; }
  try {
    const r = await fetch(url, { method: 'POST', headers: { 'content-type': 'application/json', 'x-zelt-bridge': '1' }, body: '{"foreign":"cors"}' });
    out.cors = 'status ' + r.status;
  } catch (e) { out.cors = 'failed'; }
  parent.postMessage(out, '*');
})();
</script>)";
            } else if (path == "/x.js") {
                // Leaves a trace in the window, so the page can tell whether the blocked script
                // ran after all.
                type = "text/javascript";
                body = "window.__foreignRan = true;";
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
            std::string all = head + body;
            (void)!write(c, all.data(), all.size());
            close(c);
        }
    }
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST_F(Window, RawAnswersCallerRuleAndContentPolicyHoldInTheRealWindow)
{
    ForeignSite site;
    std::ifstream in(VZ_SOURCE_DIR "/tests/window/security_check.js");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string script = ss.str();
    // The search text includes the quotes, so a placeholder is replaced as a whole string literal.
    // If the script lost one of them, find returns npos and replace throws, which fails the test
    // instead of running it with a wrong address.
    for (auto const& [from, to] : { std::pair { std::string("'FOREIGN_ORIGIN'"), "'" + site.origin() + "'" },
             std::pair { std::string("'OTHER_ORIGIN'"), "'" + site.other_origin() + "'" } })
        script.replace(script.find(from), from.size(), to);
    std::string script_path = temp_dir() + "/security_check.js";
    std::ofstream(script_path) << script;

    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = script_path;
    o.env["VZ_TEST_FRAME_SOURCE"] = site.origin();
    o.env["VELORIN_ZELT_DEBUG"] = "1"; // the scheme says which calls it took as the page's own
    testsupport::Running app(o);
    auto line = app.wait_line("VZ_TEST_REPORT ", 90s);
    ASSERT_TRUE(line) << "no report from the page; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();

    // Raw answers: bytes that look like JSON come back as bytes, with the
    // type that says so; headers reach the command.
    EXPECT_EQ(r["rawIsBytes"], true);
    // 123 and 125 are "{" and "}", so a host or page that guessed the type from the content would
    // be tempted to parse this answer. 0 and 255 would not survive a conversion to text.
    EXPECT_EQ(r["raw"], nlohmann::json::parse("[123,125,0,255]"));
    EXPECT_EQ(r["rawHeaders"]["x-name"], "a.pdf");
    EXPECT_EQ(r["rawHeaders"]["x-conv"], "c1");
    EXPECT_EQ(r["rawType"], "application/octet-stream");
    EXPECT_EQ(r["rawCache"], "no-store");
    EXPECT_EQ(r["jsonType"], "application/json");
    EXPECT_EQ(r["emptyJson"], nlohmann::json::object());
    EXPECT_EQ(r["errorStatus"], 400);
    EXPECT_EQ(r["errorType"], "application/json");
    EXPECT_EQ(r["errorBody"], "Command nope not found");
    // The same echo command that works with the bridge marker is refused without it.
    EXPECT_EQ(r["unmarked"], "Command __test_echo not allowed by ACL");

    // The policy.
    EXPECT_EQ(r["inline"], false);
    EXPECT_EQ(r["foreignScript"], false);
    EXPECT_EQ(r["eval"], "blocked");
    EXPECT_EQ(r["worker"], 42);
    EXPECT_EQ(r["wasm"], "ran");
    EXPECT_EQ(r["moduleScript"], true);
    auto const& v = r["violations"];
    // Only these three must be in the list; further violations do not fail the test.
    for (char const* d : { "script-src", "frame-src", "object-src" })
        EXPECT_NE(std::find(v.begin(), v.end(), d), v.end()) << d << " in " << v.dump();

    // The foreign frame ran, and nothing it sent reached a command. (A
    // no-cors POST carries no marker and is refused for that; a marked one
    // reaches the host too, with the frame's Origin, and is refused for it.)
    ASSERT_TRUE(r["frame"].is_object()) << r["frame"];
    EXPECT_EQ(r["frame"]["noCors"], "sent");
    EXPECT_EQ(r["frame"]["cors"], "failed");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0);
    // The page's own report has been taken by wait_line, so another one in the output would mean
    // that a call from the frame had run the command.
    EXPECT_EQ(app.out_text().find("VZ_TEST_REPORT"), std::string::npos) << app.out_text();
    // The frame's marked call was not stopped by a preflight (the web view
    // sends none for our scheme): it reached the scheme, which took it as
    // foreign by its Origin alone. Only the main page's calls count as own.
    std::size_t foreign = 0;
    // Counts the matches. The step of one after each match keeps find from returning the same
    // place for ever.
    for (std::size_t at = 0; (at = app.err_text().find("[shell] call from main own=0", at)) != std::string::npos; ++at)
        ++foreign;
    EXPECT_EQ(foreign, 1u) << app.err_text();
}

TEST_F(Window, OutsidePagesOpenInOneSourceWindowBesideTheMainOne)
{
    // A loopback port where nothing listens: the source window opens and
    // its load fails without any traffic leaving the machine.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // Binding to port 0 let the kernel choose a free port. The socket never listens, so a
    // connection to that port is refused at once.
    int const port = ntohs(addr.sin_port);
    close(probe);

    testsupport::TempDir dir("vz-window-source");
    auto script = dir.write("check.js", "var PORT = " + std::to_string(port) + ";\n" + read_file(VZ_SOURCE_DIR "/tests/window/source_check.js"));
    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = script;
    testsupport::Running app(o);
    auto line = app.wait_line("VZ_TEST_REPORT ", 120s);
    ASSERT_TRUE(line) << "no report from the page; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    // Null is the answer of a command that succeeded and has no value to give.
    EXPECT_TRUE(r["first"].is_null()) << r.dump();
    EXPECT_TRUE(r["second"].is_null()) << r.dump();
    EXPECT_EQ(r["plain"], "yalnız https açılır");
    EXPECT_EQ(r["ours"], "yalnız https açılır");
    EXPECT_EQ(r["bad"], "geçersiz adres");
    EXPECT_EQ(r["events"], nlohmann::json({ 0, 1, 2 })) << "events stopped reaching the main window";

    // One source window, retitled by the second open; the main window stays.
    auto tree = testsupport::run({ .argv = { "/usr/bin/xwininfo", "-display", s_xvfb->display(), "-root", "-tree" } });
    auto count = [&](std::string const& title) {
        std::size_t n = 0;
        // Window lines read: id "name": ("instance" "class") geometry.
        std::string const named = "\"" + title + "\": (\"velorin\"";
        for (std::size_t at = tree.out.find(named); at != std::string::npos; at = tree.out.find(named, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("127.0.0.1"), 1u) << tree.out;
    EXPECT_EQ(count("Yargıtay kararı"), 0u) << tree.out;
    EXPECT_EQ(count("velorin"), 1u) << tree.out;

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
}

TEST_F(Window, TheExitHookEndsARunningEngineSessionAndItsDescendants)
{
    testsupport::TempDir home("vz-window-engines");
    std::filesystem::create_directories(home / ".local/bin");
    std::filesystem::create_directories(home / "fake");
    // The application finds this link as the user's claude, because HOME points to the temporary
    // folder for this run. No real agent is started.
    std::filesystem::create_symlink(VZ_FAKE_AGENT, home / ".local/bin/claude");
    // The fake leaves a grandchild behind, as agents' tools do.
    std::ofstream(home / "fake/claude.scenario") << "grandchild=1\n";

    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = VZ_SOURCE_DIR "/tests/window/engines_check.js";
    o.env["HOME"] = home.path();
    o.env["SHELL"] = "/bin/sh";
    o.env["VZ_FAKE_DIR"] = home / "fake";
    testsupport::Running app(o);
    auto line = app.wait_line("VZ_TEST_REPORT ", 120s);
    ASSERT_TRUE(line) << "no report from the page; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_TRUE(r["start"].is_null()) << r.dump();
    EXPECT_GE(r["lines"].get<int>(), 1) << r.dump();

    std::vector<pid_t> pids;
    // The file holds the process numbers of the fake's runs, separated by white space. Reading
    // stops at the first thing that is not a number.
    std::istringstream runs(read_file(home / "fake/claude.runs"));
    for (pid_t p; runs >> p;)
        pids.push_back(p);
    if (auto g = read_file(home / "fake/grandchild.pid"); !g.empty())
        pids.push_back(std::stoi(g));
    // Without a recorded process the loop at the end would check nothing and the test would pass.
    ASSERT_FALSE(pids.empty());

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
    EXPECT_NE(app.err_text().find("[exit] engines stopped\n"), std::string::npos);
    // Gone, or at most a zombie waiting for init to reap it.
    auto running = [](pid_t p) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    for (pid_t p : pids) {
        // The app may be gone a moment before its descendants are, so each gets up to 10 seconds
        // before it counts as a survivor.
        auto until = std::chrono::steady_clock::now() + 10s;
        while (running(p) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(running(p)) << "process " << p << " outlived the app";
    }
}

TEST_F(Window, ThePlatformPluginsWorkInTheRealWindow)
{
    std::promise<void> seen_first;
    // A shared future can be copied into the handler, and more than one request could wait on it.
    auto gate = seen_first.get_future().share();
    testsupport::HttpServer api([gate](testsupport::HttpRequest const& r, testsupport::HttpConn& c) {
        // Sends one event, then holds the body open until the test has the page's first report. A
        // host that collected the whole body before passing it on could not produce that report.
        // X-Seen hands a request header back, to show that the page's headers arrive.
        if (r.target == "/sse") {
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nX-Seen: " + r.headers.at("x-test")
                + "\r\nTransfer-Encoding: chunked\r\n\r\n");
            c.chunk("data: 1\n\n");
            gate.wait_for(60s); // until the page has reported the first chunk
            c.chunk("data: 2\n\n");
            c.end_chunks();
            return;
        }
        if (r.target == "/hold") {
            // One chunk, then nothing until the client lets go.
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            c.chunk("one");
            c.peer_closed(60000);
            return;
        }
        // Any other address gets its own request body back, byte for byte, which the page uses to
        // send 0, 1, 2 and 255 both ways.
        c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(r.body.size())
            + "\r\n\r\n" + r.body);
    });
    testsupport::TempDir dir("vz-window-plugins");
    auto script = dir.write("check.js", "var API = \"" + api.origin() + "\";\n" + read_file(VZ_SOURCE_DIR "/tests/window/plugins_check.js"));
    auto log = dir / "opened.log";
    // Stands in for the desktop's link opener. The inner printf repeats its format for each
    // argument, so a call with two arguments is logged as "[a][b]" and a link that was split at
    // its "&" would show.
    auto opener = dir.write("fake-open", "#!/bin/sh\nprintf '%s\\n' \"$(printf '[%s]' \"$@\")\" >> '" + log + "'\n");
    std::filesystem::create_directories(dir / "downloads");

    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = script;
    o.env["VELORIN_ZELT_API_URL"] = api.origin();
    o.env["VELORIN_ZELT_OPENER"] = opener;
    o.env["VZ_TEST_DOWNLOAD_DIR"] = dir / "downloads";
    testsupport::Running app(o);

    auto first = app.wait_line("VZ_TEST_REPORT ", 90s);
    ASSERT_TRUE(first) << "no report from the page; stderr:\n" << app.err_text();
    auto step = nlohmann::json::parse(first->substr(15));
    ASSERT_EQ(step["step"], "first-chunk") << step.dump();
    EXPECT_EQ(step["first"], "data: 1\n\n");
    EXPECT_EQ(step["head"]["status"], 200);
    // Headers come as pairs of name and value in the order sent, with names in lower case. X-Seen
    // was the second, after Content-Type.
    EXPECT_EQ(step["head"]["headers"][1], nlohmann::json({ "x-seen", "1" }));
    // Only now may the server send the second event, so the first one is known to have reached the
    // page while the answer was still open.
    seen_first.set_value();

    // The three dialogs are shown natively and answered, in page order.
    for (std::string d : { "confirm Silinsin mi?", "prompt Dosya adı?", "alert Dışa aktarma başarısız" }) {
        auto shown = app.wait_line("VZ_TEST_DIALOG ", 60s);
        // Comparing each line in turn also checks the order. "(none)" stands for a dialog that did
        // not appear within its minute.
        EXPECT_EQ(shown.value_or("(none)"), "VZ_TEST_DIALOG " + d);
    }

    auto line = app.wait_line("VZ_TEST_REPORT ", 60s);
    ASSERT_TRUE(line) << "no final report; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["rest"], "data: 2\n\n");
    ASSERT_TRUE(r.contains("readAgain"));
    EXPECT_TRUE(r["readAgain"].is_null()) << r["readAgain"].dump();
    // The page cancelled the held body: the read it had open and one sent
    // after the cancel both end quietly.
    EXPECT_EQ(r.value("cancelled", nlohmann::json()), nlohmann::json({ nullptr, nullptr })) << r.dump();
    EXPECT_EQ(r["echoed"], nlohmann::json({ 0, 1, 2, 255 }));
    EXPECT_EQ(r["refused"], "url not allowed on the configured scope: https://example.invalid/x");
    EXPECT_EQ(r["confirm"], true);
    EXPECT_EQ(r["prompt"], "test-answer");
    EXPECT_EQ(r["hash"], "#kalsin");
    EXPECT_EQ(r["openerRefused"], "Not allowed to open url file:///etc/passwd");
    EXPECT_TRUE(r["toggle"].is_null());
    EXPECT_EQ(r["title"], "velorin");
    EXPECT_EQ(r["exitRefused"], "Command plugin:process|exit not allowed by ACL");
    // No notification service in the test environment: a clean failure.
    EXPECT_EQ(r["notify"].get<std::string>().rfind("Bildirim gösterilemedi: ", 0), 0u) << r["notify"];

    // The window manager sees a 32 x 32 icon.
    auto tree = testsupport::run({ .argv = { "/usr/bin/xwininfo", "-display", s_xvfb->display(), "-root", "-tree" } });
    std::string icons;
    std::istringstream windows(tree.out);
    for (std::string w; std::getline(windows, w);) {
        if (w.find("\"velorin\"") == std::string::npos)
            continue;
        // A window line starts with blanks and then its id, as in 0x200003 "velorin". Several
        // windows can match, so the icon output of all of them is joined and one hit is enough.
        std::string id = w.substr(w.find_first_not_of(' '));
        id = id.substr(0, id.find(' '));
        icons += testsupport::run({ .argv = { "/usr/bin/xprop", "-display", s_xvfb->display(), "-id", id, "_NET_WM_ICON" } }).out;
    }
    EXPECT_NE(icons.find("Icon (32 x 32)"), std::string::npos) << tree.out << icons;

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();

    // Outside links went to the default handler, one argument each.
    auto opened = read_file(log);
    for (auto u : { "[https://velorin.ai/yardim?a=1&b=2]", "[mailto:destek@velorin.ai]", "[tel:+905551112233]" })
        EXPECT_NE(opened.find(u), std::string::npos) << u << " in:\n" << opened;
    // The link within the page changed its hash and must not have been handed to the opener.
    EXPECT_EQ(opened.find("kalsin"), std::string::npos);

    // The page's blob download was saved by the host under its own name.
    std::vector<std::string> files;
    for (auto const& e : std::filesystem::directory_iterator(dir / "downloads"))
        files.push_back(e.path().filename().string());
    // Comparing the whole list also shows that no partial file stayed behind. The "%41" in the
    // name must survive: decoding it would turn it into "A".
    ASSERT_EQ(files, std::vector<std::string> { "rapor #1 %41 ş.txt" });
    EXPECT_EQ(read_file(dir / "downloads/rapor #1 %41 ş.txt"), "indirildi");
}

namespace {

// Stops a helper with SIGTERM and waits, so it can end what it started
// (emulators run in process groups of their own) even when a check fails.
struct StopOnExit {
    // A reference, so the guard must be declared after the child it stops. It is then destroyed
    // first, while the child still exists.
    testsupport::Running& child;
    ~StopOnExit()
    {
        child.signal(SIGTERM);
        child.wait(60s);
    }
};

// One server-sent event, ended by its blank line. dump() writes the JSON on a single line with
// line feeds escaped, so one "data:" field is enough.
std::string sse(nlohmann::json const& record) { return "data: " + record.dump() + "\n\n"; }

// What a chat run adds to the window's options: the page's test build that
// the chat services announced (`info`) with its connect sources, the fake
// backend at `api`, and the check script with the member's login and the
// page scripts' shared helpers in front.
void add_chat_page(RunOptions& o, nlohmann::json const& info, std::string const& api, testsupport::TempDir const& dir, std::string const& check)
{
    std::string connect;
    for (auto const& s : info["connect"])
        connect += s.get<std::string>() + " ";
    // The order counts: the login and the shared helpers must be defined before the check that
    // uses them. The login goes through dump() so that quotes in it cannot end the script's
    // literal.
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = dir.write("check.js",
        "var LOGIN = " + nlohmann::json({ { "email", info["email"] }, { "password", info["password"] } }).dump() + ";\n"
            + read_file(VZ_SOURCE_DIR "/tests/window/page_kit.js") + read_file(check));
    // Both addresses point at the fake, so neither the API nor the website of the real service is
    // contacted.
    o.env["VELORIN_ZELT_API_URL"] = api;
    o.env["VELORIN_ZELT_WEBSITE_URL"] = api;
    o.env["VZ_TEST_ASSET_DIR"] = info["dist"].get<std::string>();
    o.env["VZ_TEST_CONNECT_SOURCES"] = connect;
}

} // namespace

TEST_F(Window, ASignedInUsersChatAnswerShowsTokenByTokenThroughTheHostsFetch)
{
    // The fake backend: the chat answer's first token, then nothing until
    // the page has reported seeing it; every other request is unknown.
    std::promise<void> seen_first;
    auto gate = seen_first.get_future().share();
    std::mutex lock;
    std::vector<testsupport::HttpRequest> chats;
    std::atomic<bool> last_sent { false };
    testsupport::HttpServer api([&, gate](testsupport::HttpRequest const& r, testsupport::HttpConn& c) {
        if (r.method == "POST" && r.target == "/chat/message") {
            {
                // The lock is held for this push alone. If it were still held during the wait
                // below, the test would block on the same lock before it could open the gate, and
                // both would stand still until the wait ran out.
                std::lock_guard g(lock);
                chats.push_back(r);
            }
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nX-Conversation-Id: sohbet-pencere\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n");
            c.chunk(sse({ { "type", "conversation_id" }, { "id", "sohbet-pencere" } }));
            c.chunk(sse({ { "type", "token" }, { "text", "Kira artışında " } }));
            gate.wait_for(150s);
            // Set before the second token goes out. Should the wait run out while the page is
            // still silent, the test sees true here and knows that its first report no longer
            // proves streaming.
            last_sent = true;
            c.chunk(sse({ { "type", "token" }, { "text", "TÜFE sınırı uygulanır." } }));
            c.chunk(sse({ { "type", "done" }, { "messageId", "m-1" } }));
            c.end_chunks();
            return;
        }
        std::string body = R"({"detail":"Not Found"})";
        c.write("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
    });
    // Opened on every way out, so the fake's thread never outlives the test.
    struct OpenGate {
        // Opens the gate at most once, since a second set_value would throw and the destructor
        // calls it again after a normal run. It is declared after the server and so destroyed
        // before it, which frees a waiting handler when a check fails early.
        std::promise<void>& p;
        bool open = false;
        void operator()()
        {
            if (!std::exchange(open, true))
                p.set_value();
        }
        ~OpenGate() { (*this)(); }
    } open_gate { seen_first };

    // The emulators with one member, and the page's test build pointed at
    // them and at the fake.
    testsupport::Running services({ .argv = { "/usr/bin/env", "node", VZ_SOURCE_DIR "/tests/window/chat_services.mjs" },
        .env = { { "VELORIN_ZELT_API_URL", api.origin() } } });
    // Declared after the services, so it runs while they still exist, also on the skip and on
    // failed assertions below.
    StopOnExit stop_services { services };
    auto ready = services.wait_line("VZ_CHAT_SERVICES ", 400s);
    ASSERT_TRUE(ready) << "the chat services did not start; stderr:\n" << services.err_text();
    // The helper itself reports when it cannot run here. "VZ_CHAT_SERVICES skip " has 22
    // characters, and the rest is the reason; a normal line has its JSON after 17.
    if (ready->rfind("VZ_CHAT_SERVICES skip ", 0) == 0)
        GTEST_SKIP() << ready->substr(22);
    auto info = nlohmann::json::parse(ready->substr(17));

    testsupport::TempDir dir("vz-window-chat");
    auto o = options();
    add_chat_page(o, info, api.origin(), dir, VZ_SOURCE_DIR "/tests/window/chat_check.js");
    testsupport::Running app(o);

    auto first = app.wait_line("VZ_TEST_REPORT ", 240s);
    ASSERT_TRUE(first) << "no report from the page; stderr:\n" << app.err_text();
    auto step = nlohmann::json::parse(first->substr(15));
    ASSERT_FALSE(step.contains("error")) << step.dump();
    // The first token must have been seen while the fake was still holding the rest back.
    EXPECT_FALSE(last_sent) << "the fake let go of the answer before the page reported";
    ASSERT_EQ(step["step"], "first-token");
    ASSERT_EQ(step["seen"], true) << "the first token did not reach the chat view while the answer was held: " << step.dump();
    EXPECT_EQ(step["stop"], true) << "no stop button while the answer streams";
    {
        std::lock_guard g(lock);
        ASSERT_EQ(chats.size(), 1u);
        auto const& h = chats[0].headers;
        EXPECT_EQ(h.count("x-velorin-client"), 1u) << "the message did not go through the host's fetch";
        // rfind gives 0 only when the value starts with "Bearer ". A missing header gives 1 and
        // any other value npos, so both fail the comparison with 0.
        EXPECT_EQ(h.count("authorization") ? h.at("authorization").rfind("Bearer ", 0) : 1u, 0u) << "sent without the user's token";
        EXPECT_EQ(nlohmann::json::parse(chats[0].body).value("message", ""), "Kira artış sınırı nedir?") << chats[0].body;
    }
    // Called after the checks above, because the stop button and the lone first token exist only
    // while the answer is held.
    open_gate();

    auto line = app.wait_line("VZ_TEST_REPORT ", 120s);
    ASSERT_TRUE(line) << "no final report; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    std::cerr << "chat page timings (ms): " << r["timings"].dump() << "\n";
    EXPECT_EQ(r["finished"], true) << "the whole answer did not end as a finished message: " << r.dump();

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
}

TEST_F(Window, AStaffUsersLocalClaudeAnswersInTheChatIsKeptAndStops)
{
    // The backend only hands out the MCP token; a message that reached its
    // chat would be a fault.
    std::mutex lock;
    std::vector<std::string> asked;
    testsupport::HttpServer api([&](testsupport::HttpRequest const& r, testsupport::HttpConn& c) {
        {
            std::lock_guard g(lock);
            // Makes entries such as "POST /api/mcp/tokens (bearer)", which the end of the test
            // searches for. The token itself is not kept.
            asked.push_back(r.method + " " + r.target + (r.headers.count("authorization") ? " (bearer)" : ""));
        }
        std::string status = "404 Not Found", body = R"({"detail":"Not Found"})";
        if (r.target == "/api/mcp/tokens") {
            status = "200 OK";
            // A POST creates a token; any other method sees an empty list, as if the member had
            // none yet.
            body = r.method == "POST" ? R"({"raw_token":"vz_window_mcp_token","prefix":"vz_window"})" : R"({"tokens":[]})";
        }
        c.write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
    });
    testsupport::Running services({ .argv = { "/usr/bin/env", "node", VZ_SOURCE_DIR "/tests/window/chat_services.mjs" },
        .env = { { "VELORIN_ZELT_API_URL", api.origin() }, { "VZ_CHAT_STAFF", "1" } } });
    StopOnExit stop_services { services };
    auto ready = services.wait_line("VZ_CHAT_SERVICES ", 400s);
    ASSERT_TRUE(ready) << "the chat services did not start; stderr:\n" << services.err_text();
    if (ready->rfind("VZ_CHAT_SERVICES skip ", 0) == 0)
        GTEST_SKIP() << ready->substr(22);
    auto info = nlohmann::json::parse(ready->substr(17));

    // The user's `claude` is the fake agent CLI; every answer waits a while,
    // so the second one can be stopped before it comes.
    testsupport::TempDir home("vz-window-local");
    std::filesystem::create_directories(home / ".local/bin");
    std::filesystem::create_directories(home / "fake");
    std::filesystem::create_symlink(VZ_FAKE_AGENT, home / ".local/bin/claude");
    // Every answer takes 3 seconds. This leaves time to stop the second one, and it is why the
    // limit of 2000 ms further down means something: a stop that waited for the answer would
    // exceed it.
    std::ofstream(home / "fake/claude.scenario") << "slow_ms=3000\n";
    auto o = options();
    add_chat_page(o, info, api.origin(), home, VZ_SOURCE_DIR "/tests/window/local_engine_check.js");
    o.env["HOME"] = home.path();
    o.env["SHELL"] = "/bin/sh";
    o.env["VZ_FAKE_DIR"] = home / "fake";
    testsupport::Running app(o);

    auto restored = app.wait_line("VZ_TEST_REPORT ", 400s);
    ASSERT_TRUE(restored) << "no report from the page; stderr:\n" << app.err_text();
    auto step = nlohmann::json::parse(restored->substr(15));
    ASSERT_FALSE(step.contains("error")) << step.dump();
    EXPECT_EQ(step["restored"], true) << "the stored conversation did not show after a reload";
    std::filesystem::create_directories(VZ_SOURCE_DIR "/artifacts");
    // Kept for a person to look at; the result of the command is not checked.
    testsupport::run({ .argv = { "/usr/bin/import", "-display", s_xvfb->display(), "-window", "root", VZ_SOURCE_DIR "/artifacts/window-local-engine.png" } });

    auto line = app.wait_line("VZ_TEST_REPORT ", 120s);
    ASSERT_TRUE(line) << "no final report; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["streamed"], true) << r.dump();
    EXPECT_EQ(r["ended"], true) << r.dump();
    EXPECT_EQ(r["toolRow"], true) << "no tool row with its step count: " << r.dump();
    EXPECT_EQ(r["conversation"].get<std::string>().rfind("local-", 0), 0u) << r.dump();
    EXPECT_EQ(r["records"].size(), 1u) << r.dump();
    // Exactly one conversation is stored, though two messages were sent in it.
    EXPECT_EQ(r["records"][0]["model"], "sonnet") << "not kept as a Claude conversation: " << r.dump();
    EXPECT_EQ(r["stopped"], true) << r.dump();
    EXPECT_LT(r["stopMs"].get<int>(), 2000) << "stop took " << r["stopMs"] << " ms";
    EXPECT_EQ(r["late"], false) << "an answer line arrived after the stop: " << r.dump();
    {
        std::lock_guard g(lock);
        std::string all;
        for (auto const& a : asked)
            all += a + "\n";
        // The local engine must answer without the backend's chat, while the token request has to
        // arrive with the user's login.
        EXPECT_EQ(all.find("/chat/message"), std::string::npos) << all;
        EXPECT_NE(all.find("POST /api/mcp/tokens (bearer)"), std::string::npos) << all;
    }
    EXPECT_FALSE(read_file(home / "fake/claude.runs").empty()) << "the user's claude never ran";

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
}

TEST_F(Window, DownloadsLandInTheFolderAndADuplicateIsRefused)
{
    std::promise<void> release;
    auto held = release.get_future().share();
    // Counts the requests for the slow file only. Atomic, because the handler runs outside the
    // test's own thread.
    std::atomic<int> asked { 0 };
    testsupport::HttpServer site([&](testsupport::HttpRequest const& r, testsupport::HttpConn& c) {
        if (r.target != "/yavas.bin") {
            c.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        ++asked;
        // An attachment: the web view downloads it rather than show it.
        c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Content-Type-Options: nosniff\r\n"
                "Content-Disposition: attachment; filename=\"yavas.bin\"\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.chunk("ilk parça," + std::string(64 * 1024, '.'));
        // Keeps the first download unfinished, so that the second request for the same address
        // meets one in progress.
        held.wait_for(90s); // until the duplicate has been refused
        c.chunk("son parça");
        c.end_chunks();
    });
    testsupport::TempDir dir("vz-window-downloads");
    auto script = dir.write("check.js", "var API = \"" + site.origin() + "\";\n" + read_file(VZ_SOURCE_DIR "/tests/window/downloads_check.js"));
    auto downloads = std::filesystem::path(dir.path()) / "İndirilenler";
    // A file and a dangling link already hold the names the saves want.
    std::filesystem::create_directories(downloads);
    // The first save must step aside to "not (1).txt" and leave this content alone.
    std::ofstream(downloads / "not.txt") << "eski";
    // A dangling link is the harder case: a plain existence check follows it and reports the name
    // as free, and writing there would create "yok" outside the folder. The save has to become
    // "yavas (1).bin".
    std::filesystem::create_symlink(dir / "yok", downloads / "yavas.bin");

    auto o = options();
    o.env["VELORIN_ZELT_TEST_SCRIPT"] = script;
    o.env["VZ_TEST_FRAME_SOURCE"] = site.origin();
    o.env["VZ_TEST_DOWNLOAD_DIR"] = downloads;
    testsupport::Running app(o);

    auto first = app.wait_line("VZ_TEST_REPORT ", 120s);
    ASSERT_TRUE(first) << "no report from the page; stderr:\n" << app.err_text();
    auto step = nlohmann::json::parse(first->substr(15));
    // Released before the assertions, so a failed one does not leave the handler waiting for its
    // full 90 seconds.
    release.set_value();
    ASSERT_EQ(step.value("step", ""), "duplicate") << step.dump();
    std::vector<std::string> saved = step["saved"];
    // The two exports can finish in either order, so the texts are sorted before they are
    // compared.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string> { "✓İndirildi: Dışa aktarım.pdfGöster×", "✓İndirildi: not (1).txtGöster×" }));
    // The refusal is reported as an event with no path and ok set to false. The held download has
    // sent none yet.
    EXPECT_EQ(step["events"], nlohmann::json::parse(R"([{"path":null,"name":"yavas.bin","ok":false}])"));

    auto line = app.wait_line("VZ_TEST_REPORT ", 90s);
    ASSERT_TRUE(line) << "no final report; stderr:\n" << app.err_text();
    auto r = nlohmann::json::parse(line->substr(15));
    ASSERT_FALSE(r.contains("error")) << r.dump();
    auto done = (downloads / "yavas (1).bin").string();
    EXPECT_EQ(r["events"][1], nlohmann::json({ { "path", done }, { "name", "yavas (1).bin" }, { "ok", true } })) << r.dump();
    EXPECT_EQ(r["events"].size(), 2u) << r.dump();
    // Three toasts at most: the newest three, the finished download last.
    ASSERT_EQ(r["toasts"].size(), 3u) << r.dump();
    // The toast at index 0 is not checked, as it is whichever of the two exports finished later.
    EXPECT_EQ(r["toasts"][1], "⚠İndirilemedi: yavas.bin×");
    EXPECT_EQ(r["toasts"][2], "✓İndirildi: yavas (1).binGöster×");
    std::filesystem::create_directories(VZ_SOURCE_DIR "/artifacts");
    testsupport::run({ .argv = { "/usr/bin/import", "-display", s_xvfb->display(), "-window", "root", VZ_SOURCE_DIR "/artifacts/window-downloads.png" } });

    std::string expected_pdf;
    // The expected file holds each byte value once, 0 to 255 in order, so a save that treated the
    // content as text would differ.
    for (int i = 0; i < 256; ++i)
        expected_pdf += static_cast<char>(i);
    EXPECT_EQ(read_file(downloads / "Dışa aktarım.pdf"), expected_pdf);
    EXPECT_EQ(read_file(downloads / "not.txt"), "eski");
    EXPECT_EQ(read_file(downloads / "not (1).txt"), "merhaba");
    EXPECT_EQ(read_file(done), "ilk parça," + std::string(64 * 1024, '.') + "son parça");
    // The link is still there and its target was not created, so nothing was written through it.
    EXPECT_TRUE(std::filesystem::is_symlink(downloads / "yavas.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "yok"));
    // The duplicate did reach the server as a second request. It was refused by the host when the
    // download began, not held back in the page.
    EXPECT_EQ(asked.load(), 2);

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.err_text();
}
