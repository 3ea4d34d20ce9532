// The executable's location as text.

#include "app/location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace app;

TEST(AppLocation, IsTheRunningExecutable)
{
    std::string here = app_location();
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(std::filesystem::path(here), std::filesystem::canonical("/proc/self/exe"));
}

TEST(AppLocation, AnswersEmptyWhenThePathCannotBeRead)
{
    EXPECT_EQ(location_from_link("/nonexistent/vz/exe"), "");
    EXPECT_EQ(location_from_link("/"), ""); // not a link
}

namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/vz-location-XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

} // namespace

TEST(AppLocation, ReplacesInvalidBytesInThePath)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    auto link = dir.path / "exe";
    ASSERT_EQ(symlink("/Volumes/velorin\xff/velorin.app", link.c_str()), 0);
    EXPECT_EQ(location_from_link(link.c_str()), "/Volumes/velorin\xEF\xBF\xBD/velorin.app");

    // Longer than the first read buffer.
    auto long_link = dir.path / "long";
    std::string long_target = "/" + std::string(3000, 'a');
    ASSERT_EQ(symlink(long_target.c_str(), long_link.c_str()), 0);
    EXPECT_EQ(location_from_link(long_link.c_str()), long_target);
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPartOnce)
{
    std::string const r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    for (auto const& c : std::vector<Case> {
             { "", "" },
             { "/Applications/velorin.app", "/Applications/velorin.app" },
             { "ğüşıöç €𝄞", "ğüşıöç €𝄞" },
             { "a\xff"
               "b",
                 "a" + r + "b" },
             { "\xE2\x82", r },                // truncated three-byte form: one replacement
             { "\xE2\x82x", r + "x" },
             { "\xC0\xAF", r + r },            // overlong: two
             { "\xED\xA0\x80", r + r + r },    // surrogate: three
             { "\xF4\x90\x80\x80", r + r + r + r }, // above U+10FFFF
             { "\xF0\x9F\x98", r },
             { "\x80\x80", r + r },
         }) {
        EXPECT_EQ(to_utf8_lossy(c.in), c.out);
    }
}
