// The fetcher against real HTTP servers on 127.0.0.1. Names ending in
// ".test" are answered by the test's own lookup; inside these tests (and
// only here) loopback counts as public, so a server on 127.0.0.1 stands for
// a public one and 10.0.0.0/8 for the user's network.

#include "docfetch/fetch.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>

using namespace docfetch;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using testsupport::LoopbackHttp;

namespace {

// Drives the fetcher through an injected network made of two functions, a name lookup and a rule
// for forbidden addresses, against loopback servers. The tests follow a download along its path:
// URL check, lookup, the check at the socket, redirects, the record page, the size limit and the
// signature. Failures are told apart by their error text, so the texts are part of what is fixed
// here. Where it matters that something was not sent, the server's request log is read.
IpAddr ip(char const* text) { return *parse_ip(text); }

std::string text(std::vector<std::uint8_t> const& b) { return std::string(b.begin(), b.end()); }

// Exempts IPv4 127.x.x.x and nothing else. The IPv6 loopback ::1 and the private ranges still go
// through the real rule, so the refusals tested below are genuine.
bool forbidden_but_loopback(IpAddr const& a)
{
    if (!a.v6 && a.bytes[0] == 127)
        return false;
    return is_forbidden_ip(a);
}

// A lookup by table; "rebind.test" answers public once, then private.
Network test_network(std::shared_ptr<std::atomic<int>> rebind_calls = std::make_shared<std::atomic<int>>(0))
{
    // The counter is held by shared pointer because the lookup outlives this function and copies
    // of the Network must go on counting together. The default argument is evaluated per call, so
    // each network made without an argument starts again at zero.
    return Network {
        .lookup = [rebind_calls](std::string const& host) -> util::Result<std::vector<IpAddr>> {
            // An unknown name falls through to an empty list, the same answer as nothing.test
            // gives.
            static std::map<std::string, std::vector<char const*>> const table {
                { "docs.test", { "127.0.0.1" } },
                { "other.test", { "127.0.0.1" } },
                { "lan.test", { "192.168.1.10" } },
                { "mixed.test", { "10.0.0.5", "127.0.0.1" } },
                { "nothing.test", {} },
            };
            if (host == "rebind.test")
                return std::vector<IpAddr> { ip((*rebind_calls)++ == 0 ? "127.0.0.1" : "10.0.0.1") };
            auto it = table.find(host);
            if (it == table.end())
                return std::vector<IpAddr> {};
            std::vector<IpAddr> out;
            for (auto const* t : it->second)
                out.push_back(ip(t));
            return out;
        },
        .forbidden = forbidden_but_loopback,
    };
}

// Puts offset filler bytes before the signature and pads the body to size. For offset 1019 that is
// 1019 + 9 = 1028 bytes plus 3068 of padding, 4096 in total.
std::string pdf_body(std::size_t offset, std::size_t size = 4096)
{
    std::string b(offset, 'x');
    b += "%PDF-1.7\n";
    // Guards the unsigned subtraction, which would wrap around if the body were already longer
    // than size.
    if (b.size() < size)
        b.append(size - b.size(), 'y');
    return b;
}

TEST(Fetch, NineRedirectsAreFollowedAndATenthIsRefused)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        // /r/N redirects to /r/N-1; /r/0 is the document.
        int const n = std::stoi(req.target.substr(3));
        if (n == 0)
            conn.respond(200, "Content-Type: application/pdf\r\n", pdf_body(0));
        else
            conn.respond(302, "Location: /r/" + std::to_string(n - 1) + "\r\n", "");
    });
    auto const net = test_network();
    // From /r/9 the server redirects nine times, 9 to 8 down to 1 to 0, and the tenth request gets
    // the document. Starting at /r/10 needs one redirect more.
    auto ok = fetch(server.base("docs.test") + "/r/9", net);
    ASSERT_TRUE(ok.ok()) << ok.message();
    EXPECT_EQ(text(*ok), pdf_body(0));

    auto too_many = fetch(server.base("docs.test") + "/r/10", net);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.message(), "çok fazla yönlendirme");
}

