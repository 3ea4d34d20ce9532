// The Antigravity gate as the agent meets it: the real executable run with
// "--agy-gate", one request on standard input, HOME pointing at a private
// home with the agent's MCP and step-output files, links and look-alikes.

#include "support/gate_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::string const allow = "{\"decision\":\"allow\"}\n";
std::string const deny = "{\"decision\":\"deny\",\"reason\":\"Bu ortamda yalnız velorin araçları (call_mcp_tool, ServerName \\\"velorin\\\") kullanılabilir.\"}\n";

struct Home {
    TempDir dir { "vz-agy-gate" };
    std::string home = dir / "home";
    std::string cli = home + "/.gemini/antigravity-cli";
    std::string mcp_file = dir.write("home/.gemini/antigravity-cli/mcp/velorin/result.json", "{}");
    std::string evil = dir.write("home/.gemini/antigravity-cli/mcp/velorin-evil/x.json", "{}");
    std::string step1 = dir.write("home/.gemini/antigravity-cli/brain/conv-1/.system_generated/steps/3/output.txt", "one");
    std::string step2 = dir.write("home/.gemini/antigravity-cli/brain/conv-2/.system_generated/steps/1/output.txt", "two");
    std::string other = dir.write("home/.gemini/antigravity-cli/brain/conv-1/notes.txt", "n");
    std::string secret = dir.write("outside/secret.txt", "secret");
    Home()
    {
        fs::create_symlink(secret, cli + "/mcp/velorin/leak.txt");
        fs::create_symlink(step2, cli + "/brain/conv-1/.system_generated/steps/other.txt");
    }
};

nlohmann::json call(char const* name, nlohmann::json args)
{
    return { { "toolCall", { { "name", name }, { "args", std::move(args) } } } };
}

nlohmann::json read(std::string const& path, char const* conversation = nullptr, char const* name = "read_file", char const* key = "Path")
{
    auto r = call(name, { { key, path } });
    if (conversation)
        r["conversationId"] = conversation;
    return r;
}

TEST(AgyGate, AllowsOnlyOurServerAndTheAgentsOwnFiles)
{
    Home h;
    std::string const velorin = h.cli + "/mcp/velorin";
    struct Case {
        char const* label;
        nlohmann::json request;
        bool allowed;
    } const cases[] = {
        { "MCP call to our server", call("call_mcp_tool", { { "ServerName", "velorin" }, { "ToolName", "search" } }), true },
        { "server name in the wrong case", call("call_mcp_tool", { { "ServerName", "Velorin" } }), false },
        { "another server", call("call_mcp_tool", { { "ServerName", "other" }, { "ToolName", "velorin" } }), false },
        { "server name that is not text", call("call_mcp_tool", { { "ServerName", { "velorin" } } }), false },
        { "MCP call without arguments", { { "toolCall", { { "name", "call_mcp_tool" } } } }, false },
        { "shell command naming our server", call("run_command", { { "CommandLine", "velorin" }, { "ServerName", "velorin" } }), false },
        { "tool call that is not an object", { { "toolCall", "call_mcp_tool" } }, false },
        { "tool call without a name", { { "toolCall", { { "args", { { "ServerName", "velorin" } } } } } }, false },
        { "read of an MCP file", read(h.mcp_file), true },
        { "view by absolute path as a file URL", read("file://" + h.mcp_file, nullptr, "view_file", "AbsolutePath"), true },
        { "read by FilePath", read(h.mcp_file, nullptr, "read_file", "FilePath"), true },
        { "folder sharing our folder's prefix", read(h.evil), false },
        { "traversal out of the home", read(velorin + "/../../../../../outside/secret.txt"), false },
        { "traversal that lands back inside", read(h.cli + "/mcp/velorin-evil/../velorin/result.json"), true },
        { "link in the MCP folder to a secret", read(velorin + "/leak.txt"), false },
        { "the MCP folder itself", read(velorin), false },
        { "a folder inside the steps folder", read(h.cli + "/brain/conv-1/.system_generated/steps/3", "conv-1"), false },
        { "step output of this conversation", read(h.step1, "conv-1"), true },
        { "step output of another conversation", read(h.step2, "conv-1"), false },
        { "link to another conversation's step", read(h.cli + "/brain/conv-1/.system_generated/steps/other.txt", "conv-1"), false },
        { "step output without a conversation", read(h.step1), false },
        { "conversation id filtered to its key", read(h.step1, "conv-1!?"), true },
        { "conversation id that tries to climb", read(h.step2, "../conv-2"), true },
        { "brain file outside the steps folder", read(h.other, "conv-1"), false },
        { "relative path", read("mcp/velorin/result.json"), false },
        { "first text path is the one read", call("read_file", { { "Path", 5 }, { "AbsolutePath", h.mcp_file } }), true },
        { "two paths, one outside", call("read_file", { { "Path", h.mcp_file }, { "FilePath", h.secret } }), false },
        { "read without arguments", { { "toolCall", { { "name", "read_file" } } } }, false },
        { "write tool", call("write_file", { { "Path", h.mcp_file } }), false },
    };
    for (auto const& c : cases) {
        auto r = testsupport::run_gate("--agy-gate", c.request.dump(), h.home);
        EXPECT_EQ(r.exit_code, 0) << c.label;
        EXPECT_EQ(r.out, c.allowed ? allow : deny) << c.label;
    }
}

TEST(AgyGate, RefusesReadsWithoutItsFolderAndUntrustedInput)
{
    Home h;
    std::string const mcp = call("call_mcp_tool", { { "ServerName", "velorin" } }).dump();
    for (std::string home : { std::string(), std::string("home"), h.dir / "outside" }) {
        EXPECT_EQ(testsupport::run_gate("--agy-gate", read(h.mcp_file).dump(), home).out, deny) << home;
        EXPECT_EQ(testsupport::run_gate("--agy-gate", mcp, home).out, allow) << home;
    }
    for (std::string input : { std::string(), mcp.substr(1), mcp + "]", std::string(200, '[') + std::string(200, ']'),
             mcp.substr(0, mcp.size() - 1) + R"(,"pad":")" + std::string(5 << 20, 'a') + "\"}" }) {
        auto r = testsupport::run_gate("--agy-gate", input, h.home);
        EXPECT_EQ(r.exit_code, 0) << input.substr(0, 40);
        EXPECT_EQ(r.out, deny) << input.substr(0, 40);
    }
}

TEST(AgyGate, EndsWithItsCodeOnEndlessInputAndClosedOutput)
{
    auto endless = testsupport::run_gate_raw("--agy-gate", "", "/dev/zero", false);
    EXPECT_TRUE(endless.exited);
    EXPECT_EQ(endless.code, 0);
    EXPECT_EQ(endless.out, deny);
    auto closed = testsupport::run_gate_raw("--agy-gate", call("call_mcp_tool", { { "ServerName", "velorin" } }).dump(), nullptr, true);
    EXPECT_TRUE(closed.exited);
    EXPECT_EQ(closed.code, 0);
}

} // namespace
