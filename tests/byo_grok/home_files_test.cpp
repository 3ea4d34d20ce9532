// The Grok home's generated files byte for byte; config.toml read back by a
// TOML parser, and its hook command run the way Grok runs it: through
// /bin/sh.

#include "byo_grok/home_files.h"
#include "support/gate_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>

namespace {

TEST(GrokHomeFiles, ConfigIsTheExactTextWithBothValuesQuoted)
{
    std::string const expected = R"TOML([cli]
auto_update = false

[compat.cursor]
skills = false
rules = false
agents = false
mcps = false
hooks = false
sessions = false

[compat.claude]
skills = false
rules = false
agents = false
mcps = false
hooks = false
sessions = false

[compat.codex]
sessions = false

[subagents]
enabled = false

[marketplace]
official_marketplace_auto_installed = true
default_skills_installs_purged = true

[permission]
deny = ["Bash", "Read", "Edit", "Write", "Grep", "WebFetch", "WebSearch"]
allow = ["MCPTool(velorin__*)"]

[mcp]
max_output_bytes = 1500000

[mcp_servers.velorin]
url = "https://mcp.velorin.example/mcp"
enabled = true
headers = { "Authorization" = "Bearer ${VELORIN_MCP_TOKEN}" }

[[hooks.PreToolUse]]
hooks = [{ type = "command", command = "'/opt/vz/velorin-zelt' --grok-gate", timeout = 10 }]
)TOML";
    EXPECT_EQ(byo_grok::config_toml("https://mcp.velorin.example/mcp", "'/opt/vz/velorin-zelt' --grok-gate"), expected);
}

TEST(GrokHomeFiles, TomlStringsEscapeQuotesBackslashesAndControls)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        { "plain", "\"plain\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { std::string("\0\x1f", 2), "\"\\u0000\\u001F\"" },
        { "\x7f", "\"\\u007F\"" },
        { "\xc2\x85\xc2\x9f\xc2\xa0", "\"\\u0085\\u009F\xc2\xa0\"" },
        { "ça ğ ı", "\"ça ğ ı\"" },
        { "x\xffy", "\"x\xef\xbf\xbdy\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_grok::toml_str(c.in), c.out) << c.in;
}

TEST(GrokHomeFiles, HookCommandParsesAndRunsTheGateThroughTheShell)
{
    testsupport::TempDir dir("vz-grok-hook");
    std::string const link = dir / "it's \"$(touch pwned)\" \\ velorin";
    std::filesystem::create_symlink(testsupport::gate_executable, link);
    std::string const url = "https://x/mcp\"\nevil = true\n";
    auto config = toml::parse(byo_grok::config_toml(url, byo_grok::gate_command(link)));
    EXPECT_EQ(config["mcp_servers"]["velorin"]["url"].value<std::string>(), url);
    EXPECT_FALSE(config.contains("evil"));
    auto command = config["hooks"]["PreToolUse"][0]["hooks"][0]["command"].value<std::string>();
    ASSERT_TRUE(command);
    testsupport::RunOptions o;
    o.argv = { "/bin/sh", "-c", *command };
    o.stdin_text = R"({"toolName":"velorin__search"})";
    auto r = testsupport::run(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"decision\":\"allow\"}\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(GrokHomeFiles, ProfileIsTheFrontMatterAndTheTrimmedPrompt)
{
    std::string const front = "---\nname: velorin\ndescription: velorin hukuk araştırma asistanı\ntools:\n  - search_tool\n  - use_tool\n"
                              "disallowedTools:\n  - Agent\n---\n";
    EXPECT_EQ(byo_grok::profile_md("\n\n  Sen bir asistansın.\n\n"), front + "Sen bir asistansın.\n");
    EXPECT_EQ(byo_grok::profile_md(""), front + "\n");
}

TEST(GrokHomeFiles, AgentArgumentsCarryTheEffortOnlyWhenGiven)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(byo_grok::agent_args("/h/profile/velorin.md", std::nullopt), (V { "agent", "--no-leader", "--agent-profile", "/h/profile/velorin.md", "stdio" }));
    EXPECT_EQ(byo_grok::agent_args("/p", "high"), (V { "agent", "--no-leader", "--agent-profile", "/p", "--reasoning-effort", "high", "stdio" }));
}

} // namespace
