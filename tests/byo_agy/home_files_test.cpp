// The Antigravity home's generated files byte for byte, and the gate command
// in hooks.json run the way the agent runs it: through /bin/sh.

#include "byo_agy/home_files.h"
#include "support/gate_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

TEST(AgyHomeFiles, AreTheExactCompactBytesTheAgentReads)
{
    // The command is stored as a JSON string value, where single quotes need no escape, so the
    // shell quoting appears unchanged inside it. The comparison is on text, not on parsed JSON, so
    // a moved key or an added blank fails too.
    EXPECT_EQ(byo_agy::hooks_config("'/opt/vz/velorin-zelt' --agy-gate"),
        R"J({"velorin-gate":{"PreToolUse":[{"matcher":"*","hooks":[{"type":"command","command":"'/opt/vz/velorin-zelt' --agy-gate","timeout":10}]}]}})J");
    std::string const expected = R"J({"permissions":{"allow":["mcp(velorin/*)","read_file(/data/agy/home/.gemini/antigravity-cli/mcp/velorin/*)",)J"
                                 R"J("read_file(/data/agy/home/.gemini/antigravity-cli/brain/*)"],"deny":["command(*)","write_file(*)","read_url(*)","execute_url(*)"]},)J"
                                 R"J("allowNonWorkspaceAccess":false,"enableTerminalSandbox":true,"disableSlashCommands":true,"artifactReviewPolicy":"always-proceed",)J"
                                 R"J("useG1Credits":false,"showTips":false,"showFeedbackSurvey":false})J";
    EXPECT_EQ(byo_agy::settings_config("/data/agy/home/.gemini/antigravity-cli"), expected);
    EXPECT_EQ(byo_agy::settings_config("/data/agy/home/.gemini/antigravity-cli/"), expected);
}

TEST(AgyHomeFiles, GateCommandQuotesThePathForTheShell)
{
    EXPECT_EQ(byo_agy::gate_command("/opt/vz/velorin-zelt"), "'/opt/vz/velorin-zelt' --agy-gate");
    // Nothing can be escaped inside single quotes, so a quote in the path closes the quoted part,
    // adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    EXPECT_EQ(byo_agy::gate_command("/opt/it's/vz"), "'/opt/it'\\''s/vz' --agy-gate");
}

TEST(AgyHomeFiles, HookCommandRunsTheGateThroughTheShell)
{
    testsupport::TempDir dir("vz-agy-hook");
    // The link name holds a quote, blanks and a backtick command. With weak quoting the shell
    // would split the path into several words or run the touch.
    std::string const link = dir / "it's `touch pwned` velorin";
    std::filesystem::create_symlink(testsupport::gate_executable, link);
    auto hooks = nlohmann::json::parse(byo_agy::hooks_config(byo_agy::gate_command(link)));
    testsupport::RunOptions o;
    // The command is taken from the parsed JSON, so both layers of quoting, JSON outside and shell
    // inside, are undone in the order a real run undoes them.
    o.argv = { "/bin/sh", "-c", hooks["velorin-gate"]["PreToolUse"][0]["hooks"][0]["command"].get<std::string>() };
    o.stdin_text = R"J({"toolCall":{"name":"call_mcp_tool","args":{"ServerName":"velorin"}}})J";
    auto r = testsupport::run(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "{\"decision\":\"allow\"}\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(AgyHomeFiles, TurnArgumentsEndWithTheModelOrTheConversation)
{
    std::vector<std::string> const base = { "--input-format", "stream-json", "--output-format", "stream-json", "--sandbox",
        "--disable-slash-commands", "--model", "gemini-3-pro" };
    EXPECT_EQ(byo_agy::turn_args(std::nullopt, "gemini-3-pro"), base);
    auto with = base;
    // The resumed conversation goes after the model as a pair; without one, the list simply stops
    // at the model name.
    with.insert(with.end(), { "--conversation", "c-1" });
    EXPECT_EQ(byo_agy::turn_args("c-1", "gemini-3-pro"), with);
}

} // namespace
