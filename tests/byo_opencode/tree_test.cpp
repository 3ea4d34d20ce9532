// The private tree: directories and modes, the generated files byte for
// byte, the login link and the child's environment.

#include "support.h"

#include "engine_kit/env_scrub.h"
#include "engine_kit/settings.h"

#include <algorithm>
#include <map>

#include <utime.h>

using namespace octest;
using byo_opencode::Layout;

namespace {

// Builds the exact text the configuration files must hold, key order and spacing included. The
// prompt comes in already encoded as JSON with its quotes, while the url is pasted in raw and so
// must need no escaping.
std::string expected_config(std::string const& url, std::string const& prompt_json)
{
    // The same two rule sets appear twice in the result, at the top level and inside the velorin
    // agent, so a change to either has to reach both places.
    std::string const perm = R"({"*":"deny","velorin_*":"allow"})";
    std::string const tools = R"({"*":false,"velorin_*":true})";
    // The token itself never appears here: the header holds a reference to the environment
    // variable. The description needs the R"x( delimiter because its text contains a parenthesis
    // followed by a quote, which would end an ordinary raw string early.
    return R"({"$schema":"https://opencode.ai/config.json","autoupdate":false,"share":"disabled","snapshot":false,)"
           R"("lsp":false,"formatter":false,"plugin":[],"instructions":[],"default_agent":"velorin",)"
           R"("tool_output":{"max_lines":100000,"max_bytes":1000000},)"
           R"("mcp":{"velorin":{"type":"remote","url":")"
        + url + R"(","headers":{"Authorization":"Bearer {env:VELORIN_MCP_TOKEN}"},"oauth":false,"enabled":true}},)"
        + R"("permission":)" + perm + R"(,"tools":)" + tools + R"(,"agent":{"velorin":{"mode":"primary",)"
        + R"x("description":"velorin hukuk araştırma asistanı (yalnız velorin MCP araçları)","prompt":)x" + prompt_json
        + R"(,"permission":)" + perm + R"(,"tools":)" + tools
        + R"(},"build":{"disable":true},"plan":{"disable":true},"general":{"disable":true},"explore":{"disable":true}}})";
}

} // namespace