TEST(Fetch, TheSignatureDecidesWhetherTheBodyIsAPdf)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        // The number in the path is the offset of the signature.
        std::size_t const offset = std::stoul(req.target.substr(1));
        // The content type does not name a PDF, so acceptance can rest on the bytes alone.
        conn.respond(200, "Content-Type: application/octet-stream\r\n", pdf_body(offset));
    });
    auto const net = test_network();
    auto at_1019 = fetch(server.base("docs.test") + "/1019", net);
    ASSERT_TRUE(at_1019.ok()) << at_1019.message();
    // The size includes the 1019 bytes in front of the signature: they are delivered and not cut
    // off.
    EXPECT_EQ(at_1019->size(), 4096u);
    auto at_1020 = fetch(server.base("docs.test") + "/1020", net);
    ASSERT_FALSE(at_1020.ok());
    EXPECT_EQ(at_1020.message(), "bağlantı PDF döndürmedi");
}

TEST(Fetch, AnAnnouncedOrReadSizeOverTheLimitFails)
{
    LoopbackHttp server([&](HttpRequest const& req, HttpConn& conn) {
        if (req.target == "/announced") {
            // Announces 125829121 bytes, which is 120 * 1048576 + 1, or 120 MiB and one byte.
            conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 125829121\r\n\r\n%PDF-1.7\n");
            // The fetcher must give up on the header alone: sending the
            // body would fail long before it is done.
            std::string chunk(1 << 20, 'z');
            // Leaves as soon as a send fails, which is how the handler notices that the client has
            // hung up.
            for (int i = 0; i < 120; ++i)
                if (!conn.send(chunk))
                    return;
            return;
        }
        // Unannounced: chunked, one byte over the limit.
        conn.send("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::string chunk(1 << 20, 'z');
        // Replaces five bytes by five, so the chunk stays 1 MiB long. With a valid signature at
        // the start, the size is the one reason left for the download to fail.
        chunk.replace(0, 5, "%PDF-");
        std::uint64_t left = size_limit + 1;
        while (left > 0) {
            // The type is spelled out because the two arguments may be different integer types,
            // which std::min cannot deduce. The last round sends what remains.
            std::size_t n = std::min<std::uint64_t>(left, chunk.size());
            char head[32];
            std::snprintf(head, sizeof head, "%zx\r\n", n);
            // A chunk is its length in hexadecimal, a line break, the data and another line break.
            // Any failed send ends the handler, as the client may stop reading at the limit.
            if (!conn.send(head) || !conn.send(std::string_view(chunk).substr(0, n)) || !conn.send("\r\n"))
                return;
            left -= n;
        }
        // The zero-length chunk ends the body properly, so a client that read this far would see a
        // complete download and not a broken one.
        conn.send("0\r\n\r\n");
    });
    auto const net = test_network();
    auto announced = fetch(server.base("docs.test") + "/announced", net);
    ASSERT_FALSE(announced.ok());
    EXPECT_EQ(announced.message(), "dosya çok büyük");

    auto read = fetch(server.base("docs.test") + "/chunked", net);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "dosya çok büyük");
}

TEST(Fetch, ARecordPageLeadsToItsPdfWithItsCookieAndItselfAsReferrer)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        if (req.target.starts_with("/tez/detay")) {
            // The page holds two markers and sets a cookie. The first marker must win, which the
            // request log confirms.
            conn.respond(200, "Content-Type: text/html; charset=UTF-8\r\nSet-Cookie: oturum=abc123; Path=/\r\n",
                "<html><a href=\"TezGoster?key=K9&amp;t=1\">PDF</a> TezGoster?key=second</html>");
            return;
        }
        // Hands out the PDF only with the cookie, so the fetch cannot succeed unless it was
        // carried over from the page.
        if (req.header("cookie") == "oturum=abc123")
            conn.respond(200, "Content-Type: application/pdf\r\n", pdf_body(3));
        else
            conn.respond(403, "", "");
    });
    auto const net = test_network();
    std::string const page = server.base("docs.test") + "/tez/detay?id=7";
    auto r = fetch(page, net);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(text(*r), pdf_body(3));

    auto const log = server.requests();
    ASSERT_EQ(log.size(), 2u);
    // The first request has no page behind it and so must not name a referrer.
    EXPECT_FALSE(log[0].has_header("referer"));
    // The relative link is resolved against /tez/, the directory of the page, and "&amp;" goes out
    // as it stands in the HTML.
    EXPECT_EQ(log[1].target, "/tez/TezGoster?key=K9&amp;t=1");
    EXPECT_EQ(log[1].header("referer"), page);
    EXPECT_EQ(log[1].header("cookie"), "oturum=abc123");
    EXPECT_EQ(log[1].header("user-agent"), user_agent);
}

