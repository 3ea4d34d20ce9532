// The program's own table against the folder it was built from
// (VZ_WEB_ASSETS_DIR: the web build's output, or the placeholder page).

#include "assets/assets.h"
#include "assets/table.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sodium.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which then shows as a content mismatch.
std::string read(fs::path const& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds keys in the form the embedded table uses: a leading slash and the path relative to the
// root with forward slashes. Directories get no entry of their own.
std::map<std::string, fs::path> source_files()
{
    std::map<std::string, fs::path> out;
    fs::path root = VZ_WEB_ASSETS_DIR;
    for (auto const& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out["/" + e.path().lexically_relative(root).generic_string()] = e.path();
    return out;
}

// Produces a CSP source such as 'sha256-...' with its single quotes, which the policy syntax
// requires. The 32 hash bytes become 44 base64 characters plus a terminating zero; the buffer
// macro counts that zero, and the string conversion depends on it.
std::string digest(std::string const& bytes)
{
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, h, sizeof h, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

TEST(EmbeddedAssets, EveryFileRoundTripsByteForByte)
{
    auto files = source_files();
    auto entries = assets::entries();
    std::set<std::string> keys;
    for (auto const& e : entries)
        keys.insert(std::string(e.key));
    std::set<std::string> expected;
    for (auto const& [k, _] : files)
        expected.insert(k);
    // Equality catches both directions: a source file left out of the table and an entry whose
    // file is gone.
    EXPECT_EQ(keys, expected);

    for (auto const& [key, path] : files) {
        SCOPED_TRACE(key);
        std::string want = read(path);
        // unpack() gives the stored content alone and serve() below the full response, so a
        // mismatch shows which of the two changed the bytes.
        auto got = assets::unpack(key);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(std::string(got->begin(), got->end()), want);
        // The page carries no nonce placeholder, so even HTML is served as built.
        auto served = assets::serve(key);
        // The response name is the key without its leading slash, "index.html" for "/index.html".
        EXPECT_EQ(served.name, key.substr(1));
        EXPECT_EQ(std::string(served.body.begin(), served.body.end()), want);
    }
}

TEST(EmbeddedAssets, EntryPagePolicyListsEveryScriptDigestInOrder)
{
    // sodium_init() returns 1 when the library is already set up, so a negative value is the one
    // failure.
    ASSERT_GE(sodium_init(), 0);
    std::vector<std::string> digests;
    for (auto const& [key, path] : source_files())
        if (key.ends_with(".js") || key.ends_with(".mjs"))
            digests.push_back(digest(read(path)));
    // Sorted by digest text and not by file name, so the expected policy does not depend on the
    // order in which the folder is walked.
    std::sort(digests.begin(), digests.end());
    // Without at least one script the comparison below would prove nothing about digests.
    ASSERT_FALSE(digests.empty());

    auto r = assets::serve("/");
    // Exactly one header, which makes the index 0 below valid.
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0].first, "Content-Security-Policy");
    std::string const& policy = r.headers[0].second;

    std::set<std::string> names;
    std::size_t directives = 0;
    std::string script_src;
    for (std::size_t pos = 0; pos <= policy.size();) {
        // When no separator is left, find() returns npos, the largest size_t, and min() turns it
        // into the end of the policy. pos then lands two past the end and the loop stops.
        std::size_t end = std::min(policy.find("; ", pos), policy.size());
        std::string part = policy.substr(pos, end - pos);
        std::string name = part.substr(0, part.find(' '));
        names.insert(name);
        ++directives;
        if (name == "script-src")
            script_src = part.substr(name.size() + 1);
        pos = end + 2;
    }
    // Both numbers are needed: a repeated directive would raise the first and leave the second
    // behind.
    EXPECT_EQ(directives, 11u);
    EXPECT_EQ(names.size(), 11u);

    // No nonce is expected here because the entry page has no placeholders; each script is covered
    // by 'self' and its digest.
    std::string want = "'self' 'wasm-unsafe-eval'";
    for (auto const& d : digests)
        want += " " + d;
    EXPECT_EQ(script_src, want);
}

// The entry page's shape that the host relies on: its script and style
// come from /assets/ (covered by 'self' and the digests), nothing inline.
TEST(EmbeddedAssets, EntryPageLoadsItsBundleWithoutInlineCode)
{
    auto page = assets::unpack("/index.html");
    ASSERT_TRUE(page.has_value());
    std::string html(page->begin(), page->end());
    EXPECT_NE(html.find("lang=\"tr\""), std::string::npos);
    EXPECT_NE(html.find("<title>velorin</title>"), std::string::npos);
    EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);

    int modules = 0;
    // Looks at opening tags: "</script" does not contain "<script". After each tag the search goes
    // on from its ">", so the loop always moves forward.
    for (std::size_t pos = 0; (pos = html.find("<script", pos)) != std::string::npos;) {
        std::size_t end = html.find('>', pos);
        // The 7 is the length of "<script", which leaves just the attributes up to the closing
        // bracket.
        std::string attrs = html.substr(pos + 7, end - pos - 7);
        pos = end;
        EXPECT_NE(attrs.find("src=\"/assets/"), std::string::npos) << "inline script: " << attrs;
        if (attrs.find("type=\"module\"") != std::string::npos && attrs.find("crossorigin") != std::string::npos)
            ++modules;
    }
    // Further script tags may exist as long as they load from /assets/, but just one may be a
    // crossorigin module.
    EXPECT_EQ(modules, 1);
    // Matches the attributes in this exact order, so a build tool that writes them differently
    // fails here even if the page would still load.
    std::size_t link = html.find("<link rel=\"stylesheet\" crossorigin href=\"/assets/");
    // Has to stop the test on failure, because the next search starts from this position.
    ASSERT_NE(link, std::string::npos);
    // The 6 skips href=" so that the text up to the next quote is the bare path.
    std::size_t href = html.find("href=\"", link) + 6;
    EXPECT_TRUE(html.substr(href, html.find('"', href) - href).ends_with(".css"));
    EXPECT_EQ(html.find("<style"), std::string::npos);
}

} // namespace
