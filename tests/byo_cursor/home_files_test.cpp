// The Cursor home's generated files byte for byte, and the gate command in
// hooks.json run the way the agent runs it: through /bin/sh.

#include "byo_cursor/home_files.h"
#include "support/gate_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

TEST(CursorHomeFiles, AreTheExactCompactBytesTheAgentReads)
{
    std::string const g = "'/opt/velorin zelt/velorin-zelt' --cursor-gate";
    std::string const h = R"J({"command":"'/opt/velorin zelt/velorin-zelt' --cursor-gate","timeout":10,"failClosed":true})J";
    EXPECT_EQ(byo_cursor::hooks_config(g),
        R"J({"version":1,"hooks":{"preToolUse":[)J" + h + R"J(],"beforeShellExecution":[)J" + h + R"J(],"beforeMCPExecution":[)J" + h
            + R"J(],"beforeReadFile":[)J" + h + "]}}");
    EXPECT_EQ(byo_cursor::cli_config(),
        R"J({"version":1,"permissions":{"allow":["Mcp(velorin:*)"],"deny":["Shell(*)","Write(**)","WebFetch(*)","WebSearch(*)"]},)J"
        R"J("approvalMode":"allowlist","autoAcceptWebSearch":false,"sandbox":{"mode":"enabled","networkAccess":"user_config_with_defaults"},)J"
        R"J("hasChangedDefaultModel":false,"notifications":false,"hints":false,"attribution":{"attributeCommitsToAgent":false,"attributePRsToAgent":false}})J");
    EXPECT_EQ(byo_cursor::mcp_config("https://mcp.velorin.example/mcp"),
        R"J({"mcpServers":{"velorin":{"url":"https://mcp.velorin.example/mcp","headers":{"Authorization":"Bearer ${env:VELORIN_MCP_TOKEN}"}}}})J");
    // A URL is data inside the JSON, never structure.
    auto odd = nlohmann::json::parse(byo_cursor::mcp_config("https://x/mcp\",\"evil\":\"1"));
    EXPECT_EQ(odd["mcpServers"]["velorin"]["url"], "https://x/mcp\",\"evil\":\"1");
}

TEST(CursorHomeFiles, GateCommandQuotesThePathForTheShell)
{
    struct Case {
        std::string path, command;
    } const cases[] = {
        { "/opt/vz/velorin-zelt", "'/opt/vz/velorin-zelt' --cursor-gate" },
        { "/opt/it's/vz", "'/opt/it'\\''s/vz' --cursor-gate" },
        { "/opt/a\xff/vz", "'/opt/a\xef\xbf\xbd/vz' --cursor-gate" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_cursor::gate_command(c.path), c.command) << c.path;
}

TEST(CursorHomeFiles, HookCommandRunsTheGateThroughTheShell)
{
    testsupport::TempDir dir("vz-cursor-hook");
    // A path with a blank, a quote and shell syntax that must stay inert.
    std::string const link = dir / "it's $(touch pwned) velorin";
    std::filesystem::create_symlink(testsupport::gate_executable, link);
    auto hooks = nlohmann::json::parse(byo_cursor::hooks_config(byo_cursor::gate_command(link)));
    for (char const* kind : { "preToolUse", "beforeShellExecution", "beforeMCPExecution", "beforeReadFile" }) {
        testsupport::RunOptions o;
        o.argv = { "/bin/sh", "-c", hooks["hooks"][kind][0]["command"].get<std::string>() };
        o.stdin_text = R"J({"mcp_server_name":"velorin"})J";
        auto r = testsupport::run(o);
        EXPECT_EQ(r.exit_code, 0) << kind;
        EXPECT_EQ(r.out, "{\"permission\":\"allow\",\"continue\":true}\n") << kind;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(CursorHomeFiles, TurnArgumentsPutTheModelBeforeTheResume)
{
    std::vector<std::string> const fixed = { "--print", "--output-format", "stream-json", "--stream-partial-output", "--mode", "ask",
        "--sandbox", "enabled", "--trust", "--approve-mcps" };
    EXPECT_EQ(byo_cursor::turn_args(std::nullopt, std::nullopt), fixed);
    auto both = fixed;
    both.insert(both.end(), { "--model", "gpt-5", "--resume", "chat-1" });
    EXPECT_EQ(byo_cursor::turn_args("chat-1", "gpt-5"), both);
}

} // namespace
