// The executable's location as text.

#include "support/temp_dir.h"
#include "app/location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace app;

TEST(AppLocation, IsTheRunningExecutable)
{
    std::string here = app_location();
    ASSERT_FALSE(here.empty());
    // canonical() follows the /proc link, so both sides name the real file.
    EXPECT_EQ(std::filesystem::path(here), std::filesystem::canonical("/proc/self/exe"));
}

TEST(AppLocation, AnswersEmptyWhenThePathCannotBeRead)
{
    EXPECT_EQ(location_from_link("/nonexistent/vz/exe"), "");
    EXPECT_EQ(location_from_link("/"), ""); // not a link
}

using testsupport::TempDir;

TEST(AppLocation, ReplacesInvalidBytesInThePath)
{
    TempDir dir;
    auto link = dir / "exe";
    // The target need not exist: symlink() stores the text as given, and that stored text is what
    // gets compared.
    ASSERT_EQ(symlink("/Volumes/velorin\xff/velorin.app", link.c_str()), 0);
    // The one byte \xff comes back as the three bytes of U+FFFD.
    EXPECT_EQ(location_from_link(link.c_str()), "/Volumes/velorin\xEF\xBF\xBD/velorin.app");

    // Longer than the first read buffer.
    auto long_link = dir / "long";
    // 3001 bytes with the slash, still below Linux's usual 4096-byte path limit, so symlink()
    // accepts it.
    std::string long_target = "/" + std::string(3000, 'a');
    ASSERT_EQ(symlink(long_target.c_str(), long_link.c_str()), 0);
    EXPECT_EQ(location_from_link(long_link.c_str()), long_target);
}
