// The compiled policy and its per-page amendment (nonces, digests).

#include "assets/assets.h"
#include "assets/csp.h"
#include "assets/table.h"

#include <charconv>
#include <gtest/gtest.h>
#include <map>

namespace assets {
// Declared by hand inside namespace assets; within the unnamed namespace below it would be a
// different function and would not link.
Table const& test_site();
}

namespace {

// "a x y; b z" -> {a: "x y", b: "z"}, failing on a repeated directive.
std::map<std::string, std::string> parse(std::string const& policy, std::size_t* count = nullptr)
{
    // For "a x y; b z" (10 characters) the first part ends at 5 and pos moves to 7; the second
    // ends at 10 and pos becomes 12, which stops the loop. The directive count is kept apart from
    // the map, because a repeated name would overwrite its entry and vanish from the map's size.
    std::map<std::string, std::string> out;
    std::size_t n = 0, pos = 0;
    while (pos <= policy.size()) {
        std::size_t end = policy.find("; ", pos);
        if (end == std::string::npos)
            end = policy.size();
        std::string part = policy.substr(pos, end - pos);
        std::size_t space = part.find(' ');
        std::string name = part.substr(0, space);
        EXPECT_FALSE(out.contains(name)) << "repeated " << name;
        // A directive without a space has no sources and maps to an empty string.
        out[name] = space == std::string::npos ? "" : part.substr(space + 1);
        ++n;
        pos = end + 2;
    }
    if (count)
        *count = n;
    return out;
}

// Gives an empty string when the header is absent, so a comparison with the expected policy fails
// instead of reading a missing entry.
std::string policy_of(assets::Response const& r)
{
    for (auto const& [k, v] : r.headers)
        if (k == "Content-Security-Policy")
            return v;
    return {};
}

TEST(Csp, CompiledPolicyHasTheElevenDirectives)
{
    std::size_t count = 0;
    auto p = parse(assets::csp::serialise(assets::csp::compiled()), &count);
    // Count and map size together prove eleven directives with eleven different names; the values
    // below then cover each of them.
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(p.size(), 11u);
    EXPECT_EQ(p["default-src"], "'self' zelt://localhost");
    EXPECT_EQ(p["connect-src"],
        "'self' zelt://localhost https://*.googleapis.com wss://*.googleapis.com https://*.firebaseio.com "
        "wss://*.firebaseio.com https://*.firebaseapp.com https://velorin.ai https://*.velorin.ai");
    EXPECT_EQ(p["script-src"], "'self' 'wasm-unsafe-eval'");
    EXPECT_EQ(p["style-src"], "'self' 'unsafe-inline'");
    EXPECT_EQ(p["img-src"], "'self' data: blob: https:");
    EXPECT_EQ(p["font-src"], "'self' data:");
    EXPECT_EQ(p["worker-src"], "'self' blob:");
    EXPECT_EQ(p["base-uri"], "'self'");
    EXPECT_EQ(p["form-action"], "'none'");
    EXPECT_EQ(p["frame-src"], "'none'");
    EXPECT_EQ(p["object-src"], "'none'");
}

TEST(Csp, EachNoncePlaceholderGetsItsOwnFreshNumber)
{
    auto const& site = assets::test_site();
    auto r = assets::serve(site, "/docs/");
    std::string html(r.body.begin(), r.body.end());
    // A leftover placeholder would be a nonce that the policy does not list, and the browser would
    // block that element.
    EXPECT_EQ(html.find("__VZ_"), std::string::npos);

    std::vector<std::string> nonces;
    // Steps past the 7 characters of nonce=" and takes the text up to the closing quote; the next
    // search goes on from there.
    for (std::size_t pos = 0; (pos = html.find("nonce=\"", pos)) != std::string::npos;) {
        pos += 7;
        nonces.push_back(html.substr(pos, html.find('"', pos) - pos));
    }
    ASSERT_EQ(nonces.size(), 3u); // script, style, script in page order
    for (auto const& n : nonces) {
        std::uint64_t v = 0;
        // The number must fit 64 bits and use up the whole text, so a nonce such as "12ab" fails
        // on the end pointer.
        auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
        EXPECT_TRUE(ec == std::errc() && ptr == n.data() + n.size()) << n;
    }
    // The two scripts must not share a nonce even though both end up in the same directive.
    EXPECT_NE(nonces[0], nonces[2]);

    auto p = parse(policy_of(r));
    // The order is part of the expectation: compiled sources, script nonces in page order, digests
    // of the site's script files, then digests of this page's inline scripts.
    std::string script = "'self' 'wasm-unsafe-eval' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[2] + "'";
    for (auto d : site.script_digests)
        script += " " + std::string(d);
    auto page = assets::page_digests(site, "/docs/index.html");
    ASSERT_EQ(page.size(), 2u); // the two inline scripts
    for (auto d : page)
        script += " " + std::string(d);
    EXPECT_EQ(p["script-src"], script);
    // The style nonce goes to style-src alone and brings no digests with it.
    EXPECT_EQ(p["style-src"], "'self' 'unsafe-inline' 'nonce-" + nonces[1] + "'");

    // The same page under its full path. A second request must draw new nonces, so the body
    // differs from the first one.
    auto again = assets::serve(site, "/docs/index.html");
    EXPECT_NE(std::string(again.body.begin(), again.body.end()), html);
}

TEST(Csp, AmendingAddsSelfAndCreatesAMissingScriptDirective)
{
    std::string_view const digests[] = { "'sha256-AAAA'", "'sha256-BBBB'" };

    // Not const because for_page takes the page text to replace placeholders in it; the last check
    // shows that text without any stays as it was.
    std::string html = "<p>no placeholders</p>";
    assets::csp::Policy bare { { "default-src", "'none'" } };
    // The new script-src starts with 'self', since from then on default-src no longer applies to
    // scripts. default-src itself is left alone.
    EXPECT_EQ(assets::csp::for_page(html, bare, digests),
        "default-src 'none'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");

    assets::csp::Policy no_self { { "script-src", "'wasm-unsafe-eval'" } };
    // 'self' is added after the existing source and before the digests, so the sources already
    // present keep their place.
    EXPECT_EQ(assets::csp::for_page(html, no_self, digests),
        "script-src 'wasm-unsafe-eval' 'self' 'sha256-AAAA' 'sha256-BBBB'");

    // Nothing to add: the policy stays as compiled.
    auto compiled = assets::csp::compiled();
    EXPECT_EQ(assets::csp::for_page(html, compiled, {}), assets::csp::serialise(compiled));
    EXPECT_EQ(html, "<p>no placeholders</p>");
}

} // namespace
