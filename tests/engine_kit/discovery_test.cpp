// Tool discovery: version keys, the nvm order, each locator's candidate
// order, and which file wins in a temporary home.

#include "engine_kit/discovery.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;
using engine_kit::candidates::Context;
using engine_kit::candidates::Tool;
using testsupport::TempDir;

namespace {

// Checks where command-line tools are looked for and which file is chosen. The candidate functions
// turn a PATH string and a home directory into an ordered list of paths, and first_regular_file
// takes the first entry that exists as a file, so the order of the list decides the winner. The
// tests follow that path: version keys, the nvm order built on them, the full list of each tool,
// then winners among real files in temporary homes. This list is shared by the directory test and
// by vm(), and its order is part of what they compare.
std::vector<std::string> const fixed_rel = {
    ".volta/bin",
    ".asdf/shims",
    ".local/share/mise/shims",
    ".local/share/fnm/aliases/default/bin",
    "Library/Application Support/fnm/aliases/default/bin",
    "Library/pnpm",
    ".local/share/pnpm",
    ".yarn/bin",
    ".config/yarn/global/node_modules/.bin",
    ".bun/bin",
    ".npm-global/bin",
};

// A key is the name split at dots, with leading "v"s and a plus sign dropped. Each part gives the
// number it starts with, or 0 if it starts with none: "v21.0.0-rc1" becomes 21, 0, 0 because
// "0-rc1" stops at the dash, and "1..2" keeps its empty middle part as 0.
TEST(VersionKey, ReadsNvmFolderNames)
{
    // The largest value a key part can hold. The row one above it expects 0, so an overflowing
    // number sorts as the oldest version, not as the newest.
    auto const max = std::numeric_limits<unsigned long long>::max();
    struct Case {
        char const* name;
        std::vector<unsigned long long> key;
    } const cases[] = {
        { "v20.11.0", { 20, 11, 0 } },
        { "v21.0.0-rc1", { 21, 0, 0 } },
        { "vv1.2", { 1, 2 } },
        { "+3.x", { 3, 0 } },
        { "1..2", { 1, 0, 2 } },
        { "", { 0 } },
        { "v", { 0 } },
        { "+", { 0 } },
        { "-1.4", { 0, 4 } },
        { "18446744073709551615", { max } },
        { "18446744073709551616", { 0 } },
        { "notes.txt", { 0, 0 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(engine_kit::candidates::version_key(c.name), c.key) << c.name;
}

// Keys are compared part by part as numbers: v20.11.0 precedes v20.5.1 because 11 is greater than
// 5, where a text comparison would put v9.9.9 first of all. When one key is the start of another,
// the longer one comes first, so v20.11.0 precedes v20.11.
TEST(VersionManagerDirs, FixedDirsThenNvmNewestFirst)
{
    TempDir home;
    auto const nvm = home / ".nvm/versions/node";

    // Without nvm: the eleven fixed directories alone.
    std::vector<std::string> expected;
    for (auto const& rel : fixed_rel)
        expected.push_back(home / rel);
    EXPECT_EQ(engine_kit::candidates::version_manager_dirs(home.path()), expected);

    // Created in an order that differs from the expected one, so the result has to come from
    // sorting.
    for (auto const* v : { "v18.17.0", "v20.5.1", "v20.11.0", "v20.11", "v21.0.0-rc1", "v9.9.9" })
        fs::create_directories(nvm + "/" + v);
    // Entries are not checked for being directories. This file has the key 0, 0 and therefore
    // lands behind v9.9.9, and the path notes.txt/bin below a plain file can never lead to a tool.
    home.write(".nvm/versions/node/notes.txt", "stray file");

    // Appended to the fixed directories already in expected, since the nvm entries come after
    // them.
    for (auto const* v : { "v21.0.0-rc1", "v20.11.0", "v20.11", "v20.5.1", "v18.17.0", "v9.9.9", "notes.txt" })
        expected.push_back(nvm + "/" + v + "/bin");
    EXPECT_EQ(engine_kit::candidates::version_manager_dirs(home.path()), expected);

    // An empty home makes every candidate relative.
    EXPECT_EQ(engine_kit::candidates::version_manager_dirs("").front(), ".volta/bin");
}

// Builds the version manager part of a tool's list for a home without nvm, one path per fixed
// directory. It fits the locator tests because their home, "/h", is not expected to exist and so
// adds no nvm entries.
std::vector<std::string> vm(std::string const& home, std::string const& name)
{
    std::vector<std::string> out;
    for (auto const& rel : fixed_rel)
        out.push_back(home + "/" + rel + "/" + name);
    return out;
}

// Joins the parts in order and keeps duplicates. The Claude row needs that: .npm-global/bin and
// .bun/bin appear once among its own places and again through vm().
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (auto const& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Locators, CandidateOrderOfEveryTool)
{
    // An empty PATH element yields the bare name; a trailing slash is fine.
    Context const ctx { "/p1::/p2/", "/h" };
    // The PATH "/p1::/p2/" has three elements, so "codex" gives "/p1/codex", "codex" and
    // "/p2/codex", with no doubled slash in the last.
    auto const path = [](std::string const& n) { return std::vector<std::string> { "/p1/" + n, n, "/p2/" + n }; };
    auto const sys = [](std::string const& n) {
        return std::vector<std::string> { "/opt/homebrew/bin/" + n, "/usr/local/bin/" + n };
    };
    // Grok is the exception among the rows: its own folder comes before the PATH, and it has no
    // version manager step.
    struct Case {
        Tool tool;
        std::vector<std::string> expected;
    } const cases[] = {
        { Tool::Claude,
            cat({ path("claude"),
                { "/h/.local/bin/claude", "/h/.claude/local/claude", "/h/.npm-global/bin/claude", "/h/.bun/bin/claude" },
                vm("/h", "claude"), sys("claude") }) },
        { Tool::Codex,
            cat({ path("codex"), { "/h/.local/bin/codex" }, vm("/h", "codex"), sys("codex"),
                { "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex" } }) },
        { Tool::CursorAgent,
            cat({ path("cursor-agent"), { "/h/.local/bin/cursor-agent" }, vm("/h", "cursor-agent"),
                sys("cursor-agent") }) },
        { Tool::Agy, cat({ path("agy"), { "/h/.local/bin/agy" }, vm("/h", "agy"), sys("agy") }) },
        { Tool::Grok, cat({ { "/h/.grok/bin/grok" }, path("grok"), sys("grok") }) },
        { Tool::Opencode,
            cat({ path("opencode"), { "/h/.opencode/bin/opencode", "/h/.local/bin/opencode" }, vm("/h", "opencode"),
                sys("opencode") }) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(engine_kit::candidates::tool(ctx, c.tool), c.expected) << static_cast<int>(c.tool);

    // Without a login-shell PATH the PATH step is skipped.
    EXPECT_EQ(engine_kit::candidates::tool(Context { std::nullopt, "/h" }, Tool::Grok),
        cat({ { "/h/.grok/bin/grok" }, sys("grok") }));
    // The places passed by the caller go ahead of the version managers and the system directories.
    EXPECT_EQ(engine_kit::candidates::find_bin(Context { std::nullopt, "/h" }, "x", { "/e/x" }),
        cat({ { "/e/x" }, vm("/h", "x"), sys("x") }));
}

// Each row creates its files, builds the tool's list and looks for the first hit. The losing file
// is mostly listed first in a row, so creation order cannot explain the winner.
TEST(Locators, WinnerInATemporaryHome)
{
    struct Case {
        char const* what;
        Tool tool;
        std::vector<std::string> files; // relative to the temp dir; "home/" and "bin/" (the PATH)
        char const* winner;             // relative, or nullptr for none
    } const cases[] = {
        { "home copy beats the version managers", Tool::Claude,
            { "home/.local/bin/claude", "home/.nvm/versions/node/v20.1.0/bin/claude" }, "home/.local/bin/claude" },
        { "PATH reached first wins", Tool::Claude, { "home/.local/bin/claude", "bin/claude" }, "bin/claude" },
        { "newest nvm version", Tool::CursorAgent,
            { "home/.nvm/versions/node/v20.5.1/bin/cursor-agent", "home/.nvm/versions/node/v20.11.0/bin/cursor-agent" },
            "home/.nvm/versions/node/v20.11.0/bin/cursor-agent" },
        { "grok home copy beats the PATH", Tool::Grok, { "bin/grok", "home/.grok/bin/grok" }, "home/.grok/bin/grok" },
        { "grok ignores version managers", Tool::Grok, { "home/.volta/bin/grok" }, nullptr },
        { "opencode's own folder first", Tool::Opencode,
            { "home/.local/bin/opencode", "home/.opencode/bin/opencode" }, "home/.opencode/bin/opencode" },
        { "agy installer folder", Tool::Agy, { "home/.bun/bin/agy", "home/.local/bin/agy" }, "home/.local/bin/agy" },
        { "codex in a version manager", Tool::Codex, { "home/.volta/bin/codex" }, "home/.volta/bin/codex" },
        { "nothing installed", Tool::Claude, {}, nullptr },
    };
    for (auto const& c : cases) {
        // A new directory for each row, so that files left by one row cannot win in another.
        TempDir t;
        fs::create_directories(t / "bin");
        for (auto const& f : c.files)
            t.write(f, "#!/bin/sh\n");
        // The PATH has a single element, the row's bin directory, and the home is a sibling of it.
        // A file under "bin/" therefore stands for a PATH hit and one under "home/" for a hit in
        // the home.
        auto const got = engine_kit::candidates::first_regular_file(engine_kit::candidates::tool(Context { t / "bin", t / "home" }, c.tool));
        // value_or keeps a missing result from being dereferenced. In the other branch *got is
        // evaluated only when the expectation fails, which is when there is a value to print.
        if (c.winner)
            EXPECT_EQ(got.value_or("<absent>"), t / c.winner) << c.what;
        else
            EXPECT_FALSE(got) << c.what << ": " << *got;
    }
}

// The type is checked after following links and the execute bit plays no part. The returned path
// is the candidate as given, so a link is reported under its own name and not as its target.
TEST(Locators, RegularFileTest)
{
    TempDir t;
    fs::create_directories(t / "dir/claude");              // a directory: skipped
    auto const plain = t.write("plain/claude", "x", 0644); // not executable: still found
    fs::create_symlink(t / "missing", t / "dangling");     // dangling link: skipped
    fs::create_symlink(plain, t / "linked");               // link to a file: found
    using engine_kit::candidates::first_regular_file;
    EXPECT_EQ(first_regular_file({ t / "dir/claude", plain }), plain);
    EXPECT_EQ(first_regular_file({ t / "dangling", t / "linked" }), t / "linked");
    EXPECT_FALSE(first_regular_file({ t / "dir/claude", t / "dangling", t / "nothing" }));
}

// An empty PATH element stands for the current directory, as in a shell. The result is the bare
// name "agy", which is only meaningful while the working directory stays the same.
TEST(Locators, EmptyPathElementLooksInTheWorkingDirectory)
{
    TempDir t;
    t.write("cwd/agy", "x");
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the expectation runs and before the temporary directory goes away.
    auto const saved = fs::current_path();
    fs::current_path(t / "cwd");
    auto const got = engine_kit::candidates::first_regular_file(
        engine_kit::candidates::tool(Context { "/nonexistent-a::/nonexistent-b", t / "home" }, Tool::Agy));
    fs::current_path(saved);
    EXPECT_EQ(got.value_or("<absent>"), "agy");
}

} // namespace
