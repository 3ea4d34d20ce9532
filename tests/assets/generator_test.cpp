// The build-time generator as a program: deterministic output, and a
// refusal (non-zero exit, no output) for a folder without an entry page.

#include "support/temp_dir.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs the generator through the shell on a small site under a temporary root, then checks its
// exit code and the files it leaves. put fills the in folder, run turns it into out, and get reads
// a result back, so inputs must be written before run and results read after it.
class Generator : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = m_tmp.path();
        fs::create_directories(m_root / "in" / "assets");
    }

    void put(std::string const& rel, std::string const& data)
    {
        // The stream creates no folders, so rel must lie in the root or in assets, which SetUp
        // made.
        std::ofstream(m_root / "in" / rel, std::ios::binary) << data;
    }
    std::string get(std::string const& rel)
    {
        std::ifstream in(m_root / "out" / rel, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int run()
    {
        std::string cmd = std::string("'") + VZ_EMBED_ASSETS + "' --input '" + (m_root / "in").string()
            + "' --output-dir '" + (m_root / "out").string() + "' --name gen_test >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // system returns a wait status, not an exit code: exit 1 arrives as 256 on Linux and has
        // to be unpacked. An end by signal gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testsupport::TempDir m_tmp { "vz-embed" };
    fs::path m_root;
};

TEST_F(Generator, SameFolderGivesIdenticalOutput)
{
    put("index.html", "<!doctype html><script>inline()</script><script src=\"/assets/a.js\"></script>");
    put("assets/a.js", "console.log('a')\n");
    put("assets/b.mjs", "export {}\n");
    ASSERT_EQ(run(), 0);
    std::string cpp = get("gen_test.cpp"), s = get("gen_test.S"), bin = get("gen_test.bin");
    EXPECT_NE(cpp.find("\"/assets/a.js\"sv"), std::string::npos);
    EXPECT_NE(s.find(".incbin"), std::string::npos);
    EXPECT_NE(s.find(".section .note.GNU-stack"), std::string::npos);
    // One inline script on the page: it has a digest list of its own.
    EXPECT_NE(cpp.find("k_page_digests_"), std::string::npos);

    // The second run writes over the first one's output, so files already in out must not change
    // the result.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(get("gen_test.cpp"), cpp);
    EXPECT_EQ(get("gen_test.S"), s);
    EXPECT_EQ(get("gen_test.bin"), bin);
}

TEST_F(Generator, RefusesAFolderWithoutEntryPage)
{
    put("assets/a.js", "1");
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(fs::exists(m_root / "out" / "gen_test.cpp"));
}

} // namespace
