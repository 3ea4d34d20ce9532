// The platform plugins through the dispatcher's front door, as the page
// calls them: HTTP fetch against a server on 127.0.0.1, the link opener
// with a fake default handler, and updates from two local endpoints.

#include "app/dispatcher.h"
#include "app/plugin_bodies.h"
#include "app/config.h"
#include "app/relaunch.h"
#include "app/runtime.h"
#include "http_fetch/transfer.h"
#include "updater/updater.h"

#include "../app/fake_host.h"
#include "minisign.h"
#include "support/http_server.h"
#include "support/run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using apptest::error_of;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using testsupport::HttpServer;

namespace {

// Run as the installed program of the test below (a copy of this test
// executable in a temporary folder): updates itself from the endpoint and
// key in the environment into its default folder, then relaunches the way
// the page does, and ends before any test runs.
class InstalledApp final : public ::testing::Environment {
public:
    // Google Test calls this before the first test, so the process can act as the installed
    // program and leave without running one. Without the variable it returns at once and the
    // normal run goes on. The exit code tells the parent test how it went: 0 once the relaunch was
    // asked for, 2 when a call got an error or no reply.
    void SetUp() override
    {
        if (!std::getenv("VZ_TEST_INSTALLED_APP"))
            return;
        updater::allow_loopback_http_for_tests(true);
        app::allow_update_overrides_for_tests();
        apptest::FakeHost host;
        // Sends one call and waits up to 120 seconds for its answer. The box lives in this frame;
        // on a missing answer the process ends, so a late reply cannot reach a box that is gone.
        auto ask = [&](std::string name, nlohmann::json body) {
            apptest::ReplyBox box;
            app::handle_call(host, apptest::make_call(name, std::move(body), box));
            auto a = box.wait(std::chrono::seconds(120));
            if (!a || a->kind == app::Answer::Kind::Error) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), a ? a->error.c_str() : "no reply");
                std::_Exit(2);
            }
            return a->json;
        };
        auto found = ask("plugin:updater|check", nlohmann::json::object());
        // The rid ties the install to the update that check has just found, so the two calls must
        // come in this order.
        ask("plugin:updater|download_and_install", { { "rid", found["rid"] } });
        app::relaunch_app(host);
        std::_Exit(0);
    }
};

// The initializer does the work: it registers the environment before main starts the tests. Google
// Test owns the object and deletes it, so the pointer must not be deleted here.
[[maybe_unused]] auto* const installed_app = ::testing::AddGlobalTestEnvironment(new InstalledApp);

// Fixed answers by path, changeable by the tests.
struct Routes {
    // A server handler reads `answers` while a test may be changing them from another thread, so
    // both sides take this lock.
    std::mutex m;
    std::map<std::string, std::pair<int, std::string>> answers;
    void set(std::string path, int status, std::string body)
    {
        std::lock_guard lock(m);
        // Assignment replaces an earlier answer for the same path, which lets one test after
        // another publish its own /zelt/latest.json.
        answers[std::move(path)] = { status, std::move(body) };
    }
};

// One world per process: the settings are read once, so the servers, the
// key and the environment exist before the first call.
struct World {
    // Declaration order is construction order: the routes exist before the server that reads them,
    // and the servers have their origins by the time the constructor body puts those into the
    // environment.
    Routes routes;
    plugintest::MinisignKey key;
    HttpServer api;     // the backend API origin
    HttpServer update;  // both update endpoints
    HttpServer foreign; // any other origin
    testsupport::TempDir dir { "vz-plugins" };
    // A promise can be fulfilled once; a second set_value throws. Only the streaming test opens
    // this gate. The future is shared because the handlers of several /sse connections may wait on
    // it.
    std::promise<void> gate;
    std::shared_future<void> gate_open = gate.get_future().share();

