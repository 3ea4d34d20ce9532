// Cursor status, the model lines, the login terminal, the spilled tool
// outputs and the private home's repair, against the fake `cursor-agent`.

#include "engine_support.h"

#include "util/files.h"

using namespace cursortest;

namespace {

// The arguments of every probe the fake saw, in order.
std::vector<std::string> probes_seen(std::vector<pid_t> const& pids, std::function<nlohmann::json(pid_t)> const& record)
{
    std::vector<std::string> out;
    for (pid_t pid : pids) {
        std::string joined;
        auto const rec = record(pid);
        for (auto const& a : rec["argv"])
            joined += (joined.empty() ? "" : " ") + a.get<std::string>();
        out.push_back(joined);
    }
    return out;
}

} // namespace

TEST_F(Bench, StatusOfASignedInUserHasVersionEmailPlanAndModels)
{
    auto s = to_json(byo_cursor::cursor_status(host()));
    nlohmann::ordered_json const expected = nlohmann::ordered_json::parse(R"J({"found":true,"path":")J" + (bin() / "cursor-agent").string()
        + R"J(","version":"2025.11.25-fake","logged_in":true,"email":"av@example.com","plan":"pro","models":[)J"
          R"J({"id":"auto","name":"Auto","current":true,"default":true},)J"
          R"J({"id":"gpt-5","name":"GPT-5 (preview)","current":false,"default":false},)J"
          R"J({"id":"sonnet-4.5","name":"Claude 4.5 Sonnet","current":true,"default":true}],"error":null})J");
    EXPECT_EQ(s.dump(), expected.dump());
    EXPECT_EQ(probes_seen(run_pids(), [&](pid_t p) { return record_of(p); }),
        (std::vector<std::string> { "--version", "--trust status --format json", "--trust models", "--trust about --format json" }));
    // Every probe ran in the private home, with its configuration in place.
    EXPECT_EQ(record_of(run_pids().front())["env"]["HOME"], home().string());
    EXPECT_EQ(read_file(home() / ".cursor/mcp.json").find(mcp_url) != std::string::npos, true);
}

TEST_F(Bench, StatusOfASignedOutUserStopsAfterTheStatusProbe)
{
    struct Case {
        std::string status_json;
        nlohmann::json error;
    };
    std::vector<Case> const cases {
        { R"({"isAuthenticated":false})", nullptr },
        { "\\e[33mUpdate available\\e[0m\\n\\e[1mNot logged in\xe2\x80\x8b\\e[0m\\n   ", "Not logged in" },
        { std::string(400, 'z'), std::string(300, 'z') },
    };
    for (auto const& c : cases) {
        fs::remove(root() / "fake/cursor-agent.runs");
        scenario("status_json=" + c.status_json + "\n");
        auto s = to_json(byo_cursor::cursor_status(host()));
        EXPECT_EQ(s["logged_in"], false) << c.status_json;
        EXPECT_EQ(s["error"], c.error) << c.status_json;
        EXPECT_EQ(s["models"], nlohmann::ordered_json::array()) << c.status_json;
        EXPECT_EQ(s["plan"], nullptr) << c.status_json;
        EXPECT_EQ(run_pids().size(), 2u) << "models or about probed while signed out";
    }
}

TEST_F(Bench, StatusWithoutTheToolOrAUsableHomeProbesNothing)
{
    fs::remove(bin() / "cursor-agent");
    auto s = to_json(byo_cursor::cursor_status(host()));
    EXPECT_EQ(s.dump(), R"J({"found":false,"path":null,"version":null,"logged_in":false,"email":null,"plan":null,"models":[],"error":"cursor-agent bulunamadı"})J");
    fs::create_symlink(VZ_FAKE_AGENT, bin() / "cursor-agent");
    // A data folder that cannot hold the home: its error, nothing probed.
    std::ofstream(root() / "blocked") << "file";
    host().set_data_dir(root() / "blocked");
    s = to_json(byo_cursor::cursor_status(host()));
    EXPECT_EQ(s["found"], true);
    EXPECT_TRUE(s["error"].is_string());
    EXPECT_EQ(s["version"], nullptr);
    EXPECT_TRUE(run_pids().empty());
}

TEST(CursorModelLines, FollowTheListingsShape)
{
    struct Case {
        char const* line;
        std::optional<std::tuple<std::string, std::string, bool, bool>> model;
    } const cases[] = {
        { "auto - Auto (current, default)", std::tuple { "auto", "Auto", true, true } },
        { "  x - Model X (preview)  ", std::tuple { "x", "Model X (preview)", false, false } },
        { "y - Y (current)", std::tuple { "y", "Y", true, false } },
        { "z - Z (default, current)", std::tuple { "z", "Z", true, true } },
        { "w - W (beta, current)", std::tuple { "w", "W (beta, current)", false, false } },
        { "v - V (a) (default)", std::tuple { "v", "V (a)", false, true } },
        { "u - ", std::nullopt },
        { "u -  (current)", std::tuple { "u", "", true, false } },
        { "Available models", std::nullopt },
        { "two words - Name", std::nullopt },
        { "-flag - Name", std::nullopt },
        { " - Name", std::nullopt },
        { "id-without-separator", std::nullopt },
    };
    for (auto const& c : cases) {
        auto m = byo_cursor::parse_model_line(c.line);
        ASSERT_EQ(m.has_value(), c.model.has_value()) << c.line;
        if (!m)
            continue;
        EXPECT_EQ(std::tuple(m->id, m->name, m->current, m->is_default), *c.model) << c.line;
    }
}