TEST_F(Opencode, PrepareBuildsThePrivateTreeWithItsFilesAndModes)
{
    // The directories exist before the first prepare, with whatever mode the process gives them,
    // so the 0700 check below also covers directories that prepare did not create itself.
    fs::create_directories(tree() / "xdg/config/opencode");
    for (auto stray : { "opencode.json", "config.json", "AGENTS.md" })
        std::ofstream(tree() / "xdg/config/opencode" / stray) << "{\"mcp\":{}}";
    // An old status file with wrong content and an open mode is planted, so prepare has to correct
    // both the text and the mode.
    std::ofstream(tree() / "velorin-opencode-status.json") << "old";
    ::chmod((tree() / "velorin-opencode-status.json").c_str(), 0644);

    // Passing nullopt asks for the status configuration; a TurnConfig, as further down, asks for
    // the turn's.
    auto root = byo_opencode::prepare(host(), std::nullopt);
    ASSERT_TRUE(root.ok()) << root.message();
    EXPECT_EQ(*root, tree());
    // The empty name stands for the tree's own root.
    for (auto dir : { "", "home", "tmp", "work", "xdg", "xdg/config/opencode", "xdg/data/opencode", "xdg/cache/opencode",
             "xdg/state/opencode", "xdg/config/opencode/plugin", "xdg/config/opencode/node_modules" })
        EXPECT_EQ(mode_of(tree() / dir), 0700u) << dir;
    fs::path const config = Layout::config_dir(tree());
    // The three planted files must be gone, leaving opencode.jsonc as the configuration in this
    // folder.
    for (auto stray : { "opencode.json", "config.json", "AGENTS.md" })
        EXPECT_FALSE(fs::exists(config / stray)) << stray;
    EXPECT_EQ(read_file(config / "opencode.jsonc"), "{}\n");
    EXPECT_EQ(read_file(config / "plugin/velorin-gate.js"), byo_opencode::gate_plugin());
    // What keeps the CLI from installing its plugin package at each start.
    auto lock = nlohmann::json::parse(read_file(config / "package-lock.json"), nullptr, false);
    // In a JSON pointer the empty step between the two slashes is the key "", and ~1 is an escaped
    // slash, so this looks up packages, "", dependencies, "@opencode-ai/plugin". The parse above
    // does not throw: broken JSON gives a discarded value, and this check then fails in the normal
    // way.
    EXPECT_TRUE(lock.contains(nlohmann::json::json_pointer("/packages//dependencies/@opencode-ai~1plugin")));
    EXPECT_EQ(mode_of(config / "package-lock.json"), 0600u);
    // A status has no prompt, so the expected JSON is an empty string with its two quotes.
    EXPECT_EQ(read_file(tree() / "velorin-opencode-status.json"), expected_config(mcp_url, "\"\""));
    EXPECT_FALSE(fs::exists(tree() / "velorin-opencode.json")); // a status never writes the turn file
    for (auto file : { "xdg/config/opencode/opencode.jsonc", "xdg/config/opencode/plugin/velorin-gate.js",
             "velorin-opencode-status.json" })
        EXPECT_EQ(mode_of(tree() / file), 0600u) << file;

    // The prompt has quotes, a newline and a Turkish letter. The first two must come out escaped,
    // and the letter must stay as plain UTF-8.
    auto turn = byo_opencode::prepare(host(), byo_opencode::TurnConfig { mcp_url, "İstem \"tırnaklı\"\n" });
    ASSERT_TRUE(turn.ok());
    EXPECT_EQ(read_file(tree() / "velorin-opencode.json"), expected_config(mcp_url, R"("İstem \"tırnaklı\"\n")"));
    // Preparing a turn leaves the status file as it was, so each kind has a file of its own.
    EXPECT_EQ(read_file(tree() / "velorin-opencode-status.json"), expected_config(mcp_url, "\"\""));
}

TEST_F(Opencode, ASecondPrepareWithTheSameArgumentsWritesNothing)
{
    // Both kinds are prepared once first, so that all four files exist before their times are set
    // back.
    byo_opencode::TurnConfig const turn { mcp_url, "istem" };
    ASSERT_TRUE(byo_opencode::prepare(host(), turn).ok());
    ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok());
    std::vector<fs::path> const files { Layout::config_dir(tree()) / "opencode.jsonc",
        Layout::config_dir(tree()) / "plugin/velorin-gate.js", tree() / "velorin-opencode.json",
        tree() / "velorin-opencode-status.json" };
    // The time lies far in the past, so any rewrite shows. Comparing fresh times in whole seconds
    // would miss a rewrite within the same second.
    struct utimbuf old { 1000000, 1000000 };
    for (auto const& f : files)
        ASSERT_EQ(::utime(f.c_str(), &old), 0);
    ASSERT_TRUE(byo_opencode::prepare(host(), turn).ok());
    ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok());
    for (auto const& f : files) {
        struct stat st { };
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000) << f;
    }
    // A changed prompt replaces the turn file whole (a new file, never the
    // old one truncated under a starting child).
    struct stat before { };
    ::stat(files[2].c_str(), &before);
    ASSERT_TRUE(byo_opencode::prepare(host(), byo_opencode::TurnConfig { mcp_url, "başka" }).ok());
    struct stat after { };
    ::stat(files[2].c_str(), &after);
    // Writing into the existing file would keep its inode number, so a different one shows that
    // another file took its place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_NE(read_file(files[2]).find("\"prompt\":\"başka\""), std::string::npos);
}

