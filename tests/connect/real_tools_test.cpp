// The connect flows against the real `claude` and `codex` (npm
// @anthropic-ai/claude-code, @openai/codex) when VZ_REAL_CLAUDE and
// VZ_REAL_CODEX name them: where they write under CLAUDE_CONFIG_DIR and
// CODEX_HOME, that detection reads the same place, and the sign-ins the
// flows avoid running as children. Runs offline (inside `unshare -n`);
// skipped without them.

#include "connect/flows.h"
#include "connect/settings.h"
#include "fake_tools.h"

#include <gtest/gtest.h>

using namespace connector;
using connect_test::Home;

namespace {

Toolbox real_tool(char const* variable)
{
    Toolbox tools = system_toolbox();
    std::string const path = std::getenv(variable);
    tools.locate = [path](std::string const&) { return std::optional<std::string>(path); };
    return tools;
}

TEST(RealTools, ClaudeWritesUnderItsConfigFolderAndSignsInOnlyOnATerminal)
{
    char const* real = std::getenv("VZ_REAL_CLAUDE");
    if (real == nullptr || !std::filesystem::exists(real))
        GTEST_SKIP() << "VZ_REAL_CLAUDE is not set";
    Home home;
    std::filesystem::create_directories(home.file("ccd"));
    ::setenv("CLAUDE_CONFIG_DIR", home.file("ccd").c_str(), 1);
    auto const tools = real_tool("VZ_REAL_CLAUDE");
    auto added = run(tools, real, { "mcp", "add", "--transport", "http", "--scope", "user", "velorin", mcp_url() }, std::chrono::seconds(60));
    ASSERT_TRUE(added.ok()) << added.message();
    auto const found = detect("claude_code");
    ASSERT_EQ(found.ours.size(), 1u);
    EXPECT_TRUE(found.ours[0].ok());
    // As a child it refuses (and run() would report its last line,
    // "Starting authentication for "velorin"…", printed on standard output).
    auto login = probe_raw(tools, real, { "mcp", "login", "velorin" });
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->success);
    EXPECT_NE(login->stderr_text.find("isn't an interactive terminal"), std::string::npos) << login->stderr_text;
    ::unsetenv("CLAUDE_CONFIG_DIR");
}

TEST(RealTools, CodexWritesUnderItsHomeAndAStdioEntryNeedsNoSignIn)
{
    char const* real = std::getenv("VZ_REAL_CODEX");
    if (real == nullptr || !std::filesystem::exists(real))
        GTEST_SKIP() << "VZ_REAL_CODEX is not set";
    Home home;
    std::filesystem::create_directories(home.file("cxh"));
    ::setenv("CODEX_HOME", home.file("cxh").c_str(), 1);
    auto const tools = real_tool("VZ_REAL_CODEX");
    auto added = run(tools, real, { "mcp", "add", "velorin", "--", "npx", "-y", "mcp-remote", mcp_url() }, std::chrono::seconds(60));
    ASSERT_TRUE(added.ok()) << added.message();
    auto login = run(tools, real, { "mcp", "login", "velorin" }, std::chrono::seconds(60));
    ASSERT_FALSE(login.ok());
    std::vector<std::string> steps;
    auto flow = cli_flow("codex", false, [&](std::string const& s) { steps.push_back(s); }, tools);
    ASSERT_TRUE(flow.ok()) << flow.message();
    EXPECT_TRUE(steps.empty());
    auto const found = detect("codex");
    ASSERT_EQ(found.ours.size(), 1u);
    EXPECT_TRUE(found.ours[0].stdio);
    ::unsetenv("CODEX_HOME");
}

} // namespace
