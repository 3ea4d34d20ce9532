// The request resolver over a fixture site: fallbacks, percent-decoding,
// content types and which responses carry a policy.

#include "assets/assets.h"
#include "assets/table.h"

#include <gtest/gtest.h>

namespace assets {
// Sends request paths to assets::serve over the table from test_site and compares the response
// with what the site should give. One test walks a list of requests and checks status, file name,
// type and policy; the other checks bodies and that a fallback page matches the root. A path that
// matches nothing is expected to give the entry page with status 200, so the file name, not the
// status, tells a hit from a fallback.
Table const& test_site();
}

namespace {

std::string header(assets::Response const& r, std::string_view name)
{
    // Names are compared exactly, letter case included, and the first match wins. An absent header
    // and one with an empty value both come back as an empty string, which the tests read as "not
    // sent".
    for (auto const& [k, v] : r.headers)
        if (k == name)
            return v;
    return {};
}

std::string text(assets::Response const& r)
{
    return std::string(r.body.begin(), r.body.end());
}

struct Case {
    char const* request;
    char const* name;
    char const* type;
};

TEST(AssetServe, ResolvesPathsToFilesAndTypes)
{
    // Expected names have no leading slash, whatever the request had. Escapes are decoded before
    // the lookup: %2D becomes "-", and the bytes C4 9F become "ğ". In the ?v=3#top row the query
    // and fragment play no part in the match.
    Case const cases[] = {
        { "/", "index.html", "text/html" },
        { "", "index.html", "text/html" },
        { "/index.html", "index.html", "text/html" },
        { "/dashboard", "index.html", "text/html" },
        { "/chat/local-1234/x", "index.html", "text/html" },
        { "/assets/app-Ab12_-xy.js", "assets/app-Ab12_-xy.js", "text/javascript" },
        { "/assets/app%2DAb12_%2Dxy.js", "assets/app-Ab12_-xy.js", "text/javascript" },
        { "/assets/app-Ab12_-xy.js?v=3#top", "assets/app-Ab12_-xy.js", "text/javascript" },
        { "assets/app-Ab12_-xy.js", "assets/app-Ab12_-xy.js", "text/javascript" },
        { "/assets/worker-Qq9.mjs", "assets/worker-Qq9.mjs", "text/javascript" },
        { "/assets/style.css", "assets/style.css", "text/css" },
        { "/assets/logo.svg", "assets/logo.svg", "image/svg+xml" },
        { "/assets/font.woff2", "assets/font.woff2", "font/woff2" },
        { "/assets/font-copy.bin", "assets/font-copy.bin", "font/woff2" }, // by content
        { "/assets/data.json", "assets/data.json", "application/json" },
        { "/assets/blob.dat", "assets/blob.dat", "application/octet-stream" },
        { "/assets/empty.txt", "assets/empty.txt", "text/plain" },
        { "/assets/a%C4%9Fa%C3%A7.txt", "assets/ağaç.txt", "text/plain" },
        { "/about", "about.html", "text/html" },
        { "/about/", "about.html", "text/html" },
        // A name that is both a page and a folder: the page comes first.
        { "/guide", "guide.html", "text/html" },
        { "/guide/", "guide.html", "text/html" },
        { "/guide/index.html", "guide/index.html", "text/html" },
        { "/docs", "docs/index.html", "text/html" },
        { "/docs/", "docs/index.html", "text/html" },
        { "/assets/missing.js", "index.html", "text/html" },
        // Ill-formed escapes and bytes: no crash, the entry page.
        { "/%", "index.html", "text/html" },
        { "/%zz", "index.html", "text/html" },
        { "/%FF%FE", "index.html", "text/html" },
        { "/%C3", "index.html", "text/html" },
        { "/%00", "index.html", "text/html" },
        { "/../../etc/passwd", "index.html", "text/html" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto r = assets::serve(assets::test_site(), c.request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.content_type, c.type);
        bool html = std::string_view(c.name).ends_with(".html");
        // Checks both directions: a page must carry a policy and another file must not. For
        // /dashboard the expected name is index.html, so html is true and the header must be
        // there.
        EXPECT_EQ(header(r, "Content-Security-Policy").empty(), !html);
    }
}

TEST(AssetServe, ServesTheFilesBytesAndFallbackPagesTheSamePolicy)
{
    auto js = assets::serve(assets::test_site(), "/assets/app-Ab12_-xy.js");
    EXPECT_EQ(text(js), "export const answer = 42;\n");
    EXPECT_TRUE(js.headers.empty());

    // An empty file must be served as itself; treating it as not found would bring the entry
    // page's bytes instead.
    auto empty = assets::serve(assets::test_site(), "/assets/empty.txt");
    EXPECT_TRUE(empty.body.empty());

    auto root = assets::serve(assets::test_site(), "/");
    auto fallback = assets::serve(assets::test_site(), "/dashboard");
    EXPECT_EQ(text(root), text(fallback));
    EXPECT_FALSE(header(root, "Content-Security-Policy").empty());
    EXPECT_EQ(header(root, "Content-Security-Policy"), header(fallback, "Content-Security-Policy"));
}

} // namespace
