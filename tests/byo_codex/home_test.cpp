// The private Codex home, the child's environment and argument lists.

#include "support.h"

#include "proc/probe.h"

#include <set>

using namespace codextest;
using byo_codex::Json;

namespace {

// getline drops the line ends, and a newline at the very end adds no empty entry, so the size is
// the number of written lines.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

TEST_F(Bench, HomeIsRewrittenPrivateAndLinkedToTheUsersLogin)
{
    fs::create_directories(root() / "home/.codex");
    std::ofstream(root() / "home/.codex/auth.json") << R"({"tokens":1})";
    auto home = byo_codex::engine_home(host());
    ASSERT_TRUE(home.ok()) << home.message();
    EXPECT_EQ(*home, root() / "data/codex-home");
    EXPECT_EQ(mode_of(*home), 0700u);
    EXPECT_EQ(mode_of(*home / "config.toml"), 0600u);
    auto lines = lines_of(read_file(*home / "config.toml"));
    // The 33 lines are one heading, eleven settings (1 to 11) and 21 features switched off (12 to
    // 32).
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "# Written by velorin zelt on every start; edits are overwritten.");
    EXPECT_EQ(lines[1], "cli_auth_credentials_store = \"file\"");
    EXPECT_EQ(lines[2], "sandbox_mode = \"read-only\"");
    EXPECT_EQ(lines[5], "project_doc_max_bytes = 0");
    EXPECT_EQ(lines[11], "features.multi_agent_v2.max_concurrent_threads_per_session = 1");
    EXPECT_EQ(lines[12], "features.shell_tool = false");
    EXPECT_EQ(lines[32], "features.workspace_dependencies = false");
    EXPECT_TRUE(read_file(*home / "config.toml").ends_with("= false\n"));
    // The login is linked and not copied, so the private home and the user's own home share one
    // auth.json.
    EXPECT_EQ(fs::read_symlink(*home / "auth.json"), root() / "home/.codex/auth.json");

    // A loosened sandbox written by hand must not survive: the next call puts the generated text
    // back in full.
    std::ofstream(*home / "config.toml") << "sandbox_mode = \"danger-full-access\"\n";
    ASSERT_TRUE(byo_codex::engine_home(host()).ok());
    EXPECT_EQ(read_file(*home / "config.toml"), byo_codex::config_toml());
}

