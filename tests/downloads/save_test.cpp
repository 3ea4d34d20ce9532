// Saving into the Downloads folder: free names, exclusive creation under
// races from threads and another process, links and directories at the
// chosen name, the size cap, the folder setting and the reveal refusals.

#include "downloads/downloads.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace downloads;

namespace {

// Makes real files in a temporary folder to check which names write_new picks, how save_download
// treats header and body, where downloads_dir finds the folder and what download_reveal agrees to
// show. Folder points the downloads setting at its own directory and clears it again, but does not
// create it: tests that place entries there themselves call downloads_dir first, which does. That
// setting and the environment variables belong to the whole process, so these tests cannot run
// side by side in one process.
std::string read(fs::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

std::set<std::string> names_in(fs::path const& dir)
{
    std::set<std::string> out;
    for (auto const& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// The name goes into x-name exactly as given, so a caller that wants percent-encoding has to pass
// it already encoded.
app::Request raw(std::string const& name, std::size_t size, char fill = 'x')
{
    app::Request r;
    r.body = app::Bytes(size, static_cast<std::uint8_t>(fill));
    r.headers = { { "x-name", name } };
    return r;
}

// The test folder for the length of one test.
struct Folder {
    // tmp has to stay ahead of dir, which is built from its path. On the way out the destructor
    // body clears the setting first, and only then is the directory given up.
    testsupport::TempDir tmp { "vz-downloads" };
    fs::path dir = fs::path(tmp.path()) / "İndirilenler";
    Folder() { set_downloads_dir_for_tests(dir); }
    ~Folder() { set_downloads_dir_for_tests({}); }
};

} // namespace

TEST(Save, TakenNamesGetTheNextNumber)
{
    Folder f;
    // The names in a list are the results of saving the same name again and again, so their order
    // matters. "..gizli" loses its dots before numbering starts, hence "gizli" and then "gizli
    // (1)".
    struct Case {
        char const* name;
        std::vector<std::string> expected;
    } const cases[] = {
        { "rapor.pdf", { "rapor.pdf", "rapor (1).pdf", "rapor (2).pdf" } },
        { "arsiv.tar.gz", { "arsiv.tar.gz", "arsiv.tar (1).gz" } },
        { "notlar", { "notlar", "notlar (1)" } },
        { "..gizli", { "gizli", "gizli (1)" } },
    };
    ASSERT_TRUE(downloads_dir());
    for (auto const& c : cases)
        for (auto const& want : c.expected) {
            auto p = write_new(f.dir, c.name, "b");
            ASSERT_TRUE(p) << p.message();
            EXPECT_EQ(*p, f.dir / want);
        }
}

TEST(Save, NeverWritesThroughALinkOrOverADirectory)
{
    Folder f;
    ASSERT_TRUE(downloads_dir());
    auto outside = fs::path(f.tmp.path()) / "outside.txt";
    std::ofstream(outside) << "kalsin";
    fs::create_symlink(outside, f.dir / "a.txt");                           // a link to a file
    // An existence check that follows links calls this name free, since the target is missing.
    // Writing through it would create yok.txt outside the folder, which is checked at the end.
    fs::create_symlink(fs::path(f.tmp.path()) / "yok.txt", f.dir / "b.txt"); // a dangling link
    fs::create_directory(f.dir / "c.txt");                                   // a directory
    for (auto n : { "a", "b", "c" }) {
        auto p = write_new(f.dir, std::string(n) + ".txt", "yeni");
        ASSERT_TRUE(p) << p.message();
        EXPECT_EQ(*p, f.dir / (std::string(n) + " (1).txt"));
        EXPECT_EQ(read(*p), "yeni");
    }
    EXPECT_EQ(read(outside), "kalsin");
    EXPECT_FALSE(fs::exists(fs::path(f.tmp.path()) / "yok.txt"));
    EXPECT_TRUE(fs::is_directory(f.dir / "c.txt"));
}

TEST(Save, RacingSavesNeverShareANameAcrossThreadsAndProcesses)
{
    Folder f;
    ASSERT_TRUE(downloads_dir());
    constexpr int per_process = 40, threads = 8, per_thread = 10;
    // Another process saving the same name at the same time.
    int go[2];
    // The pipe is a starting gate. Nothing is ever written to it: the child's read returns at end
    // of file, once the parent closes the write end after creating its threads. The child must
    // close its own copy of that end first, or its read would never finish.
    ASSERT_EQ(::pipe(go), 0);
    // The fork comes before the threads exist, because a child gets only the forking thread and
    // could inherit locks that the others held.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves only through _exit, so it neither runs the destructor of Folder, which
    // would pull the directory from under the parent, nor goes on into the rest of the test run.
    if (child == 0) {
        ::close(go[1]);
        char c;
        (void)::read(go[0], &c, 1);
        for (int i = 0; i < per_process; ++i)
            if (!write_new(f.dir, "ayni.pdf", "child"))
                ::_exit(1);
        ::_exit(0);
    }
    ::close(go[0]);
    std::vector<std::thread> pool;
    std::atomic<int> failures { 0 };
    // t is captured by value, as the loop moves on while the thread is still running.
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                if (!write_new(f.dir, "ayni.pdf", "thread " + std::to_string(t)))
                    ++failures;
        });
    ::close(go[1]);
    for (auto& t : pool)
        t.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    auto names = names_in(f.dir);
    // 40 saves from the child and 8 * 10 from the threads make 120 entries. A shared name would
    // leave fewer, a forgotten temporary file more.
    EXPECT_EQ(names.size(), std::size_t(per_process + threads * per_thread));
    int from_child = 0;
    for (auto const& n : names)
        from_child += read(f.dir / n) == "child";
    EXPECT_EQ(from_child, per_process); // no file written twice
}

TEST(Save, SaveDownloadTakesTheHeaderNameAndCapsTheSize)
{
    Folder f;
    // Percent-encoded UTF-8, as encodeURIComponent sends it.
    auto p = save_download(raw("%C4%B0%C3%A7tihat%20rapor%2F1.pdf", 3));
    ASSERT_TRUE(p) << p.message();
    // %C4%B0 is "İ", %C3%A7 is "ç" and %20 a blank. %2F decodes to "/", which then turns into "_",
    // so decoding has to come before sanitising; the other way round a slash would get into the
    // name.
    EXPECT_EQ(*p, (f.dir / "İçtihat rapor_1.pdf").string());
    // A header that is not plain ASCII is no name; a lone "%" stays.
    app::Request r = raw("x", 1);
    r.headers = { { "x-name", "rapor\xc3\xa7.pdf" } };
    EXPECT_EQ(save_download(std::move(r)).value(), (f.dir / "indirilen-dosya").string());
    EXPECT_EQ(save_download(raw("100%.txt", 1)).value(), (f.dir / "100%.txt").string());

    // The cap is inclusive: exactly max_bytes is saved whole, one byte more is refused and leaves
    // no file.
    EXPECT_EQ(save_download(raw("tam.bin", max_bytes)).value(), (f.dir / "tam.bin").string());
    EXPECT_EQ(fs::file_size(f.dir / "tam.bin"), max_bytes);
    auto big = save_download(raw("fazla.bin", max_bytes + 1));
    EXPECT_EQ(big.message(), text_too_large);
    EXPECT_FALSE(fs::exists(f.dir / "fazla.bin"));

    // This request has a name but no raw bytes set as its body, and a name alone is not enough.
    app::Request json;
    json.headers = { { "x-name", "a.txt" } };
    EXPECT_EQ(save_download(std::move(json)).message(), text_invalid);
}

TEST(Save, AFolderThatCannotBeMadeFailsWithItsReason)
{
    testsupport::TempDir tmp("vz-downloads");
    std::ofstream(tmp / "dosya") << "x";
    // In the first case a plain file sits where the folder should be, in the second it sits where
    // the parent should be.
    for (auto bad : { tmp / "dosya", tmp / "dosya/alt" }) {
        set_downloads_dir_for_tests(bad);
        auto r = save_download(raw("a.txt", 1));
        // rfind with position 0 is a starts-with test; the reason that follows the fixed text may
        // vary.
        EXPECT_EQ(r.message().rfind(text_no_folder, 0), 0u) << r.message();
    }
    // A dangling link as the folder itself.
    fs::create_symlink(tmp / "yok", tmp / "bag");
    set_downloads_dir_for_tests(tmp / "bag");
    EXPECT_FALSE(save_download(raw("a.txt", 1)));
    EXPECT_FALSE(fs::exists(tmp / "yok"));
    set_downloads_dir_for_tests({});
}

TEST(Save, TheFolderComesFromTheUserDirsSetting)
{
    testsupport::TempDir home("vz-home");
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // An empty setting, "$HOME/" (the home directory itself) and a relative path all fall back to
    // Downloads under HOME. Inside the quotes \" stands for a plain quote.
    struct Case {
        std::string file;
        fs::path expected;
    } const cases[] = {
        { "", fs::path(home.path()) / "Downloads" },
        { "# yorum\nXDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n", fs::path(home.path()) / "İndirilenler" },
        { "XDG_DOWNLOAD_DIR=\"" + home.path() + "/mutlak \\\"x\\\"\"\n", fs::path(home.path()) / "mutlak \"x\"" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", fs::path(home.path()) / "Downloads" },
        { "XDG_DOWNLOAD_DIR=\"goreli\"\n", fs::path(home.path()) / "Downloads" },
    };
    for (auto const& c : cases) {
        // Each case overwrites the same file, so downloads_dir has to read it anew on every call;
        // a remembered answer would fail from the second case on.
        home.write(".config/user-dirs.dirs", c.file);
        auto d = downloads_dir();
        ASSERT_TRUE(d) << d.message();
        EXPECT_EQ(*d, c.expected) << c.file;
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
    ::unsetenv("HOME");
    EXPECT_EQ(downloads_dir().message(), text_no_folder);
}

TEST(Save, OnlyFilesInsideTheFolderAreRevealedAndTheCheckedPathIsShown)
{
    Folder f;
    ASSERT_TRUE(downloads_dir());
    auto outside = fs::path(f.tmp.path()) / "dis.txt";
    std::ofstream(outside) << "x";
    // The link's own path lies inside the folder, but it resolves to a file outside, so comparing
    // the text of the paths would wrongly accept it.
    fs::create_symlink(outside, f.dir / "bag.txt");
    auto inside = write_new(f.dir, "rapor.pdf", "x").value();
    for (auto bad : { outside.string(), (f.dir / "bag.txt").string(), (f.dir / "yok.pdf").string(), std::string(),
             (f.dir / ".." / "dis.txt").string(), fs::path(f.tmp.path()).string() })
        EXPECT_EQ(download_reveal(bad).message(), text_not_found) << bad;

    // No session bus in tests: the opener shows the folder, named by the
    // canonical path even when asked through "..".
    auto log = fs::path(f.tmp.path()) / "opened.log";
    auto opener = f.tmp.write("fake-open", "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >> '" + log.string() + "'\n");
    ::setenv("VELORIN_ZELT_OPENER", opener.c_str(), 1);
    ASSERT_TRUE(download_reveal((f.dir / ".." / "İndirilenler" / "rapor.pdf").string()));
    // The opener may still be running when download_reveal returns, so the log is polled, for up
    // to 600 * 50 ms = 30 s.
    for (int i = 0; i < 600 && read(log).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The script puts brackets around each argument, so this also shows that the opener got
    // exactly one.
    EXPECT_EQ(read(log), "[" + f.dir.string() + "]\n");
    ::setenv("VELORIN_ZELT_OPENER", (fs::path(f.tmp.path()) / "yok").c_str(), 1);
    // The file itself can be shown; only the opener is missing, and that must come back as a
    // failure.
    EXPECT_FALSE(download_reveal(inside.string()));
    ::unsetenv("VELORIN_ZELT_OPENER");
}
