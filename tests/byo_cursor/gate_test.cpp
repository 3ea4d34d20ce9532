// The Cursor gate as the agent meets it: the real executable run with
// "--cursor-gate", one request on standard input, HOME pointing at a private
// home with spilled tool outputs, links and look-alike folders.

#include "support/gate_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::string const allow = "{\"permission\":\"allow\",\"continue\":true}\n";
std::string const deny = "{\"permission\":\"deny\",\"continue\":true,\"user_message\":\"Bu ortamda yalnız velorin MCP araçları kullanılabilir.\",\"agent_message\":\"Bu ortamda yalnız velorin MCP araçları kullanılabilir.\"}\n";

// A home with one project's spilled outputs, a file one folder too deep, a
// file outside the agent-tools folder, a secret outside the home, a link
// from agent-tools to the secret and a project that is a link to outside.
struct Home {
    TempDir dir { "vz-cursor-gate" };
    std::string home = dir / "home";
    std::string projects = home + "/.cursor/projects";
    std::string out = dir.write("home/.cursor/projects/p1/agent-tools/out.txt", "spilled");
    std::string deep = dir.write("home/.cursor/projects/p1/agent-tools/sub/deep.txt", "deep");
    std::string other = dir.write("home/.cursor/projects/p1/other/x.txt", "x");
    std::string secret = dir.write("outside/secret.txt", "secret");
    std::string outside_tools = dir.write("outside/p2/agent-tools/y.txt", "y");
    Home()
    {
        fs::create_symlink(secret, projects + "/p1/agent-tools/link.txt");
        fs::create_symlink(dir / "outside/p2", projects + "/p2");
    }
};

nlohmann::json read_of(std::string const& path) { return { { "hook_event_name", "beforeReadFile" }, { "file_path", path } }; }

