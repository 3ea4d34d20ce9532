// The login-shell PATH: fake login shells as small scripts, the query in
// this process, and the process-wide cell in fresh probe processes.

#include "engine_kit/login_shell.h"
#include "proc/probe.h"
#include "proc/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TempDir;

namespace {

class LoginShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No watchdog may outlive the test run.
        auto s = proc::settings();
        s.watchdog_period = 100ms;
        proc::configure(s);
    }

    static std::string read(std::string const& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs the probe in a fresh process with the given environment changes.
    static std::string probe(std::string const& what,
        std::vector<std::pair<std::string, std::optional<std::string>>> env)
    {
        auto ran = proc::run_with_timeout(
            proc::Command { .program = KIT_DISCOVERY_PROBE, .args = { what }, .env = std::move(env) },
            std::nullopt, 60s);
        EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.message());
        if (!ran.ok())
            return {};
        EXPECT_TRUE(ran->success) << ran->stderr_text;
        return ran->stdout_text;
    }

    TempDir t;
};

TEST_F(LoginShell, QueryTakesTheWholeTrimmedOutput)
{
    struct Case {
        char const* what;
        std::string script; // body after "#!/bin/sh"
        mode_t mode;
        std::optional<std::string> expected;
    } const cases[] = {
        { "greeting stays in the value", "echo 'Welcome back'\nprintf '/opt/x/bin:/usr/bin\\n  '\n", 0755,
            "Welcome back\n/opt/x/bin:/usr/bin" },
        { "exit status and error output ignored", "echo oops >&2\nprintf ' /a:/b'\nexit 3\n", 0755, "/a:/b" },
        { "only white space", "printf ' \\n\\t '\n", 0755, std::nullopt },
        { "no output", "exit 1\n", 0755, std::nullopt },
        { "invalid UTF-8 replaced", "printf '\\377/bin'\n", 0755, "\xEF\xBF\xBD/bin" },
        { "not executable", "printf /a\n", 0644, std::nullopt },
    };
    for (auto const& c : cases) {
        auto const shell = t.write("shell", "#!/bin/sh\n" + c.script, c.mode);
        EXPECT_EQ(engine_kit::query_login_shell_path(shell, 20s), c.expected) << c.what;
    }
    EXPECT_EQ(engine_kit::query_login_shell_path(t / "missing-shell", 20s), std::nullopt);
    EXPECT_EQ(engine_kit::query_login_shell_path("", 20s), std::nullopt);
}

TEST_F(LoginShell, ShellGetsTheLoginCommand)
{
    auto const shell = t.write("shell", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$0.args\"\n"
                                        "read line && echo 'stdin was not empty' >> \"$0.args\"\nprintf /p\n");
    EXPECT_EQ(engine_kit::query_login_shell_path(shell, 20s), "/p");
    EXPECT_EQ(read(shell + ".args"), "[-l][-c][printf %s \"$PATH\"]");
}

