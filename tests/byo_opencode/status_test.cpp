// "opencode_status" against the fake `opencode`: the three probes, their
// parsers, the version cache and the failure answers.

#include "support.h"

#include "engine_kit/terminal.h"

#include <utime.h>

using namespace octest;

namespace {

// Each call asks for the status afresh, so a test can change the scenario or the files between two
// calls and see the effect.
json status_json() { return json(byo_opencode::to_json(byo_opencode::opencode_status(host()))); }

} // namespace

TEST_F(Opencode, StatusListsVersionProvidersAndToolCallingModels)
{
    std::ofstream(root() / "fake/opencode.scenario") << "";
    ::setenv("OPENCODE_CONFIG", "/user/opencode.json", 1);
    // The user's own OPENCODE_CONFIG is set during the call, so the records below prove that the
    // probes were given the private status configuration instead.
    json const s = status_json();
    ::unsetenv("OPENCODE_CONFIG");
    // A model without a name of its own shows its full id, and its provider is the part before the
    // slash: "ollama/llama3" gives "ollama". A provider known from the environment is listed next
    // to the stored logins, with the kind "env".
    json const expected = json::parse(R"({
        "found": true, "path": ")" + (bin() / "opencode").string() + R"(", "version": "1.0.85", "logged_in": true,
        "providers": [{"name":"Anthropic","kind":"oauth"},{"name":"Open Router","kind":"api"},{"name":"Google","kind":"env"}],
        "models": [{"id":"anthropic/claude-sonnet-4","name":"Claude Sonnet 4","provider":"anthropic"},
                   {"id":"opencode/grok-code","name":"opencode/grok-code","provider":"opencode"},
                   {"id":"ollama/llama3","name":"ollama/llama3","provider":"ollama"}],
        "error": null })");
    EXPECT_EQ(s, expected);
    // Every probe ran in the tree with the status configuration.
    for (std::string probe : { "--version", "providers", "models" }) {
        // Exactly one record for each probe also shows that a status runs none of them twice.
        auto recs = records(probe);
        ASSERT_EQ(recs.size(), 1u) << probe;
        EXPECT_EQ(recs[0]["env"]["OPENCODE_CONFIG"], (tree() / "velorin-opencode-status.json").string());
        EXPECT_EQ(recs[0]["cwd"], (tree() / "work").string());
        EXPECT_EQ(recs[0]["env"].value("PWD", ""), (tree() / "work").string());
    }
    EXPECT_EQ(records("models")[0]["argv"], (json { "models", "--verbose" }));
    // The configuration of turns is a separate file, and asking for the status must not create it.
    EXPECT_FALSE(fs::exists(tree() / "velorin-opencode.json"));
}

TEST_F(Opencode, StatusFailuresAnswerTheirShape)
{
    // The probes fail independently: empty providers and a failed model list still leave the
    // version in the answer.
    scenario("providers=none\nmodels_fail=1\n");
    json s = status_json();
    EXPECT_EQ(s["logged_in"], false);
    EXPECT_EQ(s["providers"], json::array());
    EXPECT_EQ(s["models"], json::array());
    EXPECT_EQ(s["error"], "  ProviderInitError"); // the last line that is not blank, without escapes
    EXPECT_EQ(s["version"], "1.0.85");

    fs::remove(bin() / "opencode");
    s = status_json();
    // The fake is put back before the comparison, because the next step needs an executable that
    // is found.
    install();
    EXPECT_EQ(s, json::parse(R"({"found":false,"path":null,"version":null,"logged_in":false,"providers":[],"models":[],"error":"opencode bulunamadı"})"));

    // A tree that cannot be made: found, with the system's text.
    fs::remove_all(tree());
    // An ordinary file in the tree's place makes creating the folders fail, while the executable
    // itself can still be found.
    std::ofstream(tree()) << "not a folder";
    s = status_json();
    EXPECT_EQ(s["found"], true);
    EXPECT_TRUE(s["version"].is_null());
    EXPECT_TRUE(s["error"].is_string() && !s["error"].get<std::string>().empty()) << s;
    // The single record dates from the first status of this test; the one without an executable
    // added none either.
    EXPECT_EQ(records("providers").size(), 1u); // no probe ran for that status
}

TEST_F(Opencode, AProbeThatHangsStillGivesWhatItPrinted)
{
    scenario("providers_hang=1\n");
    auto t = byo_opencode::timers();
    // The short limit ends the hanging probe. What it had printed by then is parsed as usual, and
    // running out of time is not reported as an error. The 15 s bound below leaves room for a slow
    // machine.
    t.providers_limit = 2s; // the fake prints at once, then hangs
    byo_opencode::set_timers(t);
    auto const started = std::chrono::steady_clock::now();
    json const s = status_json();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(s["providers"].size(), 3u);
    EXPECT_EQ(s["logged_in"], true);
    EXPECT_TRUE(s["error"].is_null());
}