    World()
        : api([this](HttpRequest const& r, HttpConn& c) { serve_api(r, c); })
        , update([this](HttpRequest const& r, HttpConn& c) { serve_routes(r, c); })
        , foreign([](HttpRequest const&, HttpConn& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); })
    {
        ::setenv("VELORIN_ZELT_API_URL", api.origin().c_str(), 1);
        // The first endpoint answers 500 for the life of the process, so a check made here has to
        // fall through to the second one to find a manifest.
        std::string endpoints = update.origin() + "/broken/latest.json," + update.origin() + "/zelt/latest.json";
        ::setenv("VELORIN_ZELT_UPDATE_ENDPOINTS", endpoints.c_str(), 1);
        ::setenv("VELORIN_ZELT_UPDATE_PUBKEY", updater::base64_encode(key.public_text()).c_str(), 1);
        updater::allow_loopback_http_for_tests(true);
        app::allow_update_overrides_for_tests();
        routes.set("/broken/latest.json", 500, "oops");
    }

    // The special paths stop at different points: /stall before the head, /hold after one chunk,
    // /sse between two chunks. A test picks the path by the wait it wants to catch. Other paths
    // get the echo at the end.
    void serve_api(HttpRequest const& r, HttpConn& c)
    {
        if (r.target == "/stall") {
            // No head ever; the connection ends when the client lets go.
            c.peer_closed(120000);
            return;
        }
        if (r.target == "/hold") {
            // A head and one chunk, then nothing until the client lets go.
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
            // This chunk gives a test one read that succeeds, so the read after it is the one left
            // waiting.
            c.chunk("one");
            c.peer_closed(120000);
            return;
        }
        if (r.target == "/sse") {
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
            c.chunk("data: 1\n\n");
            // The limit of 20 seconds lets the handler finish even when a test fails before it
            // opens the gate. Once the gate is open, later /sse requests pass here without a
            // pause.
            gate_open.wait_for(20s);
            c.chunk("data: 2\n\n");
            c.end_chunks();
            return;
        }
        // Echoes method, content type and body with bars between them, so a GET with neither gives
        // "GET||". The status is 202 and not 200, which lets a test see that the code and its text
        // come from the server.
        std::string body = r.method + "|" + (r.headers.count("content-type") ? r.headers.at("content-type") : "") + "|" + r.body;
        c.write("HTTP/1.1 202 Accepted\r\nX-Reply: yes\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    void serve_routes(HttpRequest const& r, HttpConn& c)
    {
        // This starting value is the answer for a path that no test has set.
        std::pair<int, std::string> a { 404, "" };
        {
            // The answer is copied under the lock and sent after its release, so a slow client
            // cannot hold up Routes::set.
            std::lock_guard lock(routes.m);
            if (auto it = routes.answers.find(r.target); it != routes.answers.end())
                a = it->second;
        }
        // The length is counted in bytes and the string keeps zero bytes, so a gzip package goes
        // out whole. The reason phrase "X" is the same for each status.
        c.write("HTTP/1.1 " + std::to_string(a.first) + " X\r\nContent-Length: " + std::to_string(a.second.size()) + "\r\n\r\n" + a.second);
    }
};

World& world()
{
    // The object is never deleted, so the servers and the state their handlers use stay valid
    // until the process ends. The local static builds it at the first call, and only once even if
    // several threads arrive together.
    static World* w = new World;
    return *w;
}

// Keeps the events the plugins emit.
class RecordingHost final : public app::Host {
public:
    void emit(std::string_view event, nlohmann::json payload) override
    {
        std::lock_guard lock(m);
        list.emplace_back(std::string(event), std::move(payload));
    }
    std::filesystem::path data_dir() const override { return "/nonexistent/vz-test-data"; }
    bool has_window(std::string_view label) const override { return label == "main"; }
    // Agrees to the exit without carrying it out, so a test can ask for a restart and still look
    // at the result.
    bool request_exit(int) override { return true; }
    std::vector<std::pair<std::string, nlohmann::json>> events()
    {
        // Returns a copy made under the lock, so a test can walk the events while emit adds more.
        std::lock_guard lock(m);
        return list;
    }

private:
    std::mutex m;
    std::vector<std::pair<std::string, nlohmann::json>> list;
};

RecordingHost& host()
{
    // One host serves the tests of this process, and nothing clears its list: events of an earlier
    // install are still there when a later test asks for them.
    static RecordingHost h;
    return h;
}

// Sends one command as the page would and waits for the answer. The body is JSON or raw bytes;
// with raw bytes, the headers carry the rest of the request. A missing answer fails the test and
// turns into an error Answer, so callers can read the result without checking it first.
app::Answer call_with(std::string name, std::variant<nlohmann::json, app::Bytes> body, app::Headers headers = {})
{
    // Must come before the command: a plugin that read its settings first would not see the
    // environment that World sets.
    world();
    apptest::ReplyBox box;
    auto c = apptest::make_call(std::move(name), std::move(body), box);
    c.headers = std::move(headers);
    app::handle_call(host(), std::move(c));
    auto a = box.wait();
    EXPECT_TRUE(a.has_value());
    return a ? *a : app::Answer::fail("no reply");
}

app::Answer call(std::string name, nlohmann::json body = nlohmann::json::object())
{
    return call_with(std::move(name), std::move(body));
}

// Built from a range and not from a C string, so zero bytes in a body survive.
std::string bytes_text(app::Answer const& a) { return std::string(a.bytes.begin(), a.bytes.end()); }

// Collects a body to its end. Bytes answers are appended in order, a JSON answer marks the end,
// and an error fails the test and returns what has arrived so far. The loop has no limit of its
// own, so use it on bodies the server finishes.
std::string read_body(nlohmann::json rid)
{
    std::string out;
    for (;;) {
        auto a = call("plugin:http|fetch_read_body", { { "rid", rid } });
        if (a.kind == app::Answer::Kind::Error) {
            ADD_FAILURE() << a.error;
            return out;
        }
        if (a.kind == app::Answer::Kind::Json)
            return out;
        out += bytes_text(a);
    }
}

// Keeps letters, digits, hyphen, underscore and dot, and writes other bytes as % and two hex
// digits: a quote becomes %22, and "ü" in UTF-8 becomes %C3%BC.
std::string percent_encode(std::string const& s)
{
    std::string out;
    char buf[4];
    // The unsigned type matters twice: isalnum must not get a negative value, and a sign-extended
    // byte would print as eight hex digits instead of two.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += static_cast<char>(c);
        else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

} // namespace

TEST(HttpPlugin, AStreamedAnswerReachesThePageChunkByChunk)
{
    auto& w = world();
    auto rid = call("plugin:http|fetch", { { "method", "GET" }, { "url", w.api.origin() + "/sse" }, { "headers", nlohmann::json::array() } });
    ASSERT_EQ(error_of(rid), "");
    auto head = call("plugin:http|fetch_send", { { "rid", rid.json } });
    ASSERT_EQ(error_of(head), "");
    EXPECT_EQ(head.json["status"], 200);
    EXPECT_EQ(head.json["statusText"], "OK");
    EXPECT_EQ(head.json["url"], w.api.origin() + "/sse");
    // Two plain strings make a JSON array, so this is a [name, value] pair and not an object. The
    // name comes back in lower case although the server sent "Content-Type".
    EXPECT_EQ(head.json["headers"][0], nlohmann::json({ "content-type", "text/event-stream" }));

    // The server holds the second event until the gate opens, and the gate opens only after this
    // read. A plugin that gathered the whole body first would return both events together here and
    // fail the comparison.
    auto first = call("plugin:http|fetch_read_body", { { "rid", rid.json } });
    ASSERT_EQ(first.kind, app::Answer::Kind::Bytes) << error_of(first);
    EXPECT_EQ(bytes_text(first), "data: 1\n\n");
    w.gate.set_value();
    EXPECT_EQ(read_body(rid.json), "data: 2\n\n");
    // Reading to the end is enough to close the request; no cancel is needed.
    EXPECT_EQ(app::plugins::open_http_requests(), 0u);
    // A read sent again after the end (a client resending a request whose
    // answer it lost) reads the end again.
    auto again = call("plugin:http|fetch_read_body", { { "rid", rid.json } });
    ASSERT_EQ(again.kind, app::Answer::Kind::Json) << error_of(again);
    EXPECT_TRUE(again.json.is_null());
}

TEST(HttpPlugin, RequestBodiesArriveWithTheirContentType)
{
    auto& w = world();
    std::string multipart = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n\r\n%PDF_\x01\r\n--B--\r\n";
    // The underscore holds the place because a zero inside the literal would end the string there.
    // The zero byte then shows that the body is passed on by length and not cut at it.
    multipart[multipart.find("%PDF") + 4] = '\0'; // binary file content
    // The arrays are spelled out because nlohmann::json turns a braced list of string-first pairs
    // into an object, and the headers must stay a list of pairs.
    nlohmann::json config = { { "method", "POST" }, { "url", w.api.origin() + "/upload" },
        { "headers", nlohmann::json::array({ nlohmann::json::array({ "Content-Type", "multipart/form-data; boundary=B" }), nlohmann::json::array({ "Authorization", "Bearer x" }) }) } };
    // The body slot is taken by the raw bytes, so the request's description travels as
    // percent-encoded JSON in the x-fetch header.
    auto rid = call_with("plugin:http|fetch", app::Bytes(multipart.begin(), multipart.end()), { { "x-fetch", percent_encode(config.dump()) } });
    ASSERT_EQ(error_of(rid), "");
    auto head = call("plugin:http|fetch_send", { { "rid", rid.json } });
    ASSERT_EQ(head.json["status"], 202) << error_of(head);
    EXPECT_EQ(head.json["statusText"], "Accepted");
    EXPECT_EQ(read_body(rid.json), "POST|multipart/form-data; boundary=B|" + multipart);
}

TEST(HttpPlugin, OtherOriginsAreRefusedWithTheScopeText)
{
    auto& w = world();
    // In the last URL the "@" turns the API's host and port into user info and makes "evil" the
    // host. Comparing only the start of the text with the configured origin would let it through.
    for (std::string url : { w.foreign.origin() + "/x", std::string("file:///etc/passwd"), std::string("https://example.invalid/"), w.api.origin() + "@evil/" }) {
        auto a = call("plugin:http|fetch", { { "url", url } });
        EXPECT_EQ(error_of(a), "url not allowed on the configured scope: " + url);
    }
    // The refusal has to come before a connection is made, so the other server must not have seen
    // a request.
    EXPECT_EQ(w.foreign.requests(), 0);
}

// Waiting for a head holds no thread of the pool, and a transfer's own loop
// runs outside it: more stuck requests than the pool has threads leave the
// page's other calls working, and cancelling answers every wait.
TEST(HttpPlugin, StuckRequestsHoldNoThreadOfThePool)
{
    auto& w = world();
    // Forty requests stall against a pool of eight: if each wait held a thread, the pool would be
    // full after the eighth.
    runtime::set_max_threads(8);
    std::vector<nlohmann::json> rids;
    // A pending reply refers to its box, so a box must not move. The vector may grow and move the
    // pointers, but the boxes stay where they are.
    std::vector<std::unique_ptr<apptest::ReplyBox>> heads;
    for (int i = 0; i < 40; ++i) {
        auto rid = call("plugin:http|fetch", { { "url", w.api.origin() + "/stall" } });
        ASSERT_EQ(error_of(rid), "") << i;
        rids.push_back(rid.json);
        heads.push_back(std::make_unique<apptest::ReplyBox>());
        // Sent without call(), which would wait for a head that /stall does not send.
        app::handle_call(host(), apptest::make_call("plugin:http|fetch_send", nlohmann::json { { "rid", rid.json } }, *heads.back()));
    }
    auto rid = call("plugin:http|fetch", { { "url", w.api.origin() + "/echo" } });
    ASSERT_EQ(error_of(rid), "");
    auto head = call("plugin:http|fetch_send", { { "rid", rid.json } });
    EXPECT_EQ(head.json["status"], 202) << error_of(head);
    EXPECT_EQ(read_body(rid.json), "GET||");
    // A command that runs on the pool still gets a thread.
    EXPECT_NE(error_of(call("plugin:updater|check")), runtime::no_thread_text("plugin:updater|check"));
    // The heads must still be open at this point; otherwise the calls above would not have run
    // beside stuck requests.
    for (auto const& h : heads)
        EXPECT_FALSE(h->has_reply());

    for (auto const& r : rids)
        EXPECT_EQ(error_of(call("plugin:http|fetch_cancel", { { "rid", r } })), "");
    // The page cancelled them: their waits end without an error.
    for (auto const& h : heads) {
        // Waiting for each reply also ensures that none is outstanding when the boxes are
        // destroyed at the end of the test.
        auto a = h->wait();
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(error_of(*a), "");
        EXPECT_TRUE(a->json.is_null());
    }
    EXPECT_EQ(app::plugins::open_http_requests(), 0u);
    // The limit belongs to the whole process, so it is put back for the tests that follow.
    runtime::set_max_threads(runtime::default_max_threads);
}

TEST(HttpPlugin, CancelLeavesNothingRunning)
{
    auto& w = world();
    for (auto cancel : { "plugin:http|fetch_cancel", "plugin:http|fetch_cancel_body" }) {
        auto rid = call("plugin:http|fetch", { { "url", w.api.origin() + "/sse" } });
        ASSERT_EQ(error_of(rid), "");
        // fetch_cancel is tried on a request that was never sent, fetch_cancel_body on one whose
        // head and first chunk have been read.
        if (std::string(cancel).ends_with("body")) {
            ASSERT_EQ(error_of(call("plugin:http|fetch_send", { { "rid", rid.json } })), "");
            ASSERT_EQ(call("plugin:http|fetch_read_body", { { "rid", rid.json } }).kind, app::Answer::Kind::Bytes);
        }
        EXPECT_EQ(error_of(call(cancel, { { "rid", rid.json } })), "");
        // Checked right after the cancel's answer with no waiting: the request must be gone from
        // the count by the time the page hears back.
        EXPECT_EQ(app::plugins::open_http_requests(), 0u);
        // A read the page sent before its cancel may arrive after it: it
        // reads the end, not an error.
        auto late = call("plugin:http|fetch_read_body", { { "rid", rid.json } });
        EXPECT_EQ(error_of(late), "");
        EXPECT_TRUE(late.json.is_null());
    }
    // A request the host never had stays unknown.
    EXPECT_EQ(error_of(call("plugin:http|fetch_read_body", { { "rid", 987654321u } })), "request 987654321 not found");
}

// A body wait open when the page cancels ends with the end, not an error.
TEST(HttpPlugin, ABodyWaitOpenAtTheCancelEndsWithoutAnError)
{
    auto& w = world();
    auto rid = call("plugin:http|fetch", { { "url", w.api.origin() + "/hold" } });
    ASSERT_EQ(error_of(rid), "");
    ASSERT_EQ(error_of(call("plugin:http|fetch_send", { { "rid", rid.json } })), "");
    // Takes the only chunk /hold sends, so the next read finds nothing and stays open.
    ASSERT_EQ(call("plugin:http|fetch_read_body", { { "rid", rid.json } }).kind, app::Answer::Kind::Bytes);
    apptest::ReplyBox waiting;
    app::handle_call(host(), apptest::make_call("plugin:http|fetch_read_body", nlohmann::json { { "rid", rid.json } }, waiting));
    // Shows that the read is really waiting; an answer already here would mean that the cancel
    // below had nothing to end.
    EXPECT_FALSE(waiting.has_reply());
    EXPECT_EQ(error_of(call("plugin:http|fetch_cancel_body", { { "rid", rid.json } })), "");
    auto a = waiting.wait();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(error_of(*a), "");
    EXPECT_TRUE(a->json.is_null());
}

TEST(OpenerPlugin, OpensAllowedUrlsWithTheDefaultHandlerAsOneArgument)
{
    world();
    testsupport::TempDir dir("vz-opener");
    auto log = dir / "argv.log";
    // One line per start: each argument in brackets.
    auto handler = dir.write("fake-open", "#!/bin/sh\nprintf '%s\\n' \"$(printf '[%s]' \"$@\")\" >> '" + log + "'\n");
    // Reads the whole log anew on each call. Handlers run in the background and may finish in any
    // order, so the lines are compared as a multiset, which still notices a URL opened twice.
    auto lines = [&] {
        std::multiset<std::string> out;
        std::istringstream in(plugintest::read_text(log));
        for (std::string l; std::getline(in, l);)
            out.insert(l);
        return out;
    };
    ::setenv("VELORIN_ZELT_OPENER", handler.c_str(), 1);
    struct Case {
        std::string url;
        std::string error; // "" : opened
    } const cases[] = {
        { "https://velorin.ai/register?a=1&b=$(id)", "" },
        { "mailto:destek@velorin.ai?subject=Zelt%20hata", "" },
        { "vscode:extension/x; rm -rf ~", "" },
        { "cursor://anysphere.cursor-deeplink/mcp/install?name=velorin", "" },
        { "tel:+905551112233", "" },
        { "file:///etc/passwd", "Not allowed to open url file:///etc/passwd" },
        { "javascript:alert(1)", "Not allowed to open url javascript:alert(1)" },
        { "-oProxyCommand=x", "Not allowed to open url -oProxyCommand=x" },
    };
    std::multiset<std::string> expected;
    for (auto const& c : cases) {
        // "with" names a program of the page's choice, yet the log must show the default handler.
        // "$(id)" and "; rm -rf ~" must arrive unexpanded within one pair of brackets, as they
        // would if no shell reads the URL.
        auto a = call("plugin:opener|open_url", { { "url", c.url }, { "with", "/bin/sh" } });
        EXPECT_EQ(error_of(a), c.error) << c.url;
        if (c.error.empty())
            expected.insert("[" + c.url + "]");
    }
    // Handlers run in the background: wait for their lines.
    for (int i = 0; i < 250 && lines() != expected; ++i)
        std::this_thread::sleep_for(20ms);
    // The loop above waits at most 250 times 20 ms, 5 seconds in all. Equality, unlike a search
    // for the expected lines, also catches a refused URL or a split argument that has left a line
    // by now.
    EXPECT_EQ(lines(), expected);

    auto a = call("plugin:opener|reveal_item_in_dir", { { "path", log } });
    EXPECT_EQ(error_of(a), "");
    // Revealing a file hands its parent folder to the handler, not the file itself. The earlier
    // lines stay in the log, so the new one is added to the same set.
    expected.insert("[" + dir.path() + "]");
    for (int i = 0; i < 250 && lines() != expected; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(lines(), expected);
    ::unsetenv("VELORIN_ZELT_OPENER");
}

TEST(ProcessPlugin, ExitIsRefusedAndRestartAsksForAnOrderlyExit)
{
    EXPECT_EQ(error_of(call("plugin:process|exit", { { "code", 3 } })), "Command plugin:process|exit not allowed by ACL");
    // The flag is process-wide and nothing here resets it, so it must be read before the restart
    // below, and no earlier test may have asked for one.
    EXPECT_FALSE(app::plugins::relaunch_requested());
    EXPECT_EQ(error_of(call("plugin:process|restart")), "");
    EXPECT_TRUE(app::plugins::relaunch_requested());
}

// ---- updates ---------------------------------------------------------------

namespace {

// A package holding `files` (name -> content), as the release build makes it.
std::string make_package(testsupport::TempDir const& dir, std::map<std::string, std::string> const& files)
{
    auto src = dir / "pkg-src";
    // A second package made in the same folder must not pick up files left from the first.
    std::filesystem::remove_all(src);
    for (auto const& [name, text] : files)
        dir.write("pkg-src/" + name, text);
    auto out = dir / "pkg.tar.gz";
    // With "-C src ." the names are stored relative to the package root, as in "./velorin-zelt",
    // so they match the layout of the install folder.
    auto r = testsupport::run({ .argv = { "/usr/bin/tar", "-czf", out, "-C", src, "." } });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return plugintest::read_text(out);
}

// Lists a package only for the platform the test runs on. The default version has to be newer than
// the app's own, because check answers null for an equal one.
nlohmann::json manifest(std::string const& url, std::string const& signature, std::string version = "0.1.59")
{
    return { { "version", version }, { "notes", "Yeni sürüm" }, { "pub_date", "2026-12-01T00:00:00Z" },
        { "platforms", { { updater::platform_key(), { { "url", url }, { "signature", signature } } } } } };
}

// Maps the path of each regular file below root to its content, so one comparison shows added,
// lost and changed files together. Empty folders do not appear.
std::map<std::string, std::string> tree(std::filesystem::path const& root)
{
    std::map<std::string, std::string> out;
    for (auto const& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[std::filesystem::relative(e.path(), root).string()] = plugintest::read_text(e.path());
    return out;
}

} // namespace

TEST(UpdaterPlugin, ChecksTheSecondEndpointWhenTheFirstFailsThenInstallsWithProgress)
{
    auto& w = world();
    testsupport::TempDir dir("vz-update");
    auto installed = dir / "app";
    dir.write("app/velorin-zelt", "old binary");
    dir.write("app/lib/old.so", "old library");
    ::setenv("VELORIN_ZELT_INSTALL_DIR", installed.c_str(), 1);

    // The package leaves out lib/old.so on purpose: the comparison after the install shows whether
    // files it does not bring survive.
    auto package = make_package(dir, { { "velorin-zelt", "new binary" }, { "lib/libvelorin-zelt-app.so", "new library" } });
    w.routes.set("/pkg/new.tar.gz", 200, package);
    w.routes.set("/zelt/latest.json", 200,
        manifest(w.update.origin() + "/pkg/new.tar.gz", updater::base64_encode(w.key.signature_text(package))).dump());

    auto found = call("plugin:updater|check");
    ASSERT_EQ(error_of(found), "");
    EXPECT_EQ(found.json["version"], "0.1.59");
    EXPECT_EQ(found.json["currentVersion"], app::config().version);
    EXPECT_EQ(found.json["body"], "Yeni sürüm");

    auto done = call("plugin:updater|download_and_install", { { "rid", found.json["rid"] } });
    ASSERT_EQ(error_of(done), "");
    // The package's files replace theirs; a file it does not bring stays.
    EXPECT_EQ(tree(installed), (std::map<std::string, std::string> { { "velorin-zelt", "new binary" },
                                   { "lib/libvelorin-zelt-app.so", "new library" }, { "lib/old.so", "old library" } }));

    // Progress as the page reads it: Started with the length, chunks that
    // add up to it, Finished.
    auto events = host().events();
    // The shared host's list is not cleared, and the checks below take its first event as the
    // start of this download. No other download may therefore have emitted events before this test
    // in the same process.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().second["event"], "Started");
    EXPECT_EQ(events.front().second["data"]["contentLength"], package.size());
    std::uint64_t sum = 0;
    // Walks the events between the first and the last. Writing i + 1 < size() avoids size() - 1,
    // which would wrap to a huge number on an empty list.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].second["event"], "Progress");
        sum += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package.size());
    // The whole payload is compared, so the last event must carry the rid and no data.
    EXPECT_EQ(events.back().second, nlohmann::json({ { "rid", found.json["rid"] }, { "event", "Finished" } }));
    ::unsetenv("VELORIN_ZELT_INSTALL_DIR");
}

TEST(UpdaterPlugin, ADownloadIsAnsweredWhenTheTemporaryFolderSettingNamesNoFolder)
{
    auto& w = world();
    testsupport::TempDir dir("vz-update");
    auto installed = dir / "app";
    dir.write("app/velorin-zelt", "old binary");
    auto package = make_package(dir, { { "velorin-zelt", "new binary" } });
    w.routes.set("/pkg/tmp.tar.gz", 200, package);
    w.routes.set("/zelt/latest.json", 200,
        manifest(w.update.origin() + "/pkg/tmp.tar.gz", updater::base64_encode(w.key.signature_text(package))).dump());
    ::setenv("VELORIN_ZELT_INSTALL_DIR", installed.c_str(), 1);
    char const* old_tmp = std::getenv("TMPDIR");
    // The value is copied because a later setenv may invalidate the pointer from getenv. After
    // that, old_tmp is only tested for null, to choose between restoring the variable and removing
    // it.
    std::string saved = old_tmp ? old_tmp : "";
    ::setenv("TMPDIR", (dir / "missing").c_str(), 1);

    auto found = call("plugin:updater|check");
    ASSERT_EQ(error_of(found), "");
    auto done = call("plugin:updater|download_and_install", { { "rid", found.json["rid"] } });
    EXPECT_EQ(error_of(done), "");
    // The comparison covers the whole folder, so a download file left beside the program would
    // also fail it.
    EXPECT_EQ(tree(installed), (std::map<std::string, std::string> { { "velorin-zelt", "new binary" } }));

    if (old_tmp)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ::unsetenv("VELORIN_ZELT_INSTALL_DIR");
}

TEST(UpdaterPlugin, ATamperedPackageIsRefusedAndNothingIsReplaced)
{
    auto& w = world();
    testsupport::TempDir dir("vz-update");
    auto installed = dir / "app";
    dir.write("app/velorin-zelt", "old binary");
    ::setenv("VELORIN_ZELT_INSTALL_DIR", installed.c_str(), 1);

    auto package = make_package(dir, { { "velorin-zelt", "new binary" } });
    auto signature = updater::base64_encode(w.key.signature_text(package));
    auto tampered = package;
    // The signature was made from the untouched package. Flipping one bit keeps the length the
    // same, so the size gives no hint and the refusal has to come from the signature.
    tampered[tampered.size() / 2] ^= 0x20;
    w.routes.set("/pkg/tampered.tar.gz", 200, tampered);
    w.routes.set("/zelt/latest.json", 200, manifest(w.update.origin() + "/pkg/tampered.tar.gz", signature).dump());

    auto found = call("plugin:updater|check");
    ASSERT_EQ(error_of(found), "");
    auto done = call("plugin:updater|download_and_install", { { "rid", found.json["rid"] } });
    EXPECT_EQ(error_of(done), "the update package's signature does not match");
    // The old program must be unchanged, and no partly unpacked file may lie beside it.
    EXPECT_EQ(tree(installed), (std::map<std::string, std::string> { { "velorin-zelt", "old binary" } }));
    ::unsetenv("VELORIN_ZELT_INSTALL_DIR");
}

// The default folder is the running executable's own: an update replaces
// the files the package brings, keeps the user's files beside the program,
// and the relaunch starts the executable now installed at that path.
TEST(UpdaterPlugin, AnUpdateIntoTheDefaultFolderKeepsOtherFilesAndRelaunchesTheInstalledProgram)
{
    auto& w = world();
    testsupport::TempDir dir("vz-update");
    std::filesystem::path const installed = dir / "app";
    std::filesystem::create_directories(installed / "lib");
    // This copy plays the old version. It has to be a real file in the temporary folder, because
    // the default install folder is the one the running executable lies in.
    std::filesystem::copy_file("/proc/self/exe", installed / "velorin-zelt");
    dir.write("app/notes.txt", "the user's notes");
    dir.write("app/lib/plugin.so", "a file the package does not bring");
    dir.write("app/lib/libvelorin-zelt-app.so", "old library");

    // The new version says where it was started from, and with what.
    auto package = make_package(dir, { { "velorin-zelt", "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$*\" > \"$(dirname \"$0\")/relaunched\"\n" },
                                         { "lib/libvelorin-zelt-app.so", "new library" } });
    w.routes.set("/pkg/default.tar.gz", 200, package);
    // The child gets a manifest path of its own, separate from the one the other tests rewrite.
    // The package carries a legacy signature here, so an install is covered with that form as well
    // as the prehashed one.
    w.routes.set("/zelt/default.json", 200,
        manifest(w.update.origin() + "/pkg/default.tar.gz", updater::base64_encode(w.key.signature_text(package, false))).dump());

    auto exe = (installed / "velorin-zelt").string();
    // The first variable turns the copy into InstalledApp. The install folder is unset so that the
    // default applies, and the public key comes from the environment World has set.
    auto r = testsupport::run({ .argv = { exe },
        .env = { { "VZ_TEST_INSTALLED_APP", "1" }, { "VELORIN_ZELT_UPDATE_ENDPOINTS", w.update.origin() + "/zelt/default.json" } },
        .unset_env = { "VELORIN_ZELT_INSTALL_DIR" },
        .timeout = std::chrono::milliseconds(120000) });
    // Exit code 0 covers the check, the install and the request to relaunch. The relaunched
    // program runs on its own, so its marker file is awaited below for up to 1500 times 20 ms, 30
    // seconds.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::filesystem::path const marker = installed / "relaunched";
    for (int i = 0; i < 1500 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(20ms);
    // The shell creates the marker through the redirection before printf writes to it, so the file
    // can exist while still empty. The pause gives the text time to arrive.
    std::this_thread::sleep_for(50ms);
    // The script writes $0 and its arguments: the relaunch must use the installed path, and
    // nothing after the bar means it passed no arguments.
    EXPECT_EQ(plugintest::read_text(marker), exe + "|");

    auto files = tree(installed);
    // The relaunched script wrote this file, not the update, so it is left out of the comparison.
    files.erase("relaunched");
    EXPECT_EQ(files, (std::map<std::string, std::string> { { "velorin-zelt", plugintest::read_text(exe) },
                         { "notes.txt", "the user's notes" }, { "lib/plugin.so", "a file the package does not bring" },
                         { "lib/libvelorin-zelt-app.so", "new library" } }));
    // Working files or folders of the updater have this text in their names; none may remain at
    // the top level once the update is done.
    for (auto const& e : std::filesystem::directory_iterator(installed))
        EXPECT_EQ(e.path().filename().string().find(".velorin-update"), std::string::npos) << e.path();
    // The relaunch depends on this bit, so unpacking must leave the new program executable for its
    // owner.
    EXPECT_EQ(std::filesystem::status(installed / "velorin-zelt").permissions() & std::filesystem::perms::owner_exec,
        std::filesystem::perms::owner_exec);
}

// The package is capped as announced and as received; nothing of a refused
// one is kept.
TEST(Updater, ThePackageDownloadIsCapped)
{
    auto& w = world();
    testsupport::TempDir dir("vz-update");
    std::string const big(100000, 'x');
    w.routes.set("/pkg/big.bin", 200, big);
    std::filesystem::path const to = dir / "package";
    auto url = w.update.origin() + "/pkg/big.bin";
    // The server announces 100000 bytes, one more than allowed here. The same download with a
    // limit of exactly 100000 passes below, so the limit itself is still allowed.
    EXPECT_EQ(updater::download(url, to, {}, 99999).message(), updater::too_large_text(99999));
    // file_size throws for a missing file, so this expects the target to exist and be empty after
    // a refusal.
    EXPECT_EQ(std::filesystem::file_size(to), 0u);
    EXPECT_TRUE(updater::download(url, to, {}, 100000).ok());
    EXPECT_EQ(std::filesystem::file_size(to), big.size());

    // A server that announces no length is stopped when the bytes pass it.
    HttpServer endless([](HttpRequest const&, HttpConn& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // 64 pieces of 64 KiB come to 4 MiB, four times the 1 MiB limit used below. The loop also
        // stops when a chunk cannot be sent, which happens once the client has hung up.
        std::string piece(64 << 10, 'y');
        for (int i = 0; i < 64 && c.chunk(piece); ++i) { }
        c.end_chunks();
    });
    EXPECT_EQ(updater::download(endless.origin() + "/p", to, {}, 1 << 20).message(), updater::too_large_text(1 << 20));
    EXPECT_EQ(std::filesystem::file_size(to), 0u);
}

TEST(UpdaterPlugin, NoValidManifestAndNoNewerVersion)
{
    auto& w = world();
    // The first four cases have no usable manifest: a 404, broken JSON, a missing platform list,
    // and a package address over plain http to a host that is not loopback. The last two are valid
    // but offer nothing newer: the app's own version and a pre-release.
    struct Case {
        int status;
        std::string body;
        std::string error; // "" : the answer is null (no update)
    } const cases[] = {
        { 404, "", updater::no_valid_release_text },
        { 200, "{not json", updater::no_valid_release_text },
        { 200, R"({"version":"0.1.59"})", updater::no_valid_release_text },
        { 200, manifest("http://example.invalid/p.tar.gz", "x").dump(), updater::no_valid_release_text },
        { 200, manifest(w.update.origin() + "/p", "x", app::config().version).dump(), "" },
        { 200, manifest(w.update.origin() + "/p", "x", "0.1.58-rc.1").dump(), "" },
    };
    for (auto const& c : cases) {
        // Only the second endpoint changes from case to case; the first keeps failing, so this
        // answer decides the result.
        w.routes.set("/zelt/latest.json", c.status, c.body);
        auto a = call("plugin:updater|check");
        EXPECT_EQ(error_of(a), c.error) << c.body;
        // An empty error text alone would also fit a found update, so the null answer is checked
        // as well.
        if (c.error.empty()) {
            EXPECT_TRUE(a.json.is_null()) << c.body;
        }
    }
}