TEST_F(Bench, UserCodexHomeFollowsCodexHomeThenHome)
{
    ::setenv("CODEX_HOME", "", 1);
    EXPECT_EQ(byo_codex::user_codex_home(), root() / "home/.codex");
    ::setenv("CODEX_HOME", "/srv/codex", 1);
    EXPECT_EQ(byo_codex::user_codex_home(), fs::path("/srv/codex"));
    ::unsetenv("CODEX_HOME");
    // HOME is saved because the rest of the process needs it again after this test.
    std::string const saved = ::getenv("HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(byo_codex::user_codex_home());
    auto home = byo_codex::engine_home(host());
    EXPECT_TRUE(home.ok());
    // The private home can still be made without a user home, just without a login link.
    // symlink_status looks at the link itself; a plain exists would follow it and miss one that
    // points to nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(*home / "auth.json")));
    ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(Bench, ChildEnvironmentLosesTheUsersCodexAndOpenAiVariables)
{
    // CODEX_X and CLAUDE_CODE_X are made-up names, so those two groups must be matched by prefix.
    // CODEXY lacks the underscore and stays. OPENAI_ORG stays as well, so the OPENAI_ names are
    // picked out one by one.
    std::vector<std::string> const gone { "CODEX_HOME", "CODEX_API_KEY", "CODEX_X", "OPENAI_API_KEY", "OPENAI_BASE_URL",
        "VELORIN_MCP_TOKEN", "CLAUDECODE", "CLAUDE_CODE_X" };
    std::vector<std::string> const kept { "CODEXY", "OPENAI_ORG" };
    for (auto const& n : gone)
        ::setenv(n.c_str(), "x", 1);
    for (auto const& n : kept)
        ::setenv(n.c_str(), "x", 1);
    // The command is built while the variables are set and checked after they are unset, so its
    // list must come from the environment at the time of the call.
    proc::Command c = byo_codex::base_command("/bin/codex", "/data/codex-home");
    for (auto const& n : gone)
        ::unsetenv(n.c_str());
    for (auto const& n : kept)
        ::unsetenv(n.c_str());
    std::set<std::string> removed;
    std::optional<std::string> home;
    // An entry without a value removes the variable from the child, and one with a value sets it.
    // CODEX_HOME occurs in both forms: the inherited one is removed and the private home is put
    // in.
    for (auto const& [name, value] : c.env) {
        if (!value)
            removed.insert(name);
        else if (name == "CODEX_HOME")
            home = value;
    }
    for (auto const& n : gone)
        EXPECT_TRUE(removed.count(n)) << n;
    for (auto const& n : kept)
        EXPECT_FALSE(removed.count(n)) << n;
    EXPECT_EQ(home, std::optional<std::string>("/data/codex-home"));
    EXPECT_TRUE(c.cwd.empty());
}

TEST(CodexCommand, ArgumentListsRepeatEveryRestriction)
{
    auto app = byo_codex::app_server_args();
    // 66 is the subcommand and --strict-config, then 11 settings as -c pairs (2 to 23) and 21
    // features as --disable pairs (24 to 65). These are the same counts as in config.toml.
    ASSERT_EQ(app.size(), 66u);
    EXPECT_EQ(app[0], "app-server");
    EXPECT_EQ(app[1], "--strict-config");
    EXPECT_EQ(app[2], "-c");
    EXPECT_EQ(app[3], "cli_auth_credentials_store=\"file\"");
    EXPECT_EQ(app[5], "sandbox_mode=\"read-only\"");
    EXPECT_EQ(app[24], "--disable");
    EXPECT_EQ(app[25], "shell_tool");
    EXPECT_EQ(app[65], "workspace_dependencies");

    auto without = byo_codex::mcp_args("https://m/mcp", false);
    EXPECT_EQ(without, (std::vector<std::string> { "-c", "mcp_servers.velorin.url=\"https://m/mcp\"", "-c",
                           "mcp_servers.velorin.required=true", "-c",
                           "mcp_servers.velorin.default_tools_approval_mode=\"approve\"" }));
    auto with = byo_codex::mcp_args("https://m/mcp", true);
    ASSERT_EQ(with.size(), 8u);
    // Only the name of the variable that holds the token is passed, so the token itself stays out
    // of the arguments.
    EXPECT_EQ(with[7], "mcp_servers.velorin.bearer_token_env_var=\"VELORIN_MCP_TOKEN\"");

    auto fresh = byo_codex::exec_args(std::nullopt, "/d/instructions.md", "https://m/mcp", false, std::nullopt, std::nullopt);
    // The sum follows the parts of the list: five leading words, the instructions pair, six MCP
    // arguments, the 64 restrictions that app-server also gets, and the closing dash, 78 in all.
    ASSERT_EQ(fresh.size(), 5u + 2 + 6 + 64 + 1);
    EXPECT_EQ(std::vector<std::string>(fresh.begin(), fresh.begin() + 7),
        (std::vector<std::string> { "exec", "--json", "--ignore-user-config", "--ignore-rules", "--skip-git-repo-check", "-c",
            "model_instructions_file=\"/d/instructions.md\"" }));
    EXPECT_EQ(fresh.back(), "-");

    auto resumed = byo_codex::exec_args(std::string("th-1"), "/d/i.md", "https://m/mcp", true, std::string("gpt-5"), std::string("high"));
    EXPECT_EQ(resumed[1], "resume");
    EXPECT_EQ(resumed[6], "-c");
    EXPECT_EQ(resumed[7], "model=\"gpt-5\"");
    EXPECT_EQ(resumed[9], "model_reasoning_effort=\"high\"");
    EXPECT_EQ(resumed[resumed.size() - 2], "th-1");
    EXPECT_EQ(resumed.back(), "-");
    // Resuming adds the word "resume" in front, which makes six, then two pairs for model and
    // effort, the instructions pair, eight MCP arguments because a token is used, the 64
    // restrictions, and the thread id before the dash. That comes to 86.
    EXPECT_EQ(resumed.size(), 6u + 4 + 2 + 8 + 64 + 2);
}

TEST(CodexCommand, TomlStringsAndFilters)
{
    struct Case {
        std::string in, out;
    } cases[] {
        { "plain", "\"plain\"" },
        { "a\"b\\c", "\"a\\\"b\\\\c\"" },
        { "t\tn\nr\rb\bf\f", "\"t\\tn\\nr\\rb\\bf\\f\"" },
        { std::string("x\x01y\x1f", 4), "\"x\\u0001y\\u001f\"" },
        { "çağ", "\"çağ\"" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(byo_codex::toml_str(c.in), c.out) << c.in;

    for (auto m : { "gpt-5.2-codex", "o3", "a" })
        EXPECT_TRUE(byo_codex::valid_model(m)) << m;
    // Capitals, blanks, underscores and slashes are refused, and so is a leading dash, which could
    // be read as an option. The name of 65 characters below has only valid letters and fails on
    // its length alone.
    for (auto m : { "", "-x", "GPT-5", "gpt 5", "gpt_5", "a/b" })
        EXPECT_FALSE(byo_codex::valid_model(m)) << m;
    EXPECT_FALSE(byo_codex::valid_model(std::string(65, 'a')));
    for (auto e : { "low", "medium", "high", "xhigh", "minimal", "max", "ultra" })
        EXPECT_TRUE(byo_codex::valid_effort(e)) << e;
    for (auto e : { "High", "none", "" })
        EXPECT_FALSE(byo_codex::valid_effort(e)) << e;

    EXPECT_EQ(byo_codex::clean_thread_id(std::string("-x")), std::nullopt);
    EXPECT_EQ(byo_codex::clean_thread_id(std::string("")), std::nullopt);
    // Characters that do not belong in an id are removed and the rest is joined, so "019a-b c"
    // becomes "019a-bc". An id that is empty or starts with a dash gives none.
    EXPECT_EQ(byo_codex::clean_thread_id(std::string("019a-b c")), std::optional<std::string>("019a-bc"));
}

TEST(CodexCommand, LoginLineQuotesPathsAndForcesTheFileStoreForThePrivateHome)
{
    // With false, no store setting is added to the line; the private home below gets one that
    // keeps the login in a file, where config.toml also expects it.
    EXPECT_EQ(byo_codex::login_line("/u/.codex", "/bin/codex", false),
        "env -u OPENAI_API_KEY -u CODEX_API_KEY CODEX_HOME='/u/.codex' '/bin/codex' login");
    std::string const line = byo_codex::login_line("/d/it's \"here\"", "/bin/codex", true);
    EXPECT_EQ(line, "env -u OPENAI_API_KEY -u CODEX_API_KEY CODEX_HOME='/d/it'\\''s \"here\"' '/bin/codex' login -c "
                    "'cli_auth_credentials_store=\"file\"'");
    // The shell reads the quoted path back intact.
    auto r = proc::run_with_timeout(proc::Command { .program = "/bin/sh",
                                        .args = { "-c", "printf %s " + std::string("'/d/it'\\''s \"here\"'") } },
        std::nullopt, 5s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->stdout_text, "/d/it's \"here\"");
}

TEST_F(Bench, LoginOpensInATerminalForTheRightHome)
{
    fs::path const term = root() / "term.sh";
    std::ofstream(term) << "#!/bin/sh\ncp \"$2\" \"$(dirname \"$0\")/opened.sh\"\n";
    fs::permissions(term, fs::perms::owner_all);
    ::setenv("VELORIN_ZELT_TERMINAL", term.c_str(), 1);
    std::string const codex = (bin() / "codex").string();
    fs::path const opened = root() / "opened.sh";

    // With no choice given and no login in the user's own home yet, the private home is used.
    ASSERT_TRUE(byo_codex::open_login(host(), std::nullopt).ok());
    ASSERT_TRUE(eventually([&] { return fs::exists(opened); }));
    EXPECT_EQ(read_file(opened), "#!/bin/sh\nexec " + byo_codex::login_line((root() / "data/codex-home").string(), codex, true) + "\n");
    // The old copy has to go, or the next wait would end at once and read the first script again.
    fs::remove(opened);

    fs::create_directories(root() / "home/.codex");
    std::ofstream(root() / "home/.codex/auth.json") << "{}";
    // An explicit false selects the user's own home, and the line then carries no store setting.
    ASSERT_TRUE(byo_codex::open_login(host(), false).ok());
    ASSERT_TRUE(eventually([&] { return fs::exists(opened); }));
    EXPECT_EQ(read_file(opened), "#!/bin/sh\nexec " + byo_codex::login_line((root() / "home/.codex").string(), codex, false) + "\n");

    fs::remove(bin() / "codex");
    EXPECT_EQ(byo_codex::open_login(host(), true).message(), "codex bulunamadı");
    ::unsetenv("VELORIN_ZELT_TERMINAL");
}