TEST_F(Opencode, TheVersionIsCachedUntilTheExecutableChanges)
{
    scenario("version=1.0.85\n");
    // The version probe runs inside the tree, so the tree is made before cached_version is called
    // directly.
    ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok());
    std::string const exe = (bin() / "opencode").string();
    EXPECT_EQ(byo_opencode::cached_version(exe, tree()), "1.0.85");
    scenario("version=1.1.0\n");
    // The fake would now answer 1.1.0, but the file has not changed, so the old answer stands and
    // no second probe is recorded.
    EXPECT_EQ(byo_opencode::cached_version(exe, tree()), "1.0.85");
    EXPECT_EQ(records("--version").size(), 1u);
    // Setting the file's times is enough to count as a change; its content stays the same. The
    // later step uses a time 100 s higher so that it differs once more.
    struct utimbuf newer { 2000000000, 2000000000 };
    ASSERT_EQ(::utime(exe.c_str(), &newer), 0);
    EXPECT_EQ(byo_opencode::cached_version(exe, tree()), "1.1.0");
    // A version line of 40 bytes or more is no version, and is not cached.
    scenario("version=" + std::string(40, '9') + "\n");
    struct utimbuf newest { 2000000100, 2000000100 };
    ASSERT_EQ(::utime(exe.c_str(), &newest), 0);
    EXPECT_EQ(byo_opencode::cached_version(exe, tree()), std::nullopt);
    // The file's time is left alone this time. Getting "2" shows that the rejected line was not
    // remembered as an answer for this executable.
    scenario("version=2\n");
    EXPECT_EQ(byo_opencode::cached_version(exe, tree()), "2");
}

TEST_F(Opencode, IdleCleanupRemovesOnlyStaleTemporaryLibraries)
{
    ASSERT_TRUE(byo_opencode::prepare(host(), std::nullopt).ok());
    // A file goes when its name starts with a dot and also ends in ".dylib". "keep.dylib" lacks
    // the first and ".dylib.keep" the second, so both stay.
    for (auto name : { ".dylib", ".abc123.dylib", "keep.dylib", ".dylib.keep", "notes" })
        std::ofstream(tree() / "tmp" / name) << "x";
    byo_opencode::cleanup_if_idle(tree(), false);
    std::set<std::string> left;
    for (auto const& e : fs::directory_iterator(tree() / "tmp"))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { "keep.dylib", ".dylib.keep", "notes" }));
}

TEST_F(Opencode, LoginOpensTheUsersOwnOpencodeInATerminalWithoutAShell)
{
    std::string const term = t.write("term", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\n");
    ::setenv("VELORIN_ZELT_TERMINAL", term.c_str(), 1);
    // The folder name holds quotes, a backslash and a command substitution, which a shell would
    // interpret if the path were pasted into a command line.
    fs::path const odd = root() / "it's \"a\\b\" $(x)";
    fs::create_directories(odd);
    fs::copy_file(bin() / "opencode", odd / "opencode");
    fs::remove(bin() / "opencode");
    fs::create_symlink(odd / "opencode", bin() / "opencode");
    auto opened = byo_opencode::open_login();
    // The normal fake is restored before the first assertion, so a failed login does not leave the
    // link behind.
    fs::remove(bin() / "opencode");
    install();
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(eventually([&] { return !read_file(term + ".log").empty(); }));
    // The terminal receives the path of the link in bin, not the odd path it points to, and each
    // argument arrives on its own.
    EXPECT_EQ(read_file(term + ".log"), "-e\n" + (bin() / "opencode").string() + "\nauth\nlogin\n");

    using argv = std::vector<std::string>;
    // The separator depends on the terminal's name and on whether arguments follow: gnome-terminal
    // takes "--", xfce4-terminal takes "-x" with arguments and "-e" for a bare program.
    EXPECT_EQ(engine_kit::terminal_argv("/usr/bin/gnome-terminal", "/p", { "auth", "login" }),
        (argv { "/usr/bin/gnome-terminal", "--", "/p", "auth", "login" }));
    EXPECT_EQ(engine_kit::terminal_argv("/usr/bin/xfce4-terminal", "/p", { "auth", "login" }),
        (argv { "/usr/bin/xfce4-terminal", "-x", "/p", "auth", "login" }));
    EXPECT_EQ(engine_kit::terminal_argv("/usr/bin/xfce4-terminal", "/p"), (argv { "/usr/bin/xfce4-terminal", "-e", "/p" }));

    fs::remove(bin() / "opencode");
    EXPECT_EQ(byo_opencode::open_login().message(), "opencode bulunamadı");
    install();
    ::unsetenv("VELORIN_ZELT_TERMINAL");
}