TEST_F(Bench, ToolOutputReadsOnlySpilledFilesOfAtMostEightMebibytes)
{
    ASSERT_TRUE(byo_cursor::prepare_home(host(), mcp_url).ok());
    fs::path const tools = home() / ".cursor/projects/p1/agent-tools";
    fs::create_directories(tools / "sub");
    auto put = [](fs::path const& p, std::string const& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    };
    std::string const exact(8'388'608, 'a');
    std::string const secret = put(root() / "secret.txt", "gizli");
    fs::create_symlink(secret, tools / "link.txt");
    struct Case {
        char const* what;
        std::string path;
        std::optional<std::string> text;
    };
    std::vector<Case> const cases {
        { "a spilled output", put(tools / "out.txt", "{\"a\":\"çıktı\"}"), "{\"a\":\"çıktı\"}" },
        { "exactly 8 MiB", put(tools / "exact.txt", exact), exact },
        { "one byte more", put(tools / "big.txt", exact + "a"), std::nullopt },
        { "invalid UTF-8", put(tools / "bad.txt", "a\xff"), std::nullopt },
        { "one folder deeper", put(tools / "sub/deep.txt", "x"), std::nullopt },
        { "the folder itself", tools.string(), std::nullopt },
        { "a link to a secret", (tools / "link.txt").string(), std::nullopt },
        { "a secret", secret, std::nullopt },
        { "a way out and back", (tools / "../../p1/agent-tools/out.txt").string(), "{\"a\":\"çıktı\"}" },
        { "a relative path", "p1/agent-tools/out.txt", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_cursor::tool_output(host(), c.path), c.text) << c.what;
}

TEST_F(Bench, LoginOpensTheAgentInATerminalWithArgumentsNotAScript)
{
    fs::path const term = root() / "term";
    std::ofstream(term) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (root() / "term.args").string() << "'\n";
    fs::permissions(term, fs::perms::owner_all);
    ::setenv("VELORIN_ZELT_TERMINAL", term.c_str(), 1);
    ASSERT_TRUE(byo_cursor::open_login().ok());
    for (int i = 0; i < 250 && read_file(root() / "term.args").empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_file(root() / "term.args"), "-e\n" + (bin() / "cursor-agent").string() + "\nlogin\n");
    fs::remove(bin() / "cursor-agent");
    EXPECT_EQ(byo_cursor::open_login().message(), "cursor-agent bulunamadı");
    ::unsetenv("VELORIN_ZELT_TERMINAL");
}

TEST_F(Bench, PrepareHomeRepairsTheKeychainLinkAndReplacesFilesWhole)
{
    ASSERT_TRUE(byo_cursor::prepare_home(host(), mcp_url).ok());
    fs::path const link = home() / "Library/Keychains";
    fs::path const target = root() / "user/Library/Keychains";
    struct stat before { };
    ASSERT_EQ(::lstat(link.c_str(), &before), 0);
    // A reader that opened the old file keeps reading it whole.
    std::ifstream old(home() / ".cursor/mcp.json");
    ASSERT_TRUE(byo_cursor::prepare_home(host(), "https://other.test/mcp").ok());
    std::stringstream ss;
    ss << old.rdbuf();
    EXPECT_EQ(ss.str(), R"J({"mcpServers":{"velorin":{"url":")J" + mcp_url + R"J(","headers":{"Authorization":"Bearer ${env:VELORIN_MCP_TOKEN}"}}}})J");
    EXPECT_NE(read_file(home() / ".cursor/mcp.json").find("other.test"), std::string::npos);
    struct stat after { };
    ASSERT_EQ(::lstat(link.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino); // a right link is left alone
    for (auto const& f : fs::directory_iterator(home() / ".cursor"))
        EXPECT_EQ(mode_of(f.path()), 0600u) << f.path();

    // A wrong link or a file there is replaced; a folder cannot be.
    fs::remove(link);
    fs::create_symlink("/elsewhere", link);
    ASSERT_TRUE(byo_cursor::prepare_home(host(), mcp_url).ok());
    EXPECT_EQ(fs::read_symlink(link), target);
    fs::remove(link);
    std::ofstream(link) << "x";
    ASSERT_TRUE(byo_cursor::prepare_home(host(), mcp_url).ok());
    EXPECT_EQ(fs::read_symlink(link), target);
    fs::remove(link);
    fs::create_directories(link / "inside");
    EXPECT_FALSE(byo_cursor::prepare_home(host(), mcp_url).ok());
    fs::remove_all(link);

    // Without HOME the link is the relative path.
    ::unsetenv("HOME");
    ASSERT_TRUE(byo_cursor::prepare_home(host(), mcp_url).ok());
    EXPECT_EQ(fs::read_symlink(link), fs::path("Library/Keychains"));
    ::setenv("HOME", (root() / "user").c_str(), 1);
}
