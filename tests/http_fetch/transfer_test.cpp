// The host's HTTP client against real servers on 127.0.0.1.

#include "http_fetch/transfer.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

using namespace std::chrono_literals;
using http_fetch::Request;
using http_fetch::Transfer;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using testsupport::HttpServer;

namespace {

// Runs a transfer's job on a detached thread and returns true for a job it accepted. Nothing joins
// that thread, so a test that cares about the end of the work has to ask the transfer, as the
// cancel test does with finished().
bool on_thread(std::function<void()> job)
{
    std::thread(std::move(job)).detach();
    return true;
}

// Allows exactly the origin of `server` (and its paths).
http_fetch::UrlCheck only(HttpServer const& server)
{
    // The closing slash ends the port number. Without it an origin with port 808 would also let
    // through port 8080, since the check compares only the beginning of the address.
    auto origin = server.origin() + "/";
    // Captures the origin by value, so the check does not depend on the server object it was made
    // from.
    return [origin](std::string const& url) -> util::Result<void> {
        // rfind with position 0 can match only at the very beginning, which makes it a prefix
        // test.
        if (url.rfind(origin, 0) == 0)
            return {};
        // The refusal tests compare this text word for word, for a first address as well as for a
        // redirect target.
        return util::Error { "url not allowed on the configured scope: " + url };
    };
}

// Starts a transfer that may reach nothing but server. A refused start is recorded as a failure
// and gives nullptr, so tests that expect a refusal call Transfer::start themselves.
std::shared_ptr<Transfer> start(Request r, HttpServer const& server, http_fetch::Options o = {})
{
    auto t = Transfer::start(std::move(r), only(server), on_thread, o);
    EXPECT_TRUE(t.ok()) << t.message();
    return t.ok() ? *t : nullptr;
}

Request get(std::string url)
{
    Request r;
    r.url = std::move(url);
    return r;
}

// Reads until the end of the body, blocking for each chunk. read has three outcomes: an error, a
// chunk, or an empty optional that marks the end. After an error the part received so far is
// returned.
std::string read_all(Transfer& t)
{
    std::string out;
    for (;;) {
        auto c = t.read();
        if (!c.ok()) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and cannot
            // stand in a function that returns a string.
            ADD_FAILURE() << c.message();
            return out;
        }
        if (!*c)
            return out;
        out.append((*c)->begin(), (*c)->end());
    }
}

// Resident memory of this process in kB as Linux reports it, or 0 when the line is not found.
long rss_kib()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Returns the first header with exactly this name. Callers ask in lower case although the servers
// write names such as Content-Type, so the head must carry lower-case names. A missing header and
// an empty value both give "".
std::string head_value(http_fetch::ResponseHead const& h, std::string const& name)
{
    for (auto const& [k, v] : h.headers)
        if (k == name)
            return v;
    return {};
}

} // namespace

TEST(HttpFetch, TheFirstChunkArrivesBeforeTheServerSendsTheLast)
{
    std::promise<void> first_read;
    // The handler holds its own copy of the shared future, while the test keeps the promise and
    // decides when the rest of the body may be sent.
    auto gate = first_read.get_future().share();
    HttpServer server([gate](HttpRequest const&, HttpConn& c) {
        // The reason phrase and the X-Trace value each contain a space, which shows that neither
        // is cut at the first word.
        c.write("HTTP/1.1 201 Created Here\r\nContent-Type: text/event-stream\r\nX-Trace: a b\r\n"
                "Transfer-Encoding: chunked\r\n\r\n");
        c.chunk("data: one\n\n");
        // The rest waits until the client has seen the first chunk.
        if (gate.wait_for(20s) != std::future_status::ready)
            return;
        c.chunk("data: two\n\n");
        c.end_chunks();
    });
    auto t = start(get(server.origin() + "/stream"), server);
    auto head = t->wait_head();
    ASSERT_TRUE(head.ok()) << head.message();
    EXPECT_EQ(head->status, 201);
    EXPECT_EQ(head->status_text, "Created Here");
    EXPECT_EQ(head->url, server.origin() + "/stream");
    EXPECT_EQ(head_value(*head, "content-type"), "text/event-stream");
    EXPECT_EQ(head_value(*head, "x-trace"), "a b");

    auto one = t->read();
    ASSERT_TRUE(one.ok() && *one);
    EXPECT_EQ(std::string((*one)->begin(), (*one)->end()), "data: one\n\n");
    // Opens the gate only after the first chunk has been read. A client that collected the whole
    // body first would leave the handler waiting until its 20 s ran out, and the second chunk
    // would never be sent.
    first_read.set_value();
    EXPECT_EQ(read_all(*t), "data: two\n\n");
}