TEST_F(Opencode, TheLoginFileIsLinkedWhileTheUserHasOneAndRemovedWhenNot)
{
    fs::path const data = Layout::data(tree());
    fs::path const link = data / "auth.json";
    fs::path const user = root() / "home/.local/share/opencode/auth.json";
    // An ASSERT inside the lambda leaves only the lambda. A failed prepare is reported, but the
    // test body goes on.
    auto prepare = [&] { ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok()); };

    prepare(); // no login anywhere: nothing
    // symlink_status looks at the link itself. A plain exists follows it and would call a dangling
    // link absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    fs::create_directories(user.parent_path());
    std::ofstream(user) << R"({"anthropic":"user"})";
    prepare();
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), user);

    // The agent replaced the link with a refreshed (newer) copy: it is kept
    // as the user's login, and the link comes back.
    fs::remove(link);
    // This regular file is written now and the user's file is then dated back to 1000000, so there
    // is no doubt which is newer.
    std::ofstream(link) << R"({"anthropic":"refreshed"})";
    struct utimbuf old { 1000000, 1000000 };
    ::utime(user.c_str(), &old);
    prepare();
    // Both halves matter: the refreshed text moves to the user's file, and the private path is a
    // link again rather than a second copy that could drift apart.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(user), R"({"anthropic":"refreshed"})");

    // The user logged out: the private tree has no login either, link or file.
    fs::remove(user);
    // With its target removed the link now dangles, and prepare has to delete it all the same.
    prepare();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    // A real file at the private path is not taken for a refreshed login once the user has none:
    // it is deleted, not copied back.
    std::ofstream(link) << "{}";
    prepare();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));

    // XDG_DATA_HOME names the user's folder when set and not empty.
    fs::path const xdg_user = root() / "xdg-data/opencode/auth.json";
    fs::create_directories(xdg_user.parent_path());
    std::ofstream(xdg_user) << "{}";
    ::setenv("XDG_DATA_HOME", (root() / "xdg-data").c_str(), 1);
    prepare();
    // With the variable set, the link points to the file under it, and the home folder is not
    // used.
    EXPECT_EQ(fs::read_symlink(link), xdg_user);
    ::setenv("XDG_DATA_HOME", "", 1);
    // An empty variable counts as unset, so the path falls back to the one under home.
    EXPECT_EQ(byo_opencode::user_auth_file(), user);
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(Opencode, TheChildEnvironmentIsScrubbedAndPointsIntoTheTree)
{
    // The names marked "kept" are near misses, such as OPENCOD or XDG without its underscore. They
    // catch a match on prefixes that is too wide.
    std::vector<std::pair<char const*, char const*>> const inherited {
        { "OPENCODE_CONFIG", "/user/cfg.json" }, { "OPENCODE", "x" }, { "XDG_CONFIG_HOME", "/user/.config" },
        { "XDG_RUNTIME_DIR", "/run/user/1" }, { "CODEX_HOME", "/c" }, { "CURSOR_API_KEY", "k" },
        { "CLAUDE_CODE_ENTRYPOINT", "cli" }, { "CLAUDECODE", "1" }, { "VELORIN_MCP_TOKEN", "stale" },
        { "OPENCOD", "kept" }, { "XDG", "kept" }, { "CODEX", "kept" }, { "CLAUDE_CODE", "kept" },
    };
    for (auto [n, v] : inherited)
        ::setenv(n, v, 1);
    proc::Command c = byo_opencode::base_command("/bin/opencode", "/r", byo_opencode::ConfigKind::Turn);
    // The variables are removed right after the command is built and before any check, so a
    // failing ASSERT cannot leave them set for the next test.
    for (auto [n, v] : inherited)
        ::unsetenv(n);
    // A value of nullopt tells the child to drop the variable, while a name missing from the map
    // is inherited unchanged. The two cases are checked separately below.
    std::map<std::string, std::optional<std::string>> env;
    for (auto const& [n, v] : c.env)
        env[n] = v; // later changes win, as in the child
    for (auto name : { "XDG_RUNTIME_DIR", "CODEX_HOME", "CURSOR_API_KEY", "CLAUDE_CODE_ENTRYPOINT", "CLAUDECODE",
             "VELORIN_MCP_TOKEN", "OPENCODE" }) {
        // The entry has to be there, since without it the parent's value would pass through.
        ASSERT_TRUE(env.count(name)) << name;
        EXPECT_EQ(env[name], std::nullopt) << name;
    }
    // No entry at all means the child inherits these as they are.
    for (auto name : { "OPENCOD", "XDG", "CODEX", "CLAUDE_CODE" })
        EXPECT_EQ(env.count(name), 0u) << name;
    std::map<std::string, std::string> const set {
        { "HOME", "/r/home" }, { "XDG_CONFIG_HOME", "/r/xdg/config" }, { "XDG_DATA_HOME", "/r/xdg/data" },
        { "XDG_CACHE_HOME", "/r/xdg/cache" }, { "XDG_STATE_HOME", "/r/xdg/state" }, { "TMPDIR", "/r/tmp" },
        { "PWD", "/r/work" }, { "OPENCODE_CONFIG", "/r/velorin-opencode.json" }, { "OPENCODE_DISABLE_PROJECT_CONFIG", "1" },
        { "OPENCODE_DISABLE_CLAUDE_CODE", "1" }, { "OPENCODE_DISABLE_EXTERNAL_SKILLS", "1" },
        { "OPENCODE_DISABLE_AUTOUPDATE", "1" }, { "OPENCODE_DISABLE_LSP_DOWNLOAD", "1" },
        { "OPENCODE_DISABLE_SHARE", "1" }, { "NO_COLOR", "1" }, { "PATH", bin().string() + ":/usr/bin:/bin" },
    };
    for (auto const& [n, v] : set)
        EXPECT_EQ(env[n], v) << n;
    EXPECT_EQ(c.cwd, "/r/work");
    EXPECT_EQ(c.program, "/bin/opencode");
    auto status = byo_opencode::base_command("/bin/opencode", "/r", byo_opencode::ConfigKind::Status);
    // PATH closes the list for a status command.
    EXPECT_EQ(status.env.back().first, "PATH");
    // The status command points to the status file, so it does not read a turn's prompt.
    EXPECT_NE(std::find(status.env.begin(), status.env.end(),
                  std::pair<std::string, std::optional<std::string>>("OPENCODE_CONFIG", "/r/velorin-opencode-status.json")),
        status.env.end());
}