TEST(Fetch, PagesWithoutAPdfAndErrorStatusesFailWithTheirTexts)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        if (req.target == "/plain")
            conn.respond(200, "Content-Type: text/plain\r\n", "TezGoster?key=1");
        else if (req.target == "/html-no-link")
            conn.respond(200, "Content-Type: text/html\r\n", "<p>yok</p>");
        else if (req.target == "/html-link-not-pdf")
            conn.respond(200, "Content-Type: TEXT/HTML\r\n", "<a href=\"/TezGoster?key=2\">");
        else if (req.target == "/TezGoster?key=2")
            conn.respond(200, "Content-Type: text/html\r\n", "<p>giriş</p>");
        else
            conn.respond(404, "Content-Length: 999999999999\r\n", "");
    });
    auto const net = test_network();
    // In /plain the marker is present, but the body is text/plain, so it is not followed.
    // /html-link-not-pdf leads to a second HTML page, which is not accepted either. /missing
    // answers 404 and announces a huge length: the status has to be reported, not the size.
    struct Case {
        char const* path;
        char const* error;
    } const cases[] = {
        { "/plain", "bağlantı PDF döndürmedi" },
        { "/html-no-link", "bağlantı PDF döndürmedi" },
        { "/html-link-not-pdf", "bağlantı PDF döndürmedi" },
        { "/missing", "sunucu 404 döndü" },
    };
    for (auto const& c : cases) {
        auto r = fetch(server.base("docs.test") + c.path, net);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.message(), c.error) << c.path;
    }
}

TEST(Fetch, NamesAreJudgedByEveryAddressTheyResolveToAndAtConnectTime)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        // The redirect target is everything after "/to-rebind?", so a test can send the fetcher to
        // any URL by writing it into the query.
        if (req.target.starts_with("/to-rebind"))
            conn.respond(302, "Location: " + req.target.substr(std::string("/to-rebind?").size()) + "\r\n", "");
        else if (req.target == "/to-lan")
            conn.respond(301, "Location: http://192.168.0.1/x.pdf\r\n", "");
        else
            conn.respond(200, "Content-Type: application/pdf\r\n", pdf_body(0));
    });
    auto const port = std::to_string(server.port());
    // One network serves the whole test, so the rebind.test counter carries over from the table to
    // the fetch after it.
    auto const net = test_network();

    // The texts show which check refused: a literal address fails the URL check and gets the bare
    // text, while a name fails at connecting and gets the longer one. /to-lan gives the bare text,
    // so redirect targets pass through the URL check as well.
    struct Case {
        std::string url;
        char const* error; // empty: succeeds
    } const cases[] = {
        { "http://lan.test:" + port + "/a.pdf", "bağlanılamadı: yerel ağ adreslerine erişilemez" },
        { "http://nothing.test:" + port + "/a.pdf", "bağlanılamadı: adres çözülemedi" },
        { "http://mixed.test:" + port + "/a.pdf", "" }, // the private address is dropped
        { "http://docs.test:" + port + "/to-lan", "yerel ağ adreslerine erişilemez" },
        { "http://other.test:" + port + "/to-rebind?http://rebind.test:" + port + "/a.pdf", "" },
    };
    // The last row uses up the single public answer of rebind.test. Another row with that name
    // would change what the fetch after the loop sees.
    for (auto const& c : cases) {
        auto r = fetch(c.url, net);
        if (!*c.error)
            EXPECT_TRUE(r.ok()) << c.url << ": " << r.message();
        else
            EXPECT_EQ(r.ok() ? "<ok>" : r.message(), c.error) << c.url;
    }

    // rebind.test answered public above; asked again it answers 10.0.0.1,
    // and a redirect to it is refused.
    auto again = fetch("http://docs.test:" + port + "/to-rebind?http://rebind.test:" + port + "/a.pdf", net);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.message(), "bağlanılamadı: yerel ağ adreslerine erişilemez");
}

