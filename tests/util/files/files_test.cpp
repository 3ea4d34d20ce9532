// Private and atomic writes on real files: contents, modes, no leftovers.

#include "support/temp_dir.h"
#include "util/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace util::files;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = m_tmp.path();
    }

    static std::string read(fs::path const& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned mode(fs::path const& p)
    {
        struct stat st { };
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    static std::vector<std::string> names(fs::path const& d)
    {
        std::vector<std::string> out;
        for (auto const& e : fs::directory_iterator(d))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    testsupport::TempDir m_tmp { "vz-files" };
    fs::path dir;
};

TEST_F(Files, PrivateDirAndFile)
{
    auto const home = dir / "a" / "b";
    ASSERT_TRUE(make_private_dir(home).ok());
    EXPECT_EQ(mode(home), 0700u);
    ::chmod(home.c_str(), 0755);
    ASSERT_TRUE(make_private_dir(home).ok()); // an existing directory is made private again
    EXPECT_EQ(mode(home), 0700u);

    auto const file = home / "mcp.json";
    ASSERT_TRUE(write_private(file, std::string("tok\0en", 6)).ok());
    EXPECT_EQ(read(file), std::string("tok\0en", 6));
    EXPECT_EQ(mode(file), 0600u);

    std::ofstream(home / "old.json") << "a much longer old content";
    ::chmod((home / "old.json").c_str(), 0644);
    ASSERT_TRUE(write_private(home / "old.json", "new").ok());
    EXPECT_EQ(read(home / "old.json"), "new");
    EXPECT_EQ(mode(home / "old.json"), 0600u);

    auto const err = write_private(dir / "missing" / "x", "x");
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.message(), "No such file or directory");
}

// Under the data directory nothing below it is followed: a folder swapped
// for a link elsewhere is refused, and nothing reaches the link's target.
// Links above and at the data directory are the user's and are followed.
TEST_F(Files, PrivateWritesUnderTheDataDirectoryFollowNoLinkBelowIt)
{
    fs::create_directories(dir / "real-data");
    fs::create_directory_symlink(dir / "real-data", dir / "data");
    fs::path const data = dir / "data";
    fs::path const home = data / "byo" / "local-1" / "work";
    ASSERT_TRUE(make_private_dir(data, home).ok());
    EXPECT_EQ(mode(dir / "real-data/byo/local-1"), 0700u);
    EXPECT_EQ(mode(dir / "real-data/byo/local-1/work"), 0700u);
    ASSERT_TRUE(write_private(data, home / "a.txt", "A").ok());
    ASSERT_TRUE(write_private_replace(data, data / "byo/local-1/mcp-0.json", "tok").ok());
    EXPECT_EQ(read(dir / "real-data/byo/local-1/mcp-0.json"), "tok");
    EXPECT_EQ(mode(dir / "real-data/byo/local-1/mcp-0.json"), 0600u);
    EXPECT_EQ(names(dir / "real-data/byo/local-1"), (std::vector<std::string> { "mcp-0.json", "work" }));

    // The conversation's folder replaced by a link to a folder others read.
    fs::create_directories(dir / "public/work");
    fs::remove_all(data / "byo/local-1");
    fs::create_directory_symlink(dir / "public", data / "byo/local-1");
    EXPECT_FALSE(make_private_dir(data, home).ok());
    EXPECT_FALSE(write_private(data, home / "a.txt", "A").ok());
    auto const refused = write_private_replace(data, data / "byo/local-1/mcp-0.json", "tok");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Not a directory"); // the link, opened as a folder without following it
    EXPECT_EQ(names(dir / "public"), (std::vector<std::string> { "work" }));
    EXPECT_TRUE(names(dir / "public/work").empty());
    EXPECT_EQ(mode(dir / "public"), mode(dir / "public/work")); // not made private either

    // Outside the data directory: refused, not written.
    EXPECT_EQ(write_private(data, dir / "elsewhere.txt", "x").message(), "Invalid argument");
    EXPECT_EQ(write_private(data, data / "byo/../../elsewhere.txt", "x").message(), "Invalid argument");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
}

TEST_F(Files, AtomicWriteKeepsModeAndLeavesNothingBehind)
{
    auto const cfg = dir / "config.toml";
    std::ofstream(cfg) << "old";
    ::chmod(cfg.c_str(), 0600);
    ASSERT_TRUE(atomic_write(cfg, "new").ok());
    EXPECT_EQ(read(cfg), "new");
    EXPECT_EQ(mode(cfg), 0600u);
    EXPECT_EQ(names(dir), std::vector<std::string> { "config.toml" });

    // A stale temporary of a crashed run, readable by all, does not lend its mode.
    std::ofstream(dir / ".config.toml.velorin-tmp") << "stale";
    ::chmod((dir / ".config.toml.velorin-tmp").c_str(), 0666);
    ASSERT_TRUE(atomic_write(cfg, "newer").ok());
    EXPECT_EQ(read(cfg), "newer");
    EXPECT_EQ(mode(cfg), 0600u);
    EXPECT_EQ(names(dir), std::vector<std::string> { "config.toml" });

    // A new file gets the default bits.
    ASSERT_TRUE(atomic_write(dir / "fresh.json", "{}").ok());
    EXPECT_EQ(mode(dir / "fresh.json"), 0666u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

    // A symbolic link (a dotfiles setup) stays a link; its target changes.
    fs::create_directories(dir / "dotfiles");
    std::ofstream(dir / "dotfiles" / "mcp.json") << "old";
    ::chmod((dir / "dotfiles" / "mcp.json").c_str(), 0640);
    fs::create_symlink("dotfiles/mcp.json", dir / "mcp.json");
    ASSERT_TRUE(atomic_write(dir / "mcp.json", "linked").ok());
    EXPECT_TRUE(fs::is_symlink(dir / "mcp.json"));
    EXPECT_EQ(read(dir / "dotfiles" / "mcp.json"), "linked");
    EXPECT_EQ(mode(dir / "dotfiles" / "mcp.json"), 0640u);
    EXPECT_EQ(names(dir / "dotfiles"), std::vector<std::string> { "mcp.json" });

    // A read-only file is refused and left as it was.
    std::ofstream(dir / "ro.json") << "keep";
    ::chmod((dir / "ro.json").c_str(), 0444);
    auto const ro = atomic_write(dir / "ro.json", "x");
    ASSERT_FALSE(ro.ok());
    EXPECT_EQ(ro.message(), "Permission denied");
    EXPECT_EQ(read(dir / "ro.json"), "keep");

    // A temporary planted as a link to another file is not written through.
    std::ofstream(dir / "victim") << "untouched";
    fs::create_symlink(dir / "victim", dir / ".config.toml.velorin-tmp");
    ASSERT_TRUE(atomic_write(cfg, "safe").ok());
    EXPECT_EQ(read(dir / "victim"), "untouched");
    EXPECT_EQ(read(cfg), "safe");

    // A failed rename (a directory in the way) removes its temporary.
    fs::create_directories(dir / "taken" / "inner");
    EXPECT_FALSE(atomic_write(dir / "taken", "x").ok());
    EXPECT_FALSE(fs::exists(dir / ".taken.velorin-tmp"));
}

TEST_F(Files, BackupCopiesBytesAndMode)
{
    auto const cfg = dir / "settings.json";
    std::ofstream(cfg, std::ios::binary) << std::string("{\0}", 3);
    ::chmod(cfg.c_str(), 0640);
    auto const copy = backup(cfg);
    ASSERT_TRUE(copy.ok()) << copy.message();
    EXPECT_EQ(copy->parent_path(), dir);
    EXPECT_TRUE(copy->filename().string().starts_with("settings.json.velorin-yedek-"));
    EXPECT_EQ(read(copy.value()), std::string("{\0}", 3));
    EXPECT_EQ(mode(copy.value()), 0640u);
    // Edits within one second: every backup stays, the first keeps the original.
    std::ofstream(cfg, std::ios::binary | std::ios::trunc) << "second";
    auto const again = backup(cfg);
    std::ofstream(cfg, std::ios::binary | std::ios::trunc) << "third";
    auto const third = backup(cfg);
    ASSERT_TRUE(again.ok() && third.ok());
    EXPECT_EQ(read(copy.value()), std::string("{\0}", 3));
    if (again->filename().string().starts_with(copy->filename().string())) { // the clock did not tick
        EXPECT_EQ(again->filename(), copy->filename().string() + "-1");
        EXPECT_EQ(read(again.value()), "second");
        EXPECT_EQ(read(third.value()), "third");
    }

    auto const missing = backup(dir / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "No such file or directory");
    EXPECT_EQ(sibling_base_name("/"), "config");
    EXPECT_EQ(sibling_base_name("/x/\xFF"), "config");
}

} // namespace