TEST(HttpFetch, RequestBodiesMethodsAndHeadersReachTheServerAsSent)
{
    // Guards seen, which the server's handler writes and the test reads.
    std::mutex m;
    HttpRequest seen;
    HttpServer server([&](HttpRequest const& r, HttpConn& c) {
        {
            std::lock_guard lock(m);
            // Stored before the answer is written, so once the client has read "ok" the request is
            // there to be checked.
            seen = r;
        }
        c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    // The length has to be given: the text starts with a zero byte, and without the 8 the string
    // would be empty.
    std::string binary("\x00\x01\xff\r\n--x", 8);
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string want_type; // "" : no content type at all
    } const cases[] = {
        { "POST", R"({"a":"ğ"})", { { "Content-Type", "application/json" } }, "application/json" },
        { "POST", "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n--b--\r\n", { { "content-type", "multipart/form-data; boundary=b" } }, "multipart/form-data; boundary=b" },
        { "put", binary, {}, "" },
        { "PATCH", std::string(), { { "Content-Type", "text/plain;charset=UTF-8" } }, "text/plain;charset=UTF-8" },
        { "DELETE", std::nullopt, { { "Authorization", "Bearer t" }, { "X-Velorin-Client", "zelt/0.1.58" } }, "" },
    };
    for (auto const& c : cases) {
        Request r = get(server.origin() + "/echo?q=1");
        r.method = c.method;
        r.headers = c.headers;
        // An empty body and no body are different requests: the PATCH case sets has_body with zero
        // bytes, the DELETE case leaves it unset.
        if (c.body) {
            r.body.assign(c.body->begin(), c.body->end());
            r.has_body = true;
        }
        auto t = start(r, server);
        ASSERT_TRUE(t->wait_head().ok()) << c.method;
        EXPECT_EQ(read_all(*t), "ok");
        std::lock_guard lock(m);
        // The expected method is in upper case, so the "put" of the third case has to arrive as
        // "PUT".
        std::string upper = c.method;
        for (auto& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(seen.method, upper);
        EXPECT_EQ(seen.target, "/echo?q=1");
        // On the server's side an absent body and an empty one look the same, hence the fallback
        // to "".
        EXPECT_EQ(seen.body, c.body.value_or("")) << c.method;
        // curl by default labels posted data as a form. The "put" case has a body but no type, so
        // it shows that no such header is added. The count comes first because operator[] would
        // insert the name.
        EXPECT_EQ(seen.headers.count("content-type") ? seen.headers["content-type"] : "", c.want_type) << c.method;
        // curl can announce a body with "Expect: 100-continue" and wait for the server's consent;
        // no such header may arrive.
        EXPECT_EQ(seen.headers.count("expect"), 0u);
        for (auto const& [k, v] : c.headers) {
            // The server's map is keyed by lower-case names, while the cases spell them in mixed
            // case.
            std::string lower = k;
            for (auto& ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(seen.headers[lower], v) << k;
        }
    }
}

TEST(HttpFetch, RefusedAddressesAndUnsafeRequestsNeverReachTheNetwork)
{
    // Stands for an address outside the scope. It is declared before server because that handler
    // refers to it and must not outlive it.
    HttpServer other([](HttpRequest const&, HttpConn& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
    HttpServer server([&](HttpRequest const& r, HttpConn& c) {
        if (r.target == "/away")
            c.write("HTTP/1.1 302 Found\r\nLocation: " + other.origin() + "/x\r\nContent-Length: 0\r\n\r\n");
        else
            c.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    // One case per check: an address out of scope, a line break in a header value, a space in a
    // header name, and a method that contains a whole request line.
    struct Case {
        std::string url, method;
        std::pair<std::string, std::string> header;
        std::string error;
    } const cases[] = {
        { other.origin() + "/", "GET", { "a", "b" }, "url not allowed on the configured scope: " + other.origin() + "/" },
        { server.origin() + "/", "GET", { "X-A", "b\r\nHost: evil" }, "invalid header: X-A" },
        { server.origin() + "/", "GET", { "Bad Name", "b" }, "invalid header: Bad Name" },
        { server.origin() + "/", "GET /x HTTP/1.1\r\n", { "a", "b" }, "invalid HTTP method: GET /X HTTP/1.1\r\n" },
    };
    for (auto const& c : cases) {
        Request r = get(c.url);
        r.method = c.method;
        r.headers = { c.header };
        // The refusal has to come from start itself, before there is a transfer to wait on.
        auto t = Transfer::start(r, only(server), on_thread);
        ASSERT_FALSE(t.ok()) << c.url;
        // The method appears as "GET /X" in the message although the case says "/x": it is put
        // into upper case before it is checked.
        EXPECT_EQ(t.message(), c.error);
    }
    // Has to be checked before the redirect below, which does send a request to this server.
    EXPECT_EQ(server.requests(), 0);

    // A redirect out of the scope is refused before it is followed.
    auto t = start(get(server.origin() + "/away"), server);
    // The first address is in scope, so start succeeds and the refusal arrives where the head is
    // awaited.
    auto head = t->wait_head();
    ASSERT_FALSE(head.ok());
    EXPECT_EQ(head.message(), "url not allowed on the configured scope: " + other.origin() + "/x");
    EXPECT_EQ(other.requests(), 0);
}

TEST(HttpFetch, RedirectsInScopeAreFollowedAndCookiesAreKeptInMemory)
{
    HttpServer server([](HttpRequest const& r, HttpConn& c) {
        if (r.target == "/login")
            c.write("HTTP/1.1 303 See Other\r\nSet-Cookie: sid=abc; Path=/\r\nLocation: /me\r\nContent-Length: 0\r\n\r\n");
        else {
            // Echoes method, cookie and body separated by spaces, with "-" for a missing cookie.
            std::string body = r.method + " " + (r.headers.count("cookie") ? r.headers.at("cookie") : "-") + " " + r.body;
            c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        }
    });
    Request r = get(server.origin() + "/login");
    r.method = "POST";
    r.body = { 'x' };
    r.has_body = true;
    auto t = start(r, server);
    auto head = t->wait_head();
    ASSERT_TRUE(head.ok()) << head.message();
    // The head is the one of the last answer, and its url is the address reached after the
    // redirect.
    EXPECT_EQ(head->url, server.origin() + "/me");
    // The 303 turned the POST into a GET without its body, so nothing follows the last space.
    EXPECT_EQ(read_all(*t), "GET sid=abc ");

    // A later request of the process carries the cookie too.
    auto again = start(get(server.origin() + "/other"), server);
    ASSERT_TRUE(again->wait_head().ok());
    EXPECT_EQ(read_all(*again), "GET sid=abc ");

    // With Manual the 303 itself is the answer and its Location is not followed.
    Request manual = get(server.origin() + "/login");
    manual.redirect = http_fetch::Redirect::Manual;
    auto m = start(manual, server);
    ASSERT_TRUE(m->wait_head().ok());
    // The head can be asked for again after the first wait and is still there.
    EXPECT_EQ(m->wait_head()->status, 303);
}

TEST(HttpFetch, CancelMidBodyClosesTheConnectionAndEndsTheTransfer)
{
    // Carries the server's view of the end: true once a write fails or the peer is seen to have
    // closed.
    std::promise<bool> closed;
    HttpServer server([&](HttpRequest const&, HttpConn& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.chunk("first");
        // Keeps the body open until the client goes away.
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i)
            gone = !c.chunk(".") || c.peer_closed(50);
        closed.set_value(gone);
    });
    auto t = start(get(server.origin() + "/long"), server);
    ASSERT_TRUE(t->wait_head().ok());
    auto first = t->read();
    ASSERT_TRUE(first.ok() && *first);

    // Reads on a second thread, so that the cancel arrives while a read is under way. An error
    // gives its text, and "ended" would mean that the cancel had passed for a normal end of the
    // body.
    auto pending = std::async(std::launch::async, [&] {
        for (;;) {
            auto c = t->read();
            if (!c.ok())
                return c.message();
            if (!*c)
                return std::string("ended");
        }
    });
    // Gives the reader time to use up the first chunks and be back inside read.
    std::this_thread::sleep_for(100ms);
    t->cancel();
    EXPECT_EQ(pending.get(), http_fetch::cancelled_text);
    auto f = closed.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    // The reader is answered before the transfer's own thread has necessarily wound up, so this
    // polls for up to 100 times 20 ms, which is 2 s.
    for (int i = 0; i < 100 && !t->finished(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(t->finished());
}

// Two transfers share a limit of one second. What decides is whether someone waits in read, not
// whether bytes arrive: the idle stream is silent for 2.5 s and survives, the unread one is
// dropped.
TEST(HttpFetch, AnAnswerNobodyReadsIsGivenUpWhileAWaitingReaderKeepsAnIdleStream)
{
    std::promise<bool> closed;
    HttpServer server([&](HttpRequest const& r, HttpConn& c) {
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        if (r.target == "/idle") {
            // Silent for longer than the limit, then one event.
            std::this_thread::sleep_for(2500ms);
            c.chunk("late");
            c.end_chunks();
            return;
        }
        c.chunk("unread");
        closed.set_value(c.peer_closed(20000));
    });
    http_fetch::Options o;
    o.abandon_after = std::chrono::seconds(1);

    auto idle = start(get(server.origin() + "/idle"), server, o);
    ASSERT_TRUE(idle->wait_head().ok());
    // Enters read right after the head and stays there through the silence, which is what keeps
    // this transfer going.
    EXPECT_EQ(read_all(*idle), "late");

    auto unread = start(get(server.origin() + "/unread"), server, o);
    ASSERT_TRUE(unread->wait_head().ok());
    auto f = closed.get_future();
    // The test must not call read before the server has seen the connection close, since a waiting
    // reader would keep the transfer alive.
    ASSERT_EQ(f.wait_for(15s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    // The chunk sent earlier is not delivered any more; the reader gets the same text as after an
    // explicit cancel.
    auto r = unread->read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), http_fetch::cancelled_text);
}

TEST(HttpFetch, AHundredMebibyteBodyStreamsWithFlatMemory)
{
    // 100 MiB is 104,857,600 bytes, or 1600 blocks of 64 KiB, so the sending loop ends exactly on
    // a block boundary.
    constexpr std::size_t total = 100u << 20;
    HttpServer server([](HttpRequest const&, HttpConn& c) {
        c.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
        // Filled with a varying pattern so that the byte sum below says something about the
        // content; with zeros alone it would be 0 whatever arrived.
        std::string block(1 << 16, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31);
        for (std::size_t sent = 0; sent < total; sent += block.size())
            if (!c.write(block))
                return;
    });
    long before = rss_kib();
    auto t = start(get(server.origin() + "/big"), server);
    ASSERT_TRUE(t->wait_head().ok());
    // A reader that falls behind: the connection pauses instead of filling
    // memory.
    std::this_thread::sleep_for(1500ms);
    // Measured after 1.5 s without a single read, so it shows how much the transfer buffers on its
    // own.
    long stalled = rss_kib();
    std::size_t got = 0;
    std::uint64_t sum = 0;
    long peak = stalled;
    for (;;) {
        auto c = t->read();
        ASSERT_TRUE(c.ok()) << c.message();
        if (!*c)
            break;
        for (auto b : **c)
            sum += b;
        got += (*c)->size();
        // The mask gives got modulo 8 MiB, which is below the chunk's size just when this chunk
        // reached or crossed a multiple of 8 MiB. Going from 8,380,000 to 8,400,000 leaves 11,392,
        // less than the 20,000 added, so memory is sampled. That makes about a dozen samples
        // instead of one per chunk.
        if ((got & ((8u << 20) - 1)) < (*c)->size())
            peak = std::max(peak, rss_kib());
    }
    EXPECT_EQ(got, total);
    std::uint64_t block_sum = 0;
    // Repeats the server's narrowing to char and then reads the byte as unsigned, the way the
    // received bytes are added up.
    for (std::size_t i = 0; i < (1u << 16); ++i)
        block_sum += static_cast<unsigned char>(static_cast<char>(i * 31));
    // total >> 16 is the number of blocks, 1600.
    EXPECT_EQ(sum, block_sum * (total >> 16));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers keep freed memory in quarantine: no figure there.)
    EXPECT_LT(stalled - before, 32 * 1024) << "kB while the reader stalled";
    // 48 MiB is less than half of the body, so a client that held all of it would exceed the
    // limit.
    EXPECT_LT(peak - before, 48 * 1024) << "kB at the peak";
#else
    (void)before;
    (void)peak;
#endif
}

// The waits that hold no thread: answered from the transfer's own thread
// when the head or the bytes come, at once when they are there, and with
// the cancel text when the transfer is cancelled while they wait.
TEST(HttpFetch, WaitsWithoutAThreadAreAnsweredWhenTheAnswerComes)
{
    // One promise opens both waits of the handler. After set_value the second wait returns at
    // once, so "one" and "two" may reach the client together or apart.
    std::promise<void> go;
    auto gate = go.get_future().share();
    HttpServer server([gate](HttpRequest const& r, HttpConn& c) {
        if (r.target == "/never") {
            // Sends no answer at all and holds the connection, so the head stays awaited until the
            // cancel.
            c.peer_closed(20000);
            return;
        }
        gate.wait_for(20s);
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.chunk("one");
        gate.wait_for(20s);
        c.chunk("two");
        c.end_chunks();
    });
    auto t = start(get(server.origin() + "/late"), server);
    std::promise<util::Result<http_fetch::ResponseHead>> head;
    t->on_head([&](util::Result<http_fetch::ResponseHead> h) { head.set_value(std::move(h)); });
    auto head_done = head.get_future();
    // The timeout shows that on_head has returned without blocking and that its callback is not
    // called before the server answers.
    EXPECT_EQ(head_done.wait_for(200ms), std::future_status::timeout);
    go.set_value();
    ASSERT_EQ(head_done.wait_for(20s), std::future_status::ready);
    auto h = head_done.get();
    ASSERT_TRUE(h.ok()) << h.message();
    EXPECT_EQ(h->status, 200);

    std::string body;
    for (;;) {
        // A promise can be fulfilled only once, so each read gets a new one. The callback refers
        // to it, hence the wait for its result before the loop goes round.
        std::promise<util::Result<std::optional<http_fetch::Bytes>>> next;
        t->on_read(1 << 20, [&](util::Result<std::optional<http_fetch::Bytes>> c) { next.set_value(std::move(c)); });
        auto f = next.get_future();
        ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
        auto c = f.get();
        ASSERT_TRUE(c.ok()) << c.message();
        if (!*c)
            break;
        body.append((*c)->begin(), (*c)->end());
    }
    EXPECT_EQ(body, "onetwo");

    auto stuck = start(get(server.origin() + "/never"), server);
    std::promise<std::string> refused;
    stuck->on_head([&](util::Result<http_fetch::ResponseHead> r) { refused.set_value(r.ok() ? "<head>" : r.message()); });
    std::promise<std::string> second;
    // A second wait for the same head is turned away at once with its own text, while the first
    // one stays registered.
    stuck->on_head([&](util::Result<http_fetch::ResponseHead> r) { second.set_value(r.ok() ? "<head>" : r.message()); });
    EXPECT_EQ(second.get_future().get(), "the response head is already awaited");
    // The cancel must answer the wait that is still open; otherwise its callback would never run.
    stuck->cancel();
    auto f = refused.get_future();
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(f.get(), http_fetch::cancelled_text);
}

// A body curl has decoded is handed on decoded, so the head no longer
// announces the wire's encoding or length; an identity body keeps both.
TEST(HttpFetch, ADecodedBodyLosesItsEncodingAndLengthHeaders)
{
    // Static, so that the handler can use it without a capture. The data contains zero bytes, so
    // its length of 37 has to be given when it is turned into a string.
    static char const gzipped[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x49\x4d\xce\x4f\x49\x4d\x51\x48\xca\x4f\xa9\xd4"
                                  "\x51\x48\xc1\xc9\x03\x00\xf3\x8f\x70\x60\x28\x00\x00\x00";
    // The encoding is written as GZIP in upper case to show that its name is recognised whatever
    // the case.
    HttpServer server([](HttpRequest const& r, HttpConn& c) {
        if (r.target == "/gzip")
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: GZIP\r\nContent-Length: 37\r\n\r\n"
                + std::string(gzipped, 37));
        else
            c.write("HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 5\r\n\r\nplain");
    });
    auto t = start(get(server.origin() + "/gzip"), server);
    auto head = t->wait_head();
    ASSERT_TRUE(head.ok()) << head.message();
    // Here "" means that the header is gone. The decoded text has 40 characters, so the wire's
    // length of 37 would be wrong for whoever reads the body.
    EXPECT_EQ(head_value(*head, "content-encoding"), "");
    EXPECT_EQ(head_value(*head, "content-length"), "");
    EXPECT_EQ(head_value(*head, "content-type"), "text/plain");
    EXPECT_EQ(read_all(*t), "decoded body, decoded body, decoded body");

    auto plain = start(get(server.origin() + "/plain"), server);
    auto plain_head = plain->wait_head();
    ASSERT_TRUE(plain_head.ok()) << plain_head.message();
    // Nothing was decoded, so the announced length still fits the five characters of "plain".
    EXPECT_EQ(head_value(*plain_head, "content-length"), "5");
    EXPECT_EQ(read_all(*plain), "plain");
}

TEST(HttpFetch, TheProxyComesFromTheEnvironment)
{
    // A client sends a plain HTTP proxy the full address as the request target, so the echoed
    // target shows both that the proxy was used and for which address.
    HttpServer proxy([](HttpRequest const& r, HttpConn& c) {
        std::string body = "via proxy " + r.target;
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    HttpServer server([](HttpRequest const&, HttpConn& c) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndirect"); });
    ::setenv("http_proxy", proxy.origin().c_str(), 1);
    auto t = start(get(server.origin() + "/p"), server);
    // Kept in a variable so that http_proxy is unset before an ASSERT can leave the test;
    // otherwise a failure here would send the later tests through a proxy that is gone.
    bool head = t->wait_head().ok();
    ::unsetenv("http_proxy");
    ASSERT_TRUE(head);
    EXPECT_EQ(read_all(*t), "via proxy " + server.origin() + "/p");
    // The real server would have answered "direct"; zero requests shows that it was not contacted
    // beside the proxy.
    EXPECT_EQ(server.requests(), 0);
}