TEST_F(Opencode, TheGatePluginLetsOnlyVelorinToolsRun)
{
    // The plugin is run by a real Node at this fixed path, so without it there is nothing to test.
    if (!fs::exists("/usr/bin/node"))
        GTEST_SKIP() << "node is not installed";
    ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok());
    fs::path const plugin = Layout::config_dir(tree()) / "plugin/velorin-gate.js";
    fs::path const mjs = root() / "gate.mjs";
    // With the .mjs ending Node loads the copy as an ES module, whatever a package file says about
    // .js files.
    fs::copy_file(plugin, mjs);
    // The bare "velorin" lacks the underscore, and 42 and undefined are not strings. All of them
    // must get the same refusal instead of a type error.
    std::ofstream(root() / "check.mjs") << "import { VelorinGate } from './gate.mjs';\n"
                                           "const hooks = await VelorinGate();\n"
                                           "for (const tool of ['velorin_search', 'bash', 'velorin', 42, undefined]) {\n"
                                           "  try { const r = await hooks['tool.execute.before']({ tool }, {});\n"
                                           "        console.log(String(tool) + ' ok ' + String(r)); }\n"
                                           "  catch (e) { console.log(String(tool) + ' refused ' + e.message); }\n"
                                           "}\n";
    std::string const out_file = (root() / "node.out").string();
    std::string const cmd = "cd '" + root().string() + "' && /usr/bin/node check.mjs > '" + out_file + "' 2>&1";
    // Node's error output goes to the same file, so a script that fails to load shows its reason
    // here.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(out_file);
    std::string const refusal = "Bu ortamda yalnız velorin MCP araçları kullanılabilir.";
    // The hook allows a tool by returning nothing, hence "ok undefined", and refuses it by
    // throwing.
    EXPECT_EQ(read_file(out_file), "velorin_search ok undefined\nbash refused " + refusal + "\nvelorin refused " + refusal
            + "\n42 refused " + refusal + "\nundefined refused " + refusal + "\n");
}
