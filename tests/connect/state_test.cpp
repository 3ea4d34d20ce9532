// Client states from real files and fake tools in a temporary home.

#include "connect/state.h"
#include "fake_tools.h"

#include <gtest/gtest.h>

using namespace connector;
using connect_test::fake_tool;
using connect_test::Home;

namespace {

// Builds a temporary home holding client configuration files and fake command-line tools, then
// compares the state reported for each client with the expected JSON. The files decide the entry
// and its problem, while the tools' output decides sign-in and the outdated flag. Tests rewrite
// single files or tools between calls and ask again, so a changed answer comes from that one
// change.
std::string const ok_entry = R"({"url": "https://mcp.velorin.ai/mcp"})";

// Gives the clients different situations on purpose, so one status call covers healthy, wrong-URL,
// name-clash and unparsable entries. The expectations in the tests below depend on these exact
// contents.
void write_clients(Home const& home)
{
    home.write(".claude.json", R"({"mcpServers": {"velorin": )" + ok_entry + "}}");
    // Right host but path /old instead of /mcp, which is reported as wrong_url and not as a
    // foreign entry.
    home.write(".codex/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/old\"\n");
    // The name is taken by an entry that runs another command, so the state reports a clash and
    // offers velorin-ai as the name to add.
    home.write(".cursor/mcp.json", R"({"mcpServers": {"velorin": {"command": "other-server"}}})");
    // Three braces are opened and two closed, which makes this file unparsable.
    home.write(".config/Code/User/mcp.json", R"({"servers": {"v": {"url": "https://mcp.velorin.ai/mcp"}})");
    home.write(".grok/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    home.write(".gemini/config/mcp_config.json", R"({"mcpServers": {"velorin": )" + ok_entry + "}}");
    home.write(".config/opencode/opencode.json", R"({"mcp": {"velorin": )" + ok_entry + "}}");
    // More output than a pipe holds before the verdict: the probe must
    // read while the tool runs.
    fake_tool(home, "claude", "head -c 300000 /dev/zero | tr '\\0' 'x'; printf '\\nnote {\"loggedIn\": true}\\n'\n");
    fake_tool(home, "codex", "echo 'Logged in using ChatGPT'\n");
    // The message goes to stderr with a failing exit, so the probe has to look at stderr too in
    // order to report the tool as outdated.
    fake_tool(home, "grok", "echo 'HTTP 426 Upgrade Required' >&2; exit 1\n");
    fake_tool(home, "agy", "echo 'Please sign in to use Gemini'\n");
    // A silent success says nothing about the login, so signed_in stays null.
    fake_tool(home, "opencode", "exit 0\n");
}

TEST(State, FilesAndLoginProbesGiveEachClientsState)
{
    Home home;
    write_clients(home);
    auto const tools = connect_test::fake_toolbox(home);
    auto const all = status_of_all(true, tools);

    std::vector<std::string> keys;
    for (auto const& [k, v] : all.items())
        keys.push_back(k);
    // Compares the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> { "claude", "claude_code", "codex", "cursor", "vscode", "grok", "agy", "opencode" }));
    EXPECT_EQ(all["claude"].dump(), R"({"installed":false,"connected":false,"entry":"missing","problem":null,"outdated":false,"signed_in":null,"add_name":"velorin"})");
    EXPECT_EQ(all["claude_code"].dump(), R"({"installed":true,"connected":true,"entry":"ok","problem":null,"outdated":false,"signed_in":true,"add_name":"velorin"})");
    // The fake tool says it is logged in, yet signed_in is null because the entry is broken.
    EXPECT_EQ(all["codex"].dump(), R"({"installed":true,"connected":false,"entry":"broken","problem":"wrong_url","outdated":false,"signed_in":null,"add_name":"velorin"})");
    EXPECT_EQ(all["cursor"].dump(), R"({"installed":false,"connected":false,"entry":"broken","problem":"name_clash","outdated":false,"signed_in":null,"add_name":"velorin-ai"})");
    EXPECT_EQ(all["vscode"].dump(), R"({"installed":false,"connected":false,"entry":"broken","problem":"unparsable","outdated":false,"signed_in":null,"add_name":"velorin"})");
    EXPECT_EQ(all["grok"].dump(), R"({"installed":true,"connected":true,"entry":"ok","problem":null,"outdated":true,"signed_in":null,"add_name":"velorin"})");
    // This tool exits with 0, so the false comes from its text and not from its exit code.
    EXPECT_EQ(all["agy"].dump(), R"({"installed":true,"connected":true,"entry":"ok","problem":null,"outdated":false,"signed_in":false,"add_name":"velorin"})");
    EXPECT_EQ(all["opencode"].dump(), R"({"installed":true,"connected":true,"entry":"ok","problem":null,"outdated":false,"signed_in":null,"add_name":"velorin"})");
    EXPECT_EQ(home.read("calls.log").size() > 0, true);

    // Codex signed in once its entry is healthy; Grok signed out.
    home.write(".codex/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    fake_tool(home, "grok", "echo 'Error: not authenticated'\n");
    // The tool is unchanged since the first status; the repaired entry alone turns null into true.
    EXPECT_EQ(client_state("codex", true, tools).signed_in, true);
    EXPECT_EQ(client_state("grok", true, tools).signed_in, false);
    fake_tool(home, "codex", "echo 'Not logged in'; exit 1\n");
    EXPECT_EQ(client_state("codex", true, tools).signed_in, false);
}

TEST(State, ALightStatusStartsNoToolAndAnUnknownClientIsRefused)
{
    Home home;
    write_clients(home);
    auto const all = status_of_all(false, connect_test::fake_toolbox(home));
    EXPECT_TRUE(home.read("calls.log").empty());
    // The upgrade message can be seen only by running the tool, so a light status leaves the flag
    // false even for the tool that would print it.
    EXPECT_EQ(all["grok"]["outdated"], false);
    EXPECT_TRUE(all["claude_code"]["signed_in"].is_null());

    auto r = connect_client_status("copilot", true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "Bilinmeyen uygulama.");
}

TEST(State, BrokenEntriesReportTheFirstProblemUnlessOneIsHealthy)
{
    Home home;
    // Entry a has the right URL among its arguments but a command path that does not exist; entry
    // b has a wrong URL. The problem of a, the first one, is reported.
    home.write(".cursor/mcp.json", R"({"mcpServers": {"a": {"command": "/gone/bin/x", "args": ["https://mcp.velorin.ai/mcp"]}, "b": {"url": "https://mcp.velorin.ai/x"}}})");
    auto s = client_state("cursor", false, connect_test::fake_toolbox(home));
    EXPECT_EQ(s.problem, Problem::MissingBinary);
    // Now the first entry is the broken one and the second is healthy, so the state is connected
    // and carries no problem at all.
    home.write(".cursor/mcp.json", R"({"mcpServers": {"a": {"url": "https://mcp.velorin.ai/x"}, "b": )" + ok_entry + "}}");
    s = client_state("cursor", false, connect_test::fake_toolbox(home));
    EXPECT_EQ(s.entry, EntryState::Ok);
    EXPECT_TRUE(s.connected);
    EXPECT_FALSE(s.problem);
}

} // namespace
