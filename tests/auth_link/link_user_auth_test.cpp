// link_user_auth against real files in a temporary directory: every result
// code, its message, and what is left on disk.

#include "support/temp_dir.h"
#include "auth_link/link_user_auth.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using auth_link::link_user_auth;
using auth_link::LinkResult;

namespace {

// Puts a user login and a private copy or link into a temporary tree, calls link_user_auth on the
// two paths, and checks the result code, the standard error and the files left behind. SetUp
// builds the folders and the paths, write and read handle the files, and run makes the call. One
// test walks a table of starting states; the others cover a login that goes and comes back, two
// names for one file, and a user login that is itself a link.
class AuthLink : public ::testing::Test {
public:
    void SetUp() override
    {
        // create_directories also makes root itself, so SetUp works again after TearDown has
        // removed the whole tree.
        root = m_tmp.path();
        fs::create_directories(root / "user");
        fs::create_directories(root / "private");
        user = root / "user" / "auth.json";
        link = root / "private" / "auth.json";
    }
    // Also used between the rows of a table to start from an empty tree.
    void TearDown() override { fs::remove_all(root); }

    // Writes `path` with `text`, mode `mode` and a modification time of
    // `mtime` seconds since the epoch.
    static void write(fs::path const& path, std::string const& text, time_t mtime, mode_t mode = 0644)
    {
        // The unnamed stream closes at the end of this statement. Were it still open, a later
        // flush would replace the modification time set below.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        // Access and modification time both get whole seconds, so two files written with the same
        // mtime compare as exactly equal.
        struct timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    static std::string read(fs::path const& path)
    {
        // Opening follows links, so reading link gives the content of the file it leads to. A
        // missing file reads as an empty string.
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The stored target is compared, not the file it reaches, so a link to the same file by
    // another route does not count. is_symlink comes first because read_symlink throws on anything
    // that is not a link.
    bool links_to_user() const { return fs::is_symlink(link) && fs::read_symlink(link) == user; }

    LinkResult run(std::string& err)
    {
        ::testing::internal::CaptureStderr();
        // The private path goes first and the user's second. The last argument is the name that
        // appears in brackets in the expected messages.
        auto const r = link_user_auth(link, user, "codex");
        err = ::testing::internal::GetCapturedStderr();
        return r;
    }

    testsupport::TempDir m_tmp { "vz-authlink" };
    fs::path root, user, link;
};

// One starting state and its expected outcome. setup and check receive the fixture as a parameter,
// so the rows need no captures and see the paths of the current tree.
struct Case {
    char const* what;
    std::function<void(AuthLink&)> setup;
    LinkResult expected;
    std::string message; // exact standard error, or a prefix ending in "..."
    std::function<void(AuthLink&)> check;
};

// A fixed base time keeps the comparisons independent of the clock; rows move away from it by
// whole seconds.
constexpr time_t t0 = 1'700'000'000;

TEST_F(AuthLink, ResultCodesMessagesAndFiles)
{
    std::string const moved = "[codex] auth.json was a regular file newer than the user's: moved over it and relinked\n";
    std::string const relinked = "[codex] auth.json was a regular file not newer than the user's: relinked\n";
    Case const cases[] = {
        { "first use, user logged in", [](AuthLink& f) { write(f.user, "U", t0); }, LinkResult::Linked, "",
            [](AuthLink& f) { EXPECT_TRUE(f.links_to_user()); } },
        { "already linked", [](AuthLink& f) {
             write(f.user, "U", t0);
             fs::create_symlink(f.user, f.link);
         },
            LinkResult::Unchanged, "", [](AuthLink& f) { EXPECT_TRUE(f.links_to_user()); } },
        { "nothing anywhere", [](AuthLink&) {}, LinkResult::Unchanged, "",
            [](AuthLink& f) { EXPECT_FALSE(fs::exists(fs::symlink_status(f.link))); } },
        { "login made inside the app, none of the user's", [](AuthLink& f) { write(f.link, "P", t0); },
            LinkResult::Unchanged, "",
            [](AuthLink& f) {
                // symlink_status looks at the name itself, so this fails if the private login has
                // been replaced by a link, even one to a regular file.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.link)));
                EXPECT_EQ(read(f.link), "P");
            } },
        { "no user file, link to another existing file",
            [](AuthLink& f) {
                // The target exists, so this link is not dangling and must stay, unlike the one in
                // the next row.
                write(f.root / "other", "O", t0);
                fs::create_symlink(f.root / "other", f.link);
            },
            LinkResult::Unchanged, "", [](AuthLink& f) { EXPECT_TRUE(fs::is_symlink(f.link)); } },
        { "user file deleted, dangling link", [](AuthLink& f) { fs::create_symlink(f.user, f.link); },
            LinkResult::RemovedDangling, "",
            [](AuthLink& f) { EXPECT_FALSE(fs::exists(fs::symlink_status(f.link))); } },
        { "agent replaced the link with a newer file",
            [](AuthLink& f) {
                write(f.user, "old", t0);
                // One second newer is enough to win. The file starts as 0644 and must end as 0600
                // at the user's path.
                write(f.link, "refreshed", t0 + 1, 0644);
            },
            LinkResult::MovedNewer, moved,
            [](AuthLink& f) {
                EXPECT_TRUE(f.links_to_user());
                EXPECT_EQ(read(f.user), "refreshed");
                // The tokens must not become readable by others on the way.
                EXPECT_EQ(fs::status(f.user).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_write);
            } },
        { "private file with the same time", [](AuthLink& f) {
             write(f.user, "U", t0);
             // On equal times the user's file wins: only a strictly newer private file is moved
             // over it.
             write(f.link, "P", t0);
         },
            LinkResult::DiscardedOlder, relinked,
            [](AuthLink& f) {
                EXPECT_TRUE(f.links_to_user());
                EXPECT_EQ(read(f.user), "U");
            } },
        { "older private file", [](AuthLink& f) {
             write(f.user, "U", t0);
             write(f.link, "P", t0 - 60);
         },
            LinkResult::DiscardedOlder, relinked, [](AuthLink& f) { EXPECT_EQ(read(f.user), "U"); } },
        { "same file through a doubled separator", [](AuthLink& f) {
             write(f.user, "U", t0);
             // This spelling reduces to user/auth.json by text alone, so the link counts as right
             // and its target must stay exactly as written.
             fs::create_symlink(f.root.string() + "/user//./auth.json", f.link);
         },
            LinkResult::Unchanged, "",
            [](AuthLink& f) { EXPECT_EQ(fs::read_symlink(f.link).string(), f.root.string() + "/user//./auth.json"); } },
        { "same file through a linked directory", [](AuthLink& f) {
             write(f.user, "U", t0);
             fs::create_directory_symlink(f.root / "user", f.root / "alias");
             // The same file again, but through a linked directory: here the link is expected to
             // be rewritten to the user's path.
             fs::create_symlink(f.root / "alias" / "auth.json", f.link);
         },
            LinkResult::Linked, "", [](AuthLink& f) { EXPECT_TRUE(f.links_to_user()); } },
        { "link to somewhere else", [](AuthLink& f) {
             write(f.user, "U", t0);
             write(f.root / "other", "O", t0);
             fs::create_symlink(f.root / "other", f.link);
         },
            LinkResult::Linked, "",
            [](AuthLink& f) {
                EXPECT_TRUE(f.links_to_user());
                EXPECT_EQ(read(f.root / "other"), "O");
            } },
        { "dangling link while the user file exists", [](AuthLink& f) {
             write(f.user, "U", t0);
             fs::create_symlink(f.root / "gone", f.link);
         },
            LinkResult::Linked, "", [](AuthLink& f) { EXPECT_TRUE(f.links_to_user()); } },
        { "user file is itself a link to a regular file", [](AuthLink& f) {
             write(f.root / "real", "R", t0);
             // The new link must name the user's path, not the file that path leads to.
             fs::create_symlink(f.root / "real", f.user);
         },
            LinkResult::Linked, "", [](AuthLink& f) { EXPECT_TRUE(f.links_to_user()); } },
        { "directory at the link path", [](AuthLink& f) {
             write(f.user, "U", t0);
             // The directory is empty, so fs::remove would delete it; the row expects a refusal
             // that leaves it in place.
             fs::create_directory(f.link);
         },
            LinkResult::Failed, "[codex] auth link: remove old link failed: ...",
            [](AuthLink& f) { EXPECT_TRUE(fs::is_directory(f.link)); } },
        { "private home missing", [](AuthLink& f) {
             write(f.user, "U", t0);
             fs::remove(f.root / "private");
         },
            LinkResult::Failed, "[codex] auth link: create link failed: No such file or directory\n",
            [](AuthLink& f) { EXPECT_EQ(read(f.user), "U"); } },
    };

    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp only creates folders and would leave the previous row's files, so the tree is
        // cleared first. For the first row this discards the one gtest has just set up.
        TearDown();
        SetUp();
        c.setup(*this);
        std::string err;
        EXPECT_EQ(run(err), c.expected);
        // For a message ending in "..." the three dots are cut and the rest must open the output,
        // so "failed: ..." requires "failed: " followed by some system text and a newline.
        if (c.message.ends_with("..."))
            EXPECT_TRUE(err.starts_with(c.message.substr(0, c.message.size() - 3)) && err.ends_with("\n")) << err;
        else
            EXPECT_EQ(err, c.message);
        // Runs before the second call, so it sees what the first one left.
        c.check(*this);

        // A second call right after a successful one has nothing to do.
        if (c.expected != LinkResult::Failed) {
            EXPECT_EQ(run(err), LinkResult::Unchanged);
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(AuthLink, LinkComesBackOnceTheUserLogsInAgain)
{
    write(user, "U", t0);
    std::string err;
    EXPECT_EQ(run(err), LinkResult::Linked);
    // The link now points at nothing, which the next call must clean up; the login written after
    // that gets a fresh link.
    fs::remove(user);
    EXPECT_EQ(run(err), LinkResult::RemovedDangling);
    write(user, "U2", t0 + 5);
    EXPECT_EQ(run(err), LinkResult::Linked);
    EXPECT_EQ(read(link), "U2");
}

// A private home that is the user's own folder (or a hard link to the
// login): the two paths name one file, which must survive whatever the
// times say.
TEST_F(AuthLink, OneFileUnderBothNamesIsLeftAlone)
{
    for (bool hard_link : { false, true }) {
        // On the second pass private is a link to the user folder. remove_all deletes the link
        // without following it, so the login behind it survives.
        fs::remove_all(root / "private");
        write(user, "U", t0);
        if (hard_link) {
            fs::create_directories(root / "private");
            // Both names share one inode and so one modification time. Judged by time alone this
            // would be the "not newer" case, where the private file is discarded.
            fs::create_hard_link(user, link);
        } else {
            // The private path now leads to the login itself, so removing the "old link" there
            // would delete the user's only copy.
            fs::create_directory_symlink(root / "user", root / "private");
        }
        std::string err;
        EXPECT_EQ(run(err), LinkResult::Unchanged) << hard_link;
        EXPECT_EQ(err, "");
        EXPECT_EQ(read(user), "U");
        // Guards against the login having been replaced by a link to its own path.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(user)));
    }
}

} // namespace

namespace {

// A dotfiles setup: the user's login is a link into a shared folder.
TEST_F(AuthLink, AUserLoginThatIsALinkStaysThatLink)
{
    fs::create_directories(root / "shared");
    fs::path const shared = root / "shared" / "auth.json";
    for (bool dangling : { false, true }) {
        SCOPED_TRACE(dangling ? "the shared file is missing" : "the shared file exists");
        fs::remove_all(root / "private");
        // Removes the link, not the shared file, which is why shared is removed separately. On the
        // first pass shared does not exist yet, and fs::remove accepts that.
        fs::remove(user);
        fs::remove(shared);
        if (!dangling)
            write(shared, "S", t0);
        fs::create_symlink(shared, user);
        // The private home is the user's own folder: both names are the
        // user's link, which is left exactly as it is, call after call.
        fs::create_directory_symlink(root / "user", root / "private");
        // The second call shows that the first left nothing behind that would be judged
        // differently. With shared missing, the user's link dangles, yet it must not be cleaned up
        // as in the table's dangling row.
        for (int call = 0; call < 2; ++call) {
            std::string err;
            EXPECT_EQ(run(err), LinkResult::Unchanged);
            EXPECT_EQ(err, "");
            EXPECT_TRUE(fs::is_symlink(user));
            EXPECT_EQ(fs::read_symlink(user), shared);
        }
        if (!dangling) {
            EXPECT_EQ(read(shared), "S");
        }
    }

    // A private home of its own whose copy is newer: the refreshed login
    // reaches the shared file, and the user's name stays a link to it.
    fs::remove(root / "private");
    fs::create_directories(root / "private");
    // The last pass left shared missing and user dangling; writing it makes the user's link valid
    // again, with an older time than the private copy.
    write(shared, "S", t0);
    write(link, "NEW", t0 + 5, 0600);
    std::string err;
    EXPECT_EQ(run(err), LinkResult::MovedNewer);
    EXPECT_TRUE(fs::is_symlink(user));
    EXPECT_EQ(fs::read_symlink(user), shared);
    // Renaming the private file onto the user's path would replace the link there and leave "S"
    // here, so the new content has to land in the link's target.
    EXPECT_EQ(read(shared), "NEW");
    EXPECT_TRUE(links_to_user());
    // Two links are followed here: from link to user, and from user to shared.
    EXPECT_EQ(read(link), "NEW");
}

} // namespace