TEST(Fetch, TheSocketCheckRefusesAnAddressThatTurnedPrivateAfterTheLookup)
{
    // Would serve a valid PDF, so nothing but the address check can make this fetch fail.
    LoopbackHttp server([](HttpRequest const&, HttpConn& conn) {
        conn.respond(200, "Content-Type: application/pdf\r\n", pdf_body(0));
    });
    // The lookup's answer is judged public; by the time the socket opens
    // the same address counts as private, as it would after a rebinding
    // the lookup could not see.
    auto judged = std::make_shared<std::atomic<int>>(0);
    // Not const, because its rule is replaced on the next line; the lookup is kept.
    Network net = test_network();
    net.forbidden = [judged](IpAddr const& a) { return (*judged)++ > 0 || (is_forbidden_ip(a) && a.bytes[0] != 127); };
    auto r = fetch(server.base("docs.test") + "/a.pdf", net);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "bağlanılamadı: yerel ağ adreslerine erişilemez");
    // The refusal has to come before the request is written, not after the reply.
    EXPECT_TRUE(server.requests().empty());
}

// With a proxy, names are resolved by the proxy: a name for this machine
// must never be handed to it, neither asked for nor reached by a redirect.
TEST(Fetch, AProxyIsNeverAskedForThisMachineByName)
{
    // A proxy receives the full URL as the request target, so the handler matches the end of the
    // target and not the whole of it.
    LoopbackHttp proxy([](HttpRequest const& req, HttpConn& conn) {
        if (req.target.ends_with("/to-localhost"))
            conn.respond(302, "Location: http://app.localhost/a.pdf\r\n", "");
        else
            conn.respond(200, "Content-Type: application/pdf\r\n", pdf_body(0));
    });
    struct Saved {
        std::string name;
        // Empty means the variable was not set, which differs from being set to an empty string;
        // the two are restored differently.
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    // The exclusion lists and catch-all settings are cleared as well, since one inherited from the
    // environment could route these requests past the test's proxy.
    for (char const* n : { "http_proxy", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY" }) {
        char const* v = std::getenv(n);
        saved.push_back({ n, v ? std::optional<std::string>(v) : std::nullopt });
        ::unsetenv(n);
    }
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);

    // Covers mixed case, a trailing dot, an explicit port and subdomains. The last URL has a
    // public name, so it may go to the proxy, but the redirect it gets back must not be followed
    // there.
    for (char const* url : { "http://localhost/a.pdf", "http://LocalHost.:8080/a.pdf", "http://x.y.localhost/a.pdf",
             "http://docs.example/to-localhost" }) {
        auto r = fetch(url, test_network());
        EXPECT_EQ(r.ok() ? "<ok>" : r.message(), "bağlanılamadı: yerel ağ adreslerine erişilemez") << url;
    }
    // One request reached the proxy: the public page that redirected.
    auto const seen = proxy.requests();
    // Three of the four URLs must be refused without contact, and the fourth must stop after its
    // first page.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "http://docs.example/to-localhost");
    // A name that only looks alike goes through.
    auto ok = fetch("http://localhost.example/a.pdf", test_network());
    // "localhost" is only the first label here and the name ends in "example", so the match has to
    // look at the end of the name.
    EXPECT_TRUE(ok.ok()) << ok.message();

    for (auto const& s : saved) {
        if (s.value)
            ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else
            ::unsetenv(s.name.c_str());
    }
}

TEST(Fetch, AnUnreachableServerIsReportedWithTheClientsText)
{
    // The port of a server that has already been destroyed, so connecting to it fails.
    int port;
    {
        LoopbackHttp closed([](HttpRequest const&, HttpConn&) { });
        port = closed.port();
    }
    auto r = fetch("http://docs.test:" + std::to_string(port) + "/a.pdf", test_network());
    ASSERT_FALSE(r.ok());
    // Compares the prefix only, because the rest is the HTTP client's own wording.
    EXPECT_TRUE(r.message().starts_with("bağlanılamadı: ")) << r.message();
}

} // namespace
