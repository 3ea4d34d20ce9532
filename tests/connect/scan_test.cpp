// Which entries are ours and healthy, read from real files of every format
// in a temporary home.

#include "connect/clients.h"
#include "connect/reveal.h"
#include "connect/scan.h"
#include "connect/settings.h"
#include "home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace connector;

namespace {

TEST(Classify, EntriesAreOursByTheirHostAndHealthyByTheExactUrlOrAnExistingProgram)
{
    // The cases below spell the address out, so they hold only as long as this is the configured
    // one.
    ASSERT_EQ(mcp_url(), "https://mcp.velorin.ai/mcp");
    // Two questions are decided in turn. The host makes an entry ours, ignoring case, so
    // "MCP.velorin.ai" is ours while "xmcp.velorin.ai" is not. Then the whole address must match,
    // apart from outer blanks and trailing slashes: an explicit port 443, a user name or upper
    // case in the host each give WrongUrl.
    struct Case {
        // A "url" that is not a string is passed over in favour of "serverUrl". For programs, the
        // arguments are searched for the host, also behind "--url=" and when "args" is a plain
        // string. An absolute path must exist, so /bin/sh passes and /nonexistent/bin/mcp-remote
        // gives MissingBinary. A command that is absent or an array cannot be healthy even when
        // the address is right.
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
    // Entries at the top level come first, then those of the projects with their folder recorded.
    // The project whose value is 7 is skipped without making the file unparsable.
    auto f = scan_text(R"({"mcpServers": {"velorin": {"type": "http", "url": "https://mcp.velorin.ai/mcp"}, "other": {"url": "https://e.com"}},
        "projects": {"/w/p1": {"mcpServers": {"velorin-ai": {"url": "https://mcp.velorin.ai/old"}, "velorin-mcp": {"command": "x"}}},
                     "/w/p2": 7}})", claude);
    ASSERT_EQ(f.ours.size(), 2u);
    EXPECT_EQ(f.ours[0].name, "velorin");
    EXPECT_FALSE(f.ours[0].project);
    EXPECT_TRUE(f.ours[0].ok());
    EXPECT_EQ(f.ours[1].project.value_or(""), "/w/p1");
    EXPECT_EQ(f.ours[1].problem, Problem::WrongUrl);
    // A name is listed as foreign when it is one we might use ourselves but its entry is not ours.
    // That is why "velorin-mcp" appears and "other" does not.
    EXPECT_EQ(f.foreign, std::vector<std::string> { "velorin-mcp" });

    // TOML tables are walked in key order, not document order.
    ConfigFile const toml { "x", ConfigKind::Toml, "mcp_servers" };
    // The date in the second table is a TOML type that JSON lacks; it must not stop the tables
    // around it from being read.
    auto t = scan_text("# mine\n[mcp_servers.zeta]\nurl = \"https://mcp.velorin.ai/mcp\"\n"
                       "[mcp_servers.alpha]\nurl = \"https://mcp.velorin.ai/mcp/\"\nstartup = 1979-05-27T07:32:00Z\n"
                       "[mcp_servers.velorin]\ncommand = \"npx\"\n",
        toml);
    ASSERT_EQ(t.ours.size(), 2u);
    EXPECT_EQ(t.ours[0].name, "alpha");
    EXPECT_EQ(t.ours[1].name, "zeta");
    EXPECT_EQ(t.foreign, std::vector<std::string> { "velorin" });
    // The foreign "velorin" found above blocks that name, so the next candidate is offered.
    EXPECT_EQ(t.add_name(), "velorin-ai");

    ConfigFile const jsonc { "x", ConfigKind::Jsonc, "servers" };
    auto j = scan_text("{ // VS Code\n \"servers\": { \"velorin\": { \"url\": \"https://mcp.velorin.ai/mcp\", }, },\n}", jsonc);
    ASSERT_EQ(j.ours.size(), 1u);
    EXPECT_TRUE(j.ours[0].ok());

    ConfigFile const json { "x", ConfigKind::Json, "mcpServers" };
    // Plain JSON does not allow the trailing comma. The file is reported as unparsable because its
    // text mentions our host, so an entry of ours may be hidden in it.
    EXPECT_TRUE(scan_text("{\"mcpServers\": {\"v\": \"https://mcp.velorin.ai/mcp\",}}", json).unparsable);
    // The same fault in a file that does not mention our host is of no concern here, and the
    // result is simply empty.
    auto quiet = scan_text("{\"mcpServers\": {\"v\": \"https://example.com\",}}", json);
    EXPECT_FALSE(quiet.unparsable);
    EXPECT_TRUE(quiet.ours.empty() && quiet.foreign.empty());
    EXPECT_TRUE(scan_text("[mcp_servers\nurl = 'https://mcp.velorin.ai/mcp'", toml).unparsable);
}

// The candidates are tried in a fixed order: "velorin", "velorin-ai", "velorin-mcp",
// "velorin-ai-zelt". In the second case the third name is taken too, but the search has already
// stopped at the free second one.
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
    // This client reads two files and their findings are merged: here the name "velorin" is taken
    // by a foreign entry, while the file below holds our healthy one.
    home.write(".gemini/config/mcp_config.json", R"({"mcpServers": {"velorin": {"url": "https://elsewhere.example"}}})");
    home.write(".gemini/antigravity/mcp_config.json", R"({"mcpServers": {"velorin-ai": {"serverUrl": "https://mcp.velorin.ai/mcp"}}})");
    // Only the .jsonc file exists during the loop below; the .json file is written later to test
    // which of the two takes precedence.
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
    // A client name without configuration files gives an empty result and no error.
    EXPECT_TRUE(detect("claude").ours.empty());

    // Both OpenCode files mention the service: the first in order is shown.
    home.write(".config/opencode/opencode.json", "{\"mcp\": {\"x\": {\"url\": \"https://mcp.velorin.ai/mcp\"}}}");
    EXPECT_EQ(reveal_target("opencode"), std::filesystem::path(home.file(".config/opencode/opencode.json")));
    // Stands in for the desktop's file opener and records its arguments in the home directory, so
    // the test can see what would have been opened.
    auto const opener = home.write("bin/opener", "#!/bin/sh\necho \"$@\" > \"$HOME/opened\"\n");
    ::chmod(opener.c_str(), 0755);
    ::setenv("VELORIN_ZELT_OPENER", opener.c_str(), 1);
    ASSERT_TRUE(connect_reveal("opencode").ok());
    ::unsetenv("VELORIN_ZELT_OPENER");
    // The opener may still be running when the call returns, so its output is awaited for up to
    // 200 steps of 10 ms, two seconds in all. A file that does not exist yet reads as empty and
    // keeps the loop going.
    for (int i = 0; i < 200 && home.read("opened").empty(); ++i)
        ::usleep(10'000);
    // The opener receives the folder of the file and not the file itself; the newline comes from
    // echo.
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
    // An empty HOME is set but useless, and "." is relative although it names a real directory;
    // only an absolute path may be used as a base.
    for (char const* value : { "", "relative/home", "." }) {
        ::setenv("HOME", value, 1);
        EXPECT_TRUE(config_files("opencode").empty()) << value;
        EXPECT_FALSE(home_dir()) << value;
    }
    ::unsetenv("HOME");
    EXPECT_TRUE(config_files("claude_code").empty());
}

// Claude Code and Codex write where CLAUDE_CONFIG_DIR and CODEX_HOME say
// (recorded from claude 2.1.349: "File modified: $CLAUDE_CONFIG_DIR/.claude.json";
// codex 0.177.3 writes $CODEX_HOME/config.toml).
TEST(Detect, MovedClaudeAndCodexFoldersAreReadWhereTheToolsWrite)
{
    connect_test::Home home;
    // Neither file lies where the tool keeps it by default under HOME, so finding the entries
    // depends on the two variables.
    home.write("ccd/.claude.json", R"({"mcpServers": {"velorin": {"type": "http", "url": "https://mcp.velorin.ai/mcp"}}})");
    home.write("cxh/config.toml", "[mcp_servers.velorin]\nurl = \"https://mcp.velorin.ai/mcp\"\n");
    ::setenv("CLAUDE_CONFIG_DIR", home.file("ccd").c_str(), 1);
    ::setenv("CODEX_HOME", home.file("cxh").c_str(), 1);
    for (char const* c : { "claude_code", "codex" }) {
        auto f = detect(c);
        ASSERT_EQ(f.ours.size(), 1u) << c;
        EXPECT_TRUE(f.ours[0].ok()) << c;
    }
    // A relative or blank value is not where the tool writes for us.
    ::setenv("CLAUDE_CONFIG_DIR", " ", 1);
    ::setenv("CODEX_HOME", "cxh", 1);
    // Both files written above still exist, so the empty results show that the folders are no
    // longer consulted.
    EXPECT_TRUE(detect("claude_code").ours.empty());
    EXPECT_TRUE(detect("codex").ours.empty());
    ::unsetenv("CLAUDE_CONFIG_DIR");
    ::unsetenv("CODEX_HOME");
}

// A FIFO at a configuration path counts as no file and never blocks the
// status (a writer is opened below only to free a reader stuck on it).
TEST(Detect, AFifoAtAConfigPathIsNotWaitedFor)
{
    connect_test::Home home;
    ASSERT_EQ(::mkfifo(home.file(".claude.json").c_str(), 0600), 0);
    // Detection runs on its own thread because a blocked open cannot be given a time limit from
    // within; the test thread can stop waiting after 20 seconds.
    auto done = std::async(std::launch::async, [] { return detect("claude_code"); });
    bool const in_time = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!in_time) {
        // Opening the write end without blocking succeeds only if a reader has the FIFO open or is
        // waiting to. Closing it again lets that reader see the end of the file. Without this,
        // fetching the result below would hang and the failure would never be reported.
        int const w = ::open(home.file(".claude.json").c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    }
    EXPECT_TRUE(in_time);
    EXPECT_TRUE(done.get().ours.empty());
}

// The builder keeps the parser's meaning of a repeated key (first place,
// last value) in small and large objects alike, and reads what it skips.
TEST(Scan, ParsingKeepsOrderAndTheLastOfARepeatedKey)
{
    // Gives 41 distinct keys, with "k3" repeated at the end: it must stay in fourth place but
    // carry the value "again". The short text beside it must come out with "b" as 3, followed by
    // "a" as 2.
    std::string big = "{";
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    big += "\"k3\": \"again\", \"z\": [1, {\"a\": null}]}";
    for (std::string const& text : { std::string(R"({"b": 1, "a": 2, "b": 3})"), big }) {
        auto mine = parse_config(text, ConfigKind::Json);
        auto lib = Json::parse(text);
        ASSERT_TRUE(mine);
        // Comparing the printed texts also compares the order of the members, which an equality
        // test on the values need not do.
        EXPECT_EQ(mine->dump(), lib.dump());
    }
    ConfigFile const claude { "c", ConfigKind::ClaudeJson, "" };
    // The projects stand before the top-level servers in the text, yet the top-level entry is
    // reported first. The second "mcpServers" replaces the first, so "w" is found and the
    // top-level "v" is not; the "v" reported comes from project "/p".
    auto f = scan_text(R"({"history": [{"x": "y"}], "projects": {"/p": {"mcpServers": {"v": {"url": "https://mcp.velorin.ai/x"}}, "other": [1]},
        "/q": 5}, "mcpServers": {"v": {"url": "https://mcp.velorin.ai/mcp"}}, "mcpServers": {"w": {"url": "https://mcp.velorin.ai/mcp"}}})", claude);
    ASSERT_EQ(f.ours.size(), 2u);
    EXPECT_EQ(f.ours[0].name, "w");
    EXPECT_EQ(f.ours[1].project.value_or(""), "/p");
    EXPECT_FALSE(f.unparsable);
    // Both faults lie in "history", which holds no servers. They still make the file unparsable,
    // because the whole text has to be valid and not just the parts that are used.
    for (char const* bad : { R"({"history": [1,], "mcpServers": {"v": {"url": "https://mcp.velorin.ai/mcp"}}})",
             "{\"history\": \"\xFF\", \"mcpServers\": {\"v\": {\"url\": \"https://mcp.velorin.ai/mcp\"}}}" })
        EXPECT_TRUE(scan_text(bad, claude).unparsable) << bad;
}

// Reading grows with the file, not with its square: eight times the
// projects may cost about eight times as long (a quadratic reading took
// sixty-four times); the best of three runs is compared.
TEST(Scan, AClaudeFileWithManyProjectsIsReadInLinearTime)
{
    // Every project has an empty server list, so the one entry at the top level is the whole
    // result however large the file gets.
    auto file_with = [](int projects) {
        std::string t = R"({"mcpServers": {"velorin": {"url": "https://mcp.velorin.ai/mcp"}}, "projects": {)";
        for (int i = 0; i < projects; ++i)
            t += (i ? "," : "") + std::string(R"("/home/u/p)") + std::to_string(i) + R"(": {"allowedTools": [], "history": [{"display": "x"}], "mcpServers": {}})";
        return t + "}}";
    };
    ConfigFile const claude { "c", ConfigKind::ClaudeJson, "" };
    // The fastest run is the one least disturbed by other load on the machine. It is raised to at
    // least one microsecond so that the division below never has zero as its divisor.
    auto best = [&](std::string const& text) {
        auto fastest = std::chrono::nanoseconds::max();
        for (int run = 0; run < 3; ++run) {
            auto const begin = std::chrono::steady_clock::now();
            EXPECT_EQ(scan_text(text, claude).ours.size(), 1u);
            fastest = std::min(fastest, std::chrono::steady_clock::now() - begin);
        }
        return std::max<double>(1.0, std::chrono::duration<double, std::micro>(fastest).count());
    };
    double const small = best(file_with(5'000));
    double const large = best(file_with(40'000));
    // From 5,000 to 40,000 projects is a factor of 8. The limit of 24 leaves threefold room for
    // noise above linear growth and stays well under the 64 of a quadratic reading.
    EXPECT_LT(large / small, 24.0) << small << " µs, then " << large << " µs";
}

} // namespace
