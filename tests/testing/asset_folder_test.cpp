// A folder of page files served through the asset table must answer every
// request exactly as the same files embedded at build time do.

#include "assets/assets.h"
#include "assets/table.h"
#include "support/temp_dir.h"
#include "testing/asset_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace assets {
// The embedded side of the comparison.
Table const& test_site();
}

namespace {

// Names are compared with exact case. A missing header gives "", so a response without a policy
// passes through without_nonces unchanged.
std::string header(assets::Response const& r, std::string_view name)
{
    for (auto const& [k, v] : r.headers)
        if (k == name)
            return v;
    return {};
}

// Nonces are fresh per response: each one becomes "N" in the policy and
// the page alike.
std::pair<std::string, std::string> without_nonces(assets::Response const& r)
{
    std::string policy = header(r, "Content-Security-Policy");
    std::string body(r.body.begin(), r.body.end());
    std::string const mark = "'nonce-";
    // The mark itself stays in the policy, so the search resumes one past it. "'nonce-ab12'"
    // becomes "'nonce-N'", and each "ab12" in the body becomes "N".
    for (std::size_t at = policy.find(mark); at != std::string::npos; at = policy.find(mark, at + 1)) {
        std::size_t from = at + mark.size();
        std::string nonce = policy.substr(from, policy.find('\'', from) - from);
        policy.replace(from, nonce.size(), "N");
        // An empty nonce would match at the start of the body again and again, so it is skipped.
        for (std::size_t b; !nonce.empty() && (b = body.find(nonce)) != std::string::npos;)
            body.replace(b, nonce.size(), "N");
    }
    return { policy, body };
}

TEST(AssetFolder, AFolderIsServedExactlyAsTheSameFilesEmbeddedAtBuildTime)
{
    auto folder = testing_hooks::load_asset_folder(VZ_TEST_SITE_DIR);
    ASSERT_TRUE(folder) << folder.message();
    // Covers pages, nested folders, an empty file, percent-encoded UTF-8, bytes that are not valid
    // UTF-8, a missing asset and a path that climbs out of the root. No status is spelled out: the
    // two tables only have to agree.
    for (char const* path : { "/", "/index.html", "/dashboard", "/assets/app-Ab12_-xy.js", "/assets/worker-Qq9.mjs",
             "/assets/style.css", "/assets/font-copy.bin", "/assets/empty.txt", "/assets/a%C4%9Fa%C3%A7.txt", "/about",
             "/guide", "/guide/index.html", "/docs/", "/assets/missing.js", "/%FF%FE", "/../../etc/passwd" }) {
        SCOPED_TRACE(path);
        auto got = assets::serve(**folder, path);
        auto want = assets::serve(assets::test_site(), path);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.content_type, want.content_type);
        // Only the number of headers is compared here, as the nonces make the policy values
        // differ; the next check compares the policy text.
        EXPECT_EQ(got.headers.size(), want.headers.size());
        EXPECT_EQ(without_nonces(got), without_nonces(want));
    }
}

TEST(AssetFolder, AFolderWithoutItsEntryPageOrUnreadableIsRefused)
{
    testsupport::TempDir dir("vz-asset-folder");
    // The folder has an asset, so the refusal comes from the absent entry page and not from an
    // empty folder.
    dir.write("assets/app.js", "export {};\n");
    auto missing = testing_hooks::load_asset_folder(dir.path());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("index.html missing"), std::string::npos) << missing.message();
    // This path is never created, so the load must fail on listing it.
    auto absent = testing_hooks::load_asset_folder(dir / "nowhere");
    ASSERT_FALSE(absent);
    EXPECT_NE(absent.message().find("list "), std::string::npos) << absent.message();
}

} // namespace
