// The address rules and the checks made before any connection.

#include "docfetch/address.h"
#include "docfetch/fetch.h"
#include "docfetch/url.h"

#include <gtest/gtest.h>

using namespace docfetch;

namespace {

// Checks the address rules from the inside out: the range test on parsed addresses, the refusal of
// literal hosts through the public fetch call, and the URL check that lets other literals pass.
// Two more tests cover helpers used on downloaded content, the link finder for record pages and
// the PDF signature test. The tests are tables or single calls without a server, so a wrong answer
// points at the rule itself.
TEST(Addresses, PrivateReservedAndEmbeddedRangesAreForbiddenAndPublicOnesAreNot)
{
    struct Case {
        char const* ip;
        bool forbidden;
    } const cases[] = {
        { "0.0.0.0", true }, { "10.1.2.3", true }, { "100.64.0.1", true }, { "100.128.0.1", false },
        { "127.0.0.1", true }, { "169.254.1.1", true }, { "172.16.0.1", true }, { "172.32.0.1", false },
        { "192.0.0.8", true }, { "192.0.2.1", true }, { "192.168.1.10", true }, { "198.51.100.7", true },
        { "203.0.113.9", true }, { "224.0.0.1", true }, { "240.0.0.1", true }, { "255.255.255.255", true },
        { "198.18.0.1", false }, { "8.8.8.8", false }, { "223.255.255.255", false },
        { "::", true }, { "::1", true }, { "::a00:1", true }, { "fc00::1", true }, { "fdff::1", true },
        { "fe80::1", true }, { "fec0::1", true }, { "feff::1", true }, { "ff02::1", true },
        { "2001:db8::1", true }, { "100::1", true }, { "100:0:0:1::1", false },
        { "::ffff:10.0.0.1", true }, { "::ffff:8.8.8.8", false },
        { "64:ff9b::c0a8:1", true }, { "64:ff9b::808:808", false },
        { "64:ff9b:1::c0a8:1", true }, { "64:ff9b:1:2::7f00:1", true }, { "64:ff9b:1::808:808", false },
        { "2002:c0a8:101::", true }, { "2002:808:808::1", false }, { "2606:4700::1111", false },
    };
    for (auto const& c : cases) {
        auto ip = parse_ip(c.ip);
        // Stops on a parse failure, because the next line dereferences the value.
        ASSERT_TRUE(ip) << c.ip;
        EXPECT_EQ(is_forbidden_ip(*ip), c.forbidden) << c.ip;
    }
}

TEST(Addresses, LiteralPrivateHostsInEveryNotationAreRefusedBeforeAnyConnection)
{
    // Port 9 on these addresses would hang or refuse; the answer must come
    // from the checks alone.
    struct Case {
        char const* url;
        char const* error;
    } const cases[] = {
        { "http://127.0.0.1:9/a.pdf", "yerel ağ adreslerine erişilemez" },
        { "http://2130706433:9/", "yerel ağ adreslerine erişilemez" },      // decimal
        { "http://0177.0.0.1:9/", "yerel ağ adreslerine erişilemez" },      // octal
        { "http://0x7f.0x0.0x0.0x1:9/", "yerel ağ adreslerine erişilemez" }, // hex
        { "http://0x0a000001:9/", "yerel ağ adreslerine erişilemez" },
        { "http://0.0.0.0:9/", "yerel ağ adreslerine erişilemez" },
        { "http://0:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[::1]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[::ffff:10.0.0.1]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[::ffff:7f00:1]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[64:ff9b::c0a8:1]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[64:ff9b:1::a00:1]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[2002:c0a8:101::]:9/", "yerel ağ adreslerine erişilemez" },
        { "http://[fe80::1]:9/", "yerel ağ adreslerine erişilemez" },
        { "https://192.168.1.1/", "yerel ağ adreslerine erişilemez" },
        { "ftp://example.org/a.pdf", "yalnız http/https" },
        { "file:///etc/passwd", "yalnız http/https" },
        { "https://", "geçersiz adres" },
        { "not a url", "geçersiz adres" },
    };
    for (auto const& c : cases) {
        // This call takes no substitute network, so the real address rules apply.
        auto r = doc_fetch(c.url);
        ASSERT_FALSE(r.ok()) << c.url;
        EXPECT_EQ(r.message(), c.error) << c.url;
    }
}

TEST(Addresses, LiteralAddressesOutsideTheListPassTheUrlCheck)
{
    for (auto const* u : { "http://198.18.0.1/", "https://8.8.8.8/x.pdf", "http://[2606:4700::1111]/" }) {
        auto url = parse_url(u);
        ASSERT_TRUE(url) << u;
        EXPECT_TRUE(check_url(*url).ok()) << u;
    }
}

TEST(Addresses, TheThesisLinkRunsToTheFirstDelimiterAndIsResolvedAgainstThePage)
{
    // The link is cut at a quote, an apostrophe, ">" or a space character, including the
    // multi-byte U+00A0 (c2 a0) and U+3000 (e3 80 80). What precedes the marker is ignored, even
    // another host, and "&amp;" is kept undecoded.
    struct Case {
        char const* html;
        char const* want; // empty: none
    } const cases[] = {
        { "<a href=\"TezGoster?key=AbC1&amp;x=2\">pdf</a>", "https://tez.example.org/UlusalTezMerkezi/TezGoster?key=AbC1&amp;x=2" },
        { "<a href='/T/TezGoster?key=k1'>", "https://tez.example.org/UlusalTezMerkezi/TezGoster?key=k1" }, // the link starts at the marker
        { "x https://other.example.net/TezGoster?key=z>y", "https://tez.example.org/UlusalTezMerkezi/TezGoster?key=z" },
        { "TezGoster?key=n\xc2\xa0rest", "https://tez.example.org/UlusalTezMerkezi/TezGoster?key=n" },
        { "TezGoster?key=m\xe3\x80\x80rest", "https://tez.example.org/UlusalTezMerkezi/TezGoster?key=m" },
        { "no link here", "" },
    };
    for (auto const& c : cases) {
        // The result replaces the last path segment and the query of the page, so
        // tezDetay.jsp?id=1 gives way to TezGoster?key=... in the same directory.
        auto got = yok_pdf_link("https://tez.example.org/UlusalTezMerkezi/tezDetay.jsp?id=1", c.html);
        if (!*c.want)
            EXPECT_FALSE(got) << c.html;
        else
            EXPECT_EQ(got.value_or("<none>"), c.want) << c.html;
    }
}

TEST(Addresses, ThePdfSignatureCountsOnlyWithinTheFirst1024Bytes)
{
    // The five signature bytes must fit entirely: 1019 + 5 = 1024 is the last position that
    // counts, and 1020 + 5 = 1025 is one byte too far.
    EXPECT_TRUE(has_pdf_signature(std::string(1019, ' ') + "%PDF-1.7"));
    EXPECT_FALSE(has_pdf_signature(std::string(1020, ' ') + "%PDF-1.7"));
    EXPECT_TRUE(has_pdf_signature("%PDF-"));
    // Four bytes are shorter than the signature, so the search must cope with input that ends
    // early.
    EXPECT_FALSE(has_pdf_signature("%PDF"));
}

} // namespace