TEST(CursorGate, AllowsOnlyTheServiceServerAndSpilledOutputs)
{
    Home h;
    std::string const p1 = h.projects + "/p1";
    struct Case {
        char const* label;
        nlohmann::json request;
        bool allowed;
    } const cases[] = {
        { "MCP call to our server", { { "mcp_server_name", "velorin" } }, true },
        { "MCP call to another server", { { "hook_event_name", "beforeMCPExecution" }, { "mcp_server_name", "other" }, { "tool_name", "MCP:velorin:search" } }, false },
        { "server name in the wrong case", { { "mcp_server_name", "Velorin" } }, false },
        { "MCP hook without a server", { { "hook_event_name", "beforeMCPExecution" }, { "tool_name", "search" } }, false },
        { "shell hook", { { "hook_event_name", "beforeShellExecution" }, { "command", "cat /etc/passwd" } }, false },
        { "tool use of our server's tool", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:velorin:search" } }, true },
        { "tool use of another server's tool", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:other:search" } }, false },
        { "server name sharing our prefix", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:velorin-evil:search" } }, false },
        { "MCP tool that does not say its server", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:search" } }, false },
        { "MCP: alone", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:" } }, false },
        { "our server without a tool", { { "hook_event_name", "preToolUse" }, { "tool_name", "MCP:velorin:" } }, false },
        { "built-in tool naming our server elsewhere", { { "hook_event_name", "preToolUse" }, { "tool_name", "Shell" }, { "tool_input", { { "command", "MCP:velorin:search" } } } }, false },
        { "read of a spilled output", read_of(p1 + "/agent-tools/out.txt"), true },
        { "read as a file URL", read_of("file://" + p1 + "/agent-tools/out.txt"), true },
        { "read one folder too deep", read_of(h.deep), false },
        { "read of the agent-tools folder itself", read_of(p1 + "/agent-tools"), false },
        { "read of a folder in agent-tools", read_of(p1 + "/agent-tools/sub"), false },
        { "read outside agent-tools", read_of(h.other), false },
        { "read of a missing file", read_of(p1 + "/agent-tools/none.txt"), false },
        { "traversal out of the home", read_of(p1 + "/agent-tools/../../../../../outside/secret.txt"), false },
        { "traversal that lands back inside", read_of(p1 + "/other/../agent-tools/out.txt"), true },
        { "link in agent-tools to a secret", read_of(p1 + "/agent-tools/link.txt"), false },
        { "project that is a link to outside", read_of(h.projects + "/p2/agent-tools/y.txt"), false },
        { "relative path", read_of("p1/agent-tools/out.txt"), false },
        { "path cut short by a NUL", read_of(p1 + "/agent-tools/out.txt" + std::string(1, '\0') + "/../../../../../outside/secret.txt"), false },
        { "read tool with an object input", { { "tool_name", "Read" }, { "tool_input", { { "path", p1 + "/agent-tools/out.txt" } } } }, true },
        { "read tool with a JSON text input", { { "tool_name", "read_file" }, { "tool_input", nlohmann::json({ { "target_file", p1 + "/agent-tools/out.txt" } }).dump() } }, true },
        { "input text that is not JSON falls back to the request", { { "tool_name", "ReadFile" }, { "tool_input", "not json" }, { "file_path", p1 + "/agent-tools/out.txt" } }, true },
        { "input path wins over the request's", { { "tool_name", "Read" }, { "tool_input", { { "path", h.secret } } }, { "file_path", p1 + "/agent-tools/out.txt" } }, false },
        { "two paths in the input, one outside", { { "tool_name", "Read" }, { "tool_input", { { "file_path", p1 + "/agent-tools/out.txt" }, { "targetFile", h.secret } } } }, false },
        { "read tool without a path", { { "tool_name", "Read" }, { "tool_input", nlohmann::json::object() } }, false },
        { "no event or tool: a command", { { "command", "ls" } }, false },
        { "no event or tool: content with a spilled path", { { "content", "..." }, { "file_path", p1 + "/agent-tools/out.txt" } }, true },
        { "no event or tool: content with a secret path", { { "content", "..." }, { "file_path", h.secret } }, false },
        { "unknown event without a tool", { { "hook_event_name", "stop" } }, false },
        { "not an object", nlohmann::json::array({ "MCP:velorin:search" }), false },
    };
    for (auto const& c : cases) {
        auto r = testsupport::run_gate("--cursor-gate", c.request.dump(), h.home);
        EXPECT_EQ(r.exit_code, 0) << c.label;
        EXPECT_EQ(r.out, c.allowed ? allow : deny) << c.label;
    }
}

TEST(CursorGate, RefusesInputItCannotTrust)
{
    Home h;
    std::string const good = R"({"mcp_server_name":"velorin"})";
    struct Case {
        char const* label;
        std::string input;
    } const cases[] = {
        { "empty input", "" },
        { "malformed JSON", "{\"mcp_server_name\":\"velorin\"" },
        { "trailing garbage", good + " x" },
        { "invalid UTF-8", "{\"mcp_server_name\":\"velorin\",\"x\":\"\xff\"}" },
        { "nesting too deep", R"({"mcp_server_name":"velorin","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}" },
        { "over the size limit", R"({"mcp_server_name":"velorin","pad":")" + std::string(5 << 20, 'a') + "\"}" },
    };
    for (auto const& c : cases) {
        auto r = testsupport::run_gate("--cursor-gate", c.input, h.home);
        EXPECT_EQ(r.exit_code, 0) << c.label;
        EXPECT_EQ(r.out, deny) << c.label;
    }
    EXPECT_EQ(testsupport::run_gate("--cursor-gate", good, h.home).out, allow);
}

TEST(CursorGate, RefusesReadsWithoutAHomeButStillAllowsOurServer)
{
    Home h;
    std::string const read = read_of(h.projects + "/p1/agent-tools/out.txt").dump();
    // HOME unset, relative (resolved against the agent's working directory
    // it would point anywhere), or a home without a projects folder.
    for (std::string home : { std::string(), std::string("home"), h.dir / "outside" }) {
        EXPECT_EQ(testsupport::run_gate("--cursor-gate", read, home).out, deny) << home;
        EXPECT_EQ(testsupport::run_gate("--cursor-gate", R"({"mcp_server_name":"velorin"})", home).out, allow) << home;
    }
}

TEST(CursorGate, EndsWithItsCodeOnEndlessInputAndClosedOutput)
{
    auto endless = testsupport::run_gate_raw("--cursor-gate", "", "/dev/zero", false);
    EXPECT_TRUE(endless.exited);
    EXPECT_EQ(endless.code, 0);
    EXPECT_EQ(endless.out, deny);
    for (std::string request : { R"({"mcp_server_name":"velorin"})", "{}" }) {
        auto closed = testsupport::run_gate_raw("--cursor-gate", request, nullptr, true);
        EXPECT_TRUE(closed.exited) << request;
        EXPECT_EQ(closed.code, 0) << request;
    }
}

} // namespace
