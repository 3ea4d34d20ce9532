// download_url: only https on the storage host; on the loopback stand-in,
// no redirects, the status text, the size cap and the time-out.

#include "downloads/downloads.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/xattr.h>

namespace fs = std::filesystem;
using namespace downloads;

// Tries download_url first with addresses it must turn down as text_bad_source, then against a
// loopback server whose handler picks a fixed answer from the request path. The second test
// depends on its order: the downloads folder and the loopback allowance are settings that outlast
// a call, so both are made before the first fetch and reset at the end. The server's own request
// list then shows what was really asked, and the folder what was really kept.
TEST(Fetch, OnlyTheStorageHostOverHttpsIsAsked)
{
    testsupport::LoopbackHttp server([](testsupport::HttpRequest const&, testsupport::HttpConn& c) { c.respond(200, "", "x"); });
    for (auto url : { "http://firebasestorage.googleapis.com/v0/b/x/o/a.pdf", "https://example.com/a.pdf",
             "https://firebasestorage.googleapis.com.evil.example/a.pdf", "https://firebasestorage.googleapis.com:8443/a",
             "ftp://firebasestorage.googleapis.com/a", "file:///etc/passwd" })
        EXPECT_EQ(download_url(url, "a.pdf").message(), text_bad_source) << url;
    // Not allowed until the test allowance names its port.
    EXPECT_EQ(download_url(server.base() + "/a.pdf", "a.pdf").message(), text_bad_source);
    // The loopback server was up and would have answered 200, so an empty list shows that the
    // refusal came before any request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(download_url("not a url", "a.pdf").message().empty());
}

TEST(Fetch, TheStandInShowsStatusRedirectSizeAndTimeOut)
{
    testsupport::TempDir tmp("vz-downloads");
    set_downloads_dir_for_tests(fs::path(tmp.path()) / "dl");
    // One byte over max_bytes, the smallest body that must be refused. The handler captures it by
    // reference, so it is declared before the server and outlives it.
    std::string const big(max_bytes + 1, 'b');
    testsupport::LoopbackHttp server([&](testsupport::HttpRequest const& r, testsupport::HttpConn& c) {
        if (r.target == "/ok.pdf")
            c.respond(200, "Content-Type: application/pdf\r\n", "%PDF-1.7 tam");
        else if (r.target == "/moved")
            c.respond(302, "Location: /ok.pdf\r\n", "");
        else if (r.target == "/big")
            c.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
        else if (r.target == "/never")
            c.hold_open();
        else
            c.respond(404, "", "yok");
    });
    // The port is known only once the server exists. The limit of 300 is roomy for the ordinary
    // answers; it drops to 2 below, just for /never.
    allow_loopback_source_for_tests(static_cast<unsigned>(server.port()), 300);
    auto ok = download_url(server.base() + "/ok.pdf", "Rapor.pdf");
    ASSERT_TRUE(ok) << ok.message();
    EXPECT_EQ(ok.value(), (fs::path(tmp.path()) / "dl" / "Rapor.pdf").string());
    std::ifstream in(ok.value());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.7 tam");
    // The source is kept on the file where the file system allows it.
    char origin[256] = {};
    // getxattr gives a length and no closing NUL, so the string is built from n. A negative n
    // skips the check.
    ssize_t n = ::getxattr(ok.value().c_str(), "user.xdg.origin.url", origin, sizeof origin);
    if (n >= 0) {
        EXPECT_EQ(std::string(origin, static_cast<std::size_t>(n)), server.base() + "/ok.pdf");
    }

    EXPECT_EQ(download_url(server.base() + "/moved", "m.pdf").message(), "HTTP 302 X");
    EXPECT_EQ(download_url(server.base() + "/nope", "n.pdf").message(), "HTTP 404 X");
    // This answer has no Content-Length and ends when the connection closes, so the size can only
    // be noticed while the body arrives.
    EXPECT_EQ(download_url(server.base() + "/big", "b.bin").message(), text_too_large);
    allow_loopback_source_for_tests(static_cast<unsigned>(server.port()), 2);
    auto never = download_url(server.base() + "/never", "t.bin");
    EXPECT_FALSE(never);
    // The first letter is left out so that "Timeout" and "timeout" both match.
    EXPECT_NE(never.message().find("imeout"), std::string::npos) << never.message();
    // Only the first request went out for the redirect: it was not followed.
    int asked_ok = 0;
    for (auto const& r : server.requests())
        asked_ok += r.target == "/ok.pdf";
    EXPECT_EQ(asked_ok, 1);
    // Rapor.pdf is the only entry: the failed fetches, /big included, left no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(tmp.path()) / "dl"), fs::directory_iterator()), 1);
    allow_loopback_source_for_tests(0, 0);
    set_downloads_dir_for_tests({});
}