TEST_F(LoginShell, HungProfileIsCutOffAndItsProcessesEnded)
{
    auto const shell = t.write("shell", "#!/bin/sh\necho greeting\nsleep 60 &\necho $! > \"$0.pid\"\nwait\n");
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(engine_kit::query_login_shell_path(shell, 300ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);

    auto const pid = std::atoi(read(shell + ".pid").c_str());
    ASSERT_GT(pid, 1);
    // The whole group was ended; allow the reaper a moment on a loaded machine.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(pid, 0) != 0 || read("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone) << "sleep " << pid << " survived";
}

TEST_F(LoginShell, ShellComesFromTheEnvironment)
{
    char const* saved = std::getenv("SHELL");
    std::optional<std::string> const keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("SHELL");
    // The password database's shell (every account here has one).
    std::string const own = engine_kit::login_shell_program();
    EXPECT_FALSE(own.empty());
    EXPECT_NE(own, "/bin/zsh");
    ::setenv("SHELL", "", 1);
    EXPECT_EQ(engine_kit::login_shell_program(), "");
    ::setenv("SHELL", "/usr/bin/fish", 1);
    EXPECT_EQ(engine_kit::login_shell_program(), "/usr/bin/fish");
    ::setenv("SHELL", "/bin/\xFF", 1);
    EXPECT_EQ(engine_kit::login_shell_program(), own);
    if (keep)
        ::setenv("SHELL", keep->c_str(), 1);
    else
        ::unsetenv("SHELL");
}

// In fresh processes: the cell runs the shell once, whatever number of
// threads ask at the same time, and every caller sees the same value.
TEST_F(LoginShell, CellRunsTheShellOnceForEveryCaller)
{
    auto const shell = t.write("shell", "#!/bin/sh\necho run >> \"$0.count\"\nsleep 0.3\nprintf '/cell/bin:/usr/bin'\n");
    EXPECT_EQ(probe("path", { { "SHELL", shell } }), 
        "/cell/bin:/usr/bin\n/cell/bin:/usr/bin\n/cell/bin:/usr/bin\n/cell/bin:/usr/bin\n/cell/bin:/usr/bin\n");
    EXPECT_EQ(read(shell + ".count"), "run\n");
}

// The app starts the query a while after its page has loaded: until then
// nothing runs, and a caller that waits runs it itself, once for both.
TEST_F(LoginShell, DelayedStartLeavesTheQueryToAnEarlierWaitingCaller)
{
    auto const shell = t.write("shell", "#!/bin/sh\necho run >> \"$0.count\"\nprintf /early/bin\n");
    EXPECT_EQ(probe("delayed", { { "SHELL", shell } }), "<absent>\n/early/bin\n/early/bin\n");
    EXPECT_EQ(read(shell + ".count"), "run\n");
}

TEST_F(LoginShell, CellGivesUpAfterTheTimeLimit)
{
    auto const shell = t.write("shell", "#!/bin/sh\necho run >> \"$0.count\"\nprintf /late\nsleep 60\n");
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe("path", { { "SHELL", shell }, { "VZ_LOGIN_SHELL_LIMIT_MS", "300" } }),
        "<absent>\n<absent>\n<absent>\n<absent>\n<absent>\n");
    // Far below the product's 10 s: the setting took effect.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_EQ(read(shell + ".count"), "run\n");
}

TEST_F(LoginShell, CellWithoutAUsableShell)
{
    EXPECT_EQ(probe("path", { { "SHELL", "" } }), 
        "<absent>\n<absent>\n<absent>\n<absent>\n<absent>\n");
}

// The locators in a fresh process use the login shell's PATH and HOME.
TEST_F(LoginShell, LocatorsUseTheLoginPathAndHome)
{
    auto const shell = t.write("shell", "#!/bin/sh\nprintf '" + (t / "bin1") + ":" + (t / "bin2") + "'\n");
    t.write("bin2/claude", "x");
    t.write("home/.local/bin/claude", "x");
    t.write("bin1/grok", "x");
    t.write("home/.grok/bin/grok", "x");
    t.write("home/.nvm/versions/node/v22.1.0/bin/opencode", "x");
    std::vector<std::pair<std::string, std::optional<std::string>>> env {
        { "SHELL", shell }, { "HOME", t / "home" }
    };
    EXPECT_EQ(probe("claude", env), (t / "bin2/claude") + "\n");
    EXPECT_EQ(probe("grok", env), (t / "home/.grok/bin/grok") + "\n");
    EXPECT_EQ(probe("opencode", env), (t / "home/.nvm/versions/node/v22.1.0/bin/opencode") + "\n");
    EXPECT_EQ(probe("agy", env), "<absent>\n");

    // HOME unset: home candidates become relative to the working directory.
    env = { { "SHELL", "" }, { "HOME", std::nullopt } };
    EXPECT_EQ(probe("codex", env), "<absent>\n");
}

} // namespace
