// Which entries are ours and healthy, read from real files of every format
// in a temporary home.

#include "connect/clients.h"
#include "connect/reveal.h"
#include "connect/scan.h"
#include "connect/settings.h"
#include "home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace connector;

namespace {

TEST(Classify, EntriesAreOursByTheirHostAndHealthyByTheExactUrlOrAnExistingProgram)
{
    ASSERT_EQ(mcp_url(), "https://mcp.velorin.ai/mcp");
    struct Case {
        char const* entry;
        EntryClass want;
    } const cases[] = {
        { R"({"url": "https://mcp.velorin.ai/mcp"})", EntryClass::Ok },
        { R"({"url": "  https://mcp.velorin.ai/mcp//  "})", EntryClass::Ok },
        { R"({"url": "https://MCP.velorin.ai/mcp"})", EntryClass::WrongUrl },
        { R"({"url": "https://user:pw@mcp.velorin.ai/mcp"})", EntryClass::WrongUrl },
        { R"({"url": "https://mcp.velorin.ai:443/mcp"})", EntryClass::WrongUrl },
        { R"({"url": "http://mcp.velorin.ai/mcp"})", EntryClass::WrongUrl },
        { R"({"url": "https://mcp.velorin.ai/sse"})", EntryClass::WrongUrl },
        { R"({"url": 5, "serverUrl": "https://mcp.velorin.ai/mcp"})", EntryClass::Ok },
        { R"({"httpUrl": "https://mcp.velorin.ai/mcp"})", EntryClass::Ok },
        { R"({"url": "https://xmcp.velorin.ai/mcp"})", EntryClass::NotOurs },
        { R"({"url": "mcp.velorin.ai/mcp"})", EntryClass::NotOurs },
        { R"({"url": "https://example.com/mcp"})", EntryClass::NotOurs },
        { R"({"command": "npx", "args": ["mcp-remote", "https://mcp.velorin.ai/mcp"]})", EntryClass::Ok },
        { R"({"command": "npx", "args": ["--url=https://mcp.velorin.ai/mcp"]})", EntryClass::Ok },
        { R"({"command": "npx", "args": ["--host=mcp.velorin.ai"]})", EntryClass::Ok },
        { R"({"command": "/nonexistent/bin/mcp-remote", "args": ["https://mcp.velorin.ai/mcp"]})", EntryClass::MissingBinary },
        { R"({"command": "/bin/sh", "args": "https://mcp.velorin.ai/mcp"})", EntryClass::Ok },
        { R"({"command": ["npx", "https://mcp.velorin.ai/mcp"]})", EntryClass::WrongUrl },
        { R"({"args": ["https://mcp.velorin.ai/mcp"]})", EntryClass::WrongUrl },
        { R"({"command": "npx", "args": ["https://amcp.velorin.ai/mcp", "x.mcp.velorin.ai"]})", EntryClass::NotOurs },
        { R"({"command": "npx"})", EntryClass::NotOurs },
        { R"("https://mcp.velorin.ai/mcp")", EntryClass::NotOurs },
    };
    for (auto const& c : cases)
        EXPECT_EQ(classify_entry(Json::parse(c.entry)), c.want) << c.entry;
}

TEST(Scan, EveryFormatYieldsOurEntriesForeignCandidatesAndUnparsableFiles)
{
    ConfigFile const claude { "x", ConfigKind::ClaudeJson, "mcpServers" };
    auto f = scan_text(R"({"mcpServers": {"velorin": {"type": "http", "url": "https://mcp.velorin.ai/mcp"}, "other": {"url": "https://e.com"}},
        "projects": {"/w/p1": {"mcpServers": {"velorin-ai": {"url": "https://mcp.velorin.ai/old"}, "velorin-mcp": {"command": "x"}}},
                     "/w/p2": 7}})", claude);
    ASSERT_EQ(f.ours.size(), 2u);
    EXPECT_EQ(f.ours[0].name, "velorin");
    EXPECT_FALSE(f.ours[0].project);
    EXPECT_TRUE(f.ours[0].ok());
    EXPECT_EQ(f.ours[1].project.value_or(""), "/w/p1");
    EXPECT_EQ(f.ours[1].problem, Problem::WrongUrl);
    EXPECT_EQ(f.foreign, std::vector<std::string> { "velorin-mcp" });

    // TOML tables are walked in key order, not document order.
    ConfigFile const toml { "x", ConfigKind::Toml, "mcp_servers" };
    auto t = scan_text("# mine\n[mcp_servers.zeta]\nurl = \"https://mcp.velorin.ai/mcp\"\n"
                       "[mcp_servers.alpha]\nurl = \"https://mcp.velorin.ai/mcp/\"\nstartup = 1979-05-27T07:32:00Z\n"
                       "[mcp_servers.velorin]\ncommand = \"npx\"\n",
        toml);
    ASSERT_EQ(t.ours.size(), 2u);
    EXPECT_EQ(t.ours[0].name, "alpha");
    EXPECT_EQ(t.ours[1].name, "zeta");
    EXPECT_EQ(t.foreign, std::vector<std::string> { "velorin" });
    EXPECT_EQ(t.add_name(), "velorin-ai");

    ConfigFile const jsonc { "x", ConfigKind::Jsonc, "servers" };
    auto j = scan_text("{ // VS Code\n \"servers\": { \"velorin\": { \"url\": \"https://mcp.velorin.ai/mcp\", }, },\n}", jsonc);
    ASSERT_EQ(j.ours.size(), 1u);
    EXPECT_TRUE(j.ours[0].ok());

    ConfigFile const json { "x", ConfigKind::Json, "mcpServers" };
    EXPECT_TRUE(scan_text("{\"mcpServers\": {\"v\": \"https://mcp.velorin.ai/mcp\",}}", json).unparsable);
    auto quiet = scan_text("{\"mcpServers\": {\"v\": \"https://example.com\",}}", json);
    EXPECT_FALSE(quiet.unparsable);
    EXPECT_TRUE(quiet.ours.empty() && quiet.foreign.empty());
    EXPECT_TRUE(scan_text("[mcp_servers\nurl = 'https://mcp.velorin.ai/mcp'", toml).unparsable);
}

TEST(Scan, AddNameSkipsForeignCandidates)
{
    struct Case {
        std::vector<std::string> foreign;
        char const* want;
    } const cases[] = {
        { {}, "velorin" },
        { { "velorin", "velorin-mcp" }, "velorin-ai" },
        { { "velorin", "velorin-ai", "velorin-mcp" }, "velorin-ai-zelt" },
    };
    for (auto const& c : cases) {
        Found f;
        f.foreign = c.foreign;
        EXPECT_EQ(f.add_name(), c.want);
    }
}

TEST(Detect, EachClientReadsItsOwnFilesUnderHome)
{
    connect_test::Home home;
    std::string const ok = R"({"url": "https://mcp.velorin.ai/mcp"})";
    home.write(".claude.json", R"({"numStartups": 3, "mcpServers": {"velorin": )" + ok + "}}");
    home.write(".codex/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    home.write(".cursor/mcp.json", R"({"mcpServers": {"velorin": )" + ok + "}}");
    home.write(".config/Code/User/mcp.json", "{\n  // mine\n  \"servers\": {\"velorin\": " + ok + ",},\n}");
    home.write(".grok/config.toml", "[mcp_servers.velorin-mcp]\nurl = \"https://mcp.velorin.ai/old\"\n");
    home.write(".gemini/config/mcp_config.json", R"({"mcpServers": {"velorin": {"url": "https://elsewhere.example"}}})");
    home.write(".gemini/antigravity/mcp_config.json", R"({"mcpServers": {"velorin-ai": {"serverUrl": "https://mcp.velorin.ai/mcp"}}})");
    home.write(".config/opencode/opencode.jsonc", "{\"mcp\": {\"velorin\": {\"type\": \"remote\", \"url\": \"https://mcp.velorin.ai/mcp\"}}}");

    for (char const* c : { "claude_code", "codex", "cursor", "vscode", "opencode" }) {
        auto f = detect(c);
        ASSERT_EQ(f.ours.size(), 1u) << c;
        EXPECT_TRUE(f.ours[0].ok()) << c;
    }
    auto grok = detect("grok");
    ASSERT_EQ(grok.ours.size(), 1u);
    EXPECT_EQ(grok.ours[0].problem, Problem::WrongUrl);
    auto agy = detect("agy");
    EXPECT_EQ(agy.foreign, std::vector<std::string> { "velorin" });
    ASSERT_EQ(agy.ours.size(), 1u);
    EXPECT_EQ(agy.ours[0].name, "velorin-ai");
    EXPECT_TRUE(detect("claude").ours.empty());

    // Both OpenCode files mention the service: the first in order is shown.
    home.write(".config/opencode/opencode.json", "{\"mcp\": {\"x\": {\"url\": \"https://mcp.velorin.ai/mcp\"}}}");
    EXPECT_EQ(reveal_target("opencode"), std::filesystem::path(home.file(".config/opencode/opencode.json")));
    auto const opener = home.write("bin/opener", "#!/bin/sh\necho \"$@\" > \"$HOME/opened\"\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("VELORIN_ZELT_OPENER", opener.c_str(), 1);
    ASSERT_TRUE(connect_reveal("opencode").ok());
    ::unsetenv("VELORIN_ZELT_OPENER");
    for (int i = 0; i < 200 && home.read("opened").empty(); ++i)
        ::usleep(10'000);
    EXPECT_EQ(home.read("opened"), home.file(".config/opencode") + "\n");
    for (char const* c : { "claude", "nobody" }) {
        auto r = connect_reveal(c);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Ayar dosyası bulunamadı.");
    }
}

TEST(Detect, AHomeThatIsUnsetOrRelativeHasNoFiles)
{
    connect_test::Home home;
    for (char const* value : { "", "relative/home", "." }) {
        ::setenv("HOME", value, 1);
        EXPECT_TRUE(config_files("opencode").empty()) << value;
        EXPECT_FALSE(home_dir()) << value;
    }
    ::unsetenv("HOME");
    EXPECT_TRUE(config_files("claude_code").empty());
}

} // namespace
