// Verification against a fake MCP server on 127.0.0.1.

#include "connect/verify.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

using namespace connector;
using testsupport::HttpConn;
using testsupport::HttpRequest;
using testsupport::LoopbackHttp;
using nlohmann::json;

namespace {

// Runs the verification client against scripted loopback servers and checks both ends: the tool
// count or error text it returns, and the requests the server logged. Handlers tell the steps
// apart by JSON-RPC method and leave the steps a case does not alter to a shared well-behaved
// server. A full run is initialize, the initialized notification, tools/list and, where a session
// was issued, a DELETE. The last test skips the network and feeds reply bodies straight to the
// parser.
std::string method_of(HttpRequest const& req)
{
    if (req.method == "DELETE")
        return "DELETE";
    // With exceptions switched off, a bad body parses to a discarded value, which is not an object
    // and so yields "?" instead of throwing inside the server's handler.
    auto v = json::parse(req.body, nullptr, false);
    return v.is_object() && v.contains("method") ? v["method"].get<std::string>() : "?";
}

// Builds a listing reply with n tools. The id is fixed at 2 because that is the id the client
// gives its tools/list request; any other id would not be taken as the answer.
std::string tools_json(int n)
{
    // Starts as an explicit array so that n = 0 serializes as [] and not as null.
    json tools = json::array();
    for (int i = 0; i < n; ++i)
        tools.push_back({ { "name", "t" + std::to_string(i) } });
    return json { { "jsonrpc", "2.0" }, { "id", 2 }, { "result", { { "tools", tools } } } }.dump();
}

// Takes a string and not a char because "ş" is two bytes in UTF-8 and could not be repeated as a
// single char.
std::string repeat(std::string const& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Carries id 1 to match the initialize request.
std::string const init_ok = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{}}})";

// A well-behaved server answering with JSON and issuing a session.
void plain(HttpRequest const& req, HttpConn& conn, int tools = 3, std::string session = "s-42")
{
    auto const m = method_of(req);
    // An empty session leaves the header out altogether. The client then sends no session id on
    // later requests and no DELETE at the end.
    std::string const sid = session.empty() ? "" : "Mcp-Session-Id: " + session + "\r\n";
    if (m == "initialize")
        conn.respond(200, "Content-Type: application/json\r\n" + sid, init_ok);
    else if (m == "notifications/initialized")
        conn.respond(202, "", "");
    else if (m == "tools/list")
        conn.respond(200, "Content-Type: application/json\r\n", tools_json(tools));
    else
        conn.respond(200, "", "");
}

TEST(Verify, ASessionRunsInitializeListAndDeleteWithTheRightHeaders)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) { plain(req, conn); });
    // The blanks and the newline around the token must be trimmed, since the header is expected to
    // read exactly "Bearer tok-1".
    auto r = verify_at(server.base() + "/mcp", "  tok-1 \n");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, 3);

    auto const log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    // The bodies are compared as text, so the order of the keys counts, and so does the client
    // version written here.
    EXPECT_EQ(log[0].body, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"velorin-zelt-verify","version":"0.1.58"}}})");
    EXPECT_EQ(log[1].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(log[2].body, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].method, "POST");
        EXPECT_EQ(log[i].target, "/mcp");
        EXPECT_EQ(log[i].header("authorization"), "Bearer tok-1");
        EXPECT_EQ(log[i].header("content-type"), "application/json");
        EXPECT_EQ(log[i].header("accept"), "application/json, text/event-stream");
        EXPECT_EQ(log[i].header("mcp-protocol-version"), "2025-06-18");
        // The id arrives in the reply to initialize, so request 0 cannot carry it while requests 1
        // and 2 must.
        EXPECT_EQ(log[i].has_header("mcp-session-id"), i > 0);
    }
    EXPECT_EQ(log[1].header("mcp-session-id"), "s-42");
    EXPECT_EQ(log[3].method, "DELETE");
    std::vector<std::string> names;
    for (auto const& [k, v] : log[3].headers)
        names.push_back(k);
    // The whole list of header names is compared, so an additional default header such as accept
    // would fail the test.
    EXPECT_EQ(names, (std::vector<std::string> { "host", "authorization", "mcp-session-id" }));
}

TEST(Verify, EventStreamsAreReadUpToTheAnswerEvenWhenTheServerKeepsThemOpen)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) {
        auto const m = method_of(req);
        if (m == "initialize") {
            conn.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nMcp-Session-Id: abc\r\nConnection: close\r\n\r\n");
            // A notification without an id comes first and must be passed over.
            conn.send("event: message\r\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\",\"params\":{}}\r\n\r\n");
            // One event is not JSON and must not end the search. The answer after it is cut in the
            // middle of its object, so the client has to join the two sends before parsing.
            conn.send("data: not json\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":1,");
            conn.send("\"result\":{}}\n\n");
            conn.hold_open(); // a stream that stays open after its answer
        } else if (m == "tools/list") {
            // The charset parameter must not keep the reply from being treated as an event stream.
            conn.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nConnection: close\r\n\r\n");
            // Has a foreign id and an empty tool list. Taking it for the answer would give the
            // empty-list error instead of the expected 2.
            conn.send("data: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"tools\":[]}}\n\n");
            conn.send("data: " + tools_json(2) + "\n\n");
            conn.hold_open();
        } else {
            plain(req, conn);
        }
    });
    auto const start = std::chrono::steady_clock::now();
    auto r = verify_at(server.base() + "/mcp", "tok");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, 2);
    // Both streams are held open after their answers, so finishing within the bound shows that the
    // client stops at the answer and does not wait for the stream to end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The session id came with an event-stream reply, and the session is still closed.
    EXPECT_EQ(server.requests().back().method, "DELETE");
}

TEST(Verify, RepliesAndStatusesGiveTheirTexts)
{
    // One row per server behaviour. A null want stands for the shortened long message, which is
    // built in the loop because it needs repeat().
    struct Case {
        char const* name;
        std::function<void(HttpRequest const&, HttpConn&)> server;
        char const* want; // a count as text, or the error
        // The exact sequence of requests the server must have seen, in the terms of method_of. It
        // shows where the client stopped: a 401 on initialize leaves one request.
        std::vector<std::string> methods;
    } const cases[] = {
        { "batch without session",
            [](HttpRequest const& req, HttpConn& conn) {
                // Answers with an array of a notification, the reply to id 2 and a reply to id 3.
                // The 4 comes from the middle element, so the client must pick by id and not by
                // position.
                if (method_of(req) == "tools/list")
                    conn.respond(200, "Content-Type: application/json\r\n",
                        "[{\"jsonrpc\":\"2.0\",\"method\":\"x\"}," + tools_json(4) + ",{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}]");
                else
                    plain(req, conn, 3, "");
            },
            "4", { "initialize", "notifications/initialized", "tools/list" } },
        { "zero tools", [](HttpRequest const& req, HttpConn& conn) { plain(req, conn, 0); },
            "velorin sunucusu araç listesi boş döndü.", { "initialize", "notifications/initialized", "tools/list", "DELETE" } },
        { "401 on initialize", [](HttpRequest const&, HttpConn& conn) { conn.respond(401, "", "{}"); },
            "velorin hesabın doğrulanamadı; çıkış yapıp yeniden giriş yap.", { "initialize" } },
        { "403 on the listing",
            [](HttpRequest const& req, HttpConn& conn) {
                // A session was issued, but the expected requests end at the refused listing with
                // no DELETE.
                if (method_of(req) == "tools/list")
                    conn.respond(403, "", "");
                else
                    plain(req, conn);
            },
            "velorin hesabın doğrulanamadı; çıkış yapıp yeniden giriş yap.", { "initialize", "notifications/initialized", "tools/list" } },
        { "500 on initialize", [](HttpRequest const&, HttpConn& conn) { conn.respond(500, "", "oops"); },
            "velorin sunucusu yanıt vermedi (500).", { "initialize" } },
        { "a redirect is not followed",
            [](HttpRequest const&, HttpConn& conn) { conn.respond(307, "Location: http://127.0.0.1:9/steal\r\n", ""); },
            "velorin sunucusu yanıt vermedi (307).", { "initialize" } },
        { "long error message",
            [](HttpRequest const& req, HttpConn& conn) {
                // The message has 50 + 100 + 100 = 250 characters, and 50 + 100 + 50 = 200 are
                // expected back. Since "ş" takes two bytes, those 200 characters are 300 bytes, so
                // the limit must count characters and never split one.
                if (method_of(req) == "tools/list")
                    conn.respond(200, "Content-Type: application/json\r\n",
                        json { { "jsonrpc", "2.0" }, { "id", 2 }, { "error", { { "code", -1 }, { "message", repeat("x", 50) + repeat("ş", 100) + repeat("y", 100) } } } }.dump());
                else
                    plain(req, conn);
            },
            nullptr, { "initialize", "notifications/initialized", "tools/list" } },
        { "answer for another id", [](HttpRequest const&, HttpConn& conn) { conn.respond(200, "Content-Type: application/json\r\n", R"({"jsonrpc":"2.0","id":"1","result":{}})"); },
            "sunucudan beklenen yanıt gelmedi", { "initialize" } },
    };
    for (auto const& c : cases) {
        // A fresh server per case keeps the request log limited to that case.
        LoopbackHttp server(c.server);
        auto r = verify_at(server.base() + "/mcp", "tok");
        if (c.want == nullptr) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.message(), repeat("x", 50) + repeat("ş", 100) + repeat("y", 50)) << c.name;
        } else if (std::isdigit(static_cast<unsigned char>(c.want[0]))) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
            EXPECT_EQ(std::to_string(*r), c.want) << c.name;
        } else {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.message(), c.want) << c.name;
        }
        std::vector<std::string> methods;
        for (auto const& req : server.requests()) {
            methods.push_back(method_of(req));
            // The check is tied to the start of the case name, so a renamed case has to keep the
            // word.
            if (std::string(c.name).starts_with("batch")) {
                EXPECT_FALSE(req.has_header("mcp-session-id")) << c.name;
            }
        }
        EXPECT_EQ(methods, c.methods) << c.name;
    }
}

TEST(Verify, BadTokensAndUnreachableServersSendNothing)
{
    LoopbackHttp server([](HttpRequest const& req, HttpConn& conn) { plain(req, conn); });
    // Nothing is left of this token after trimming, which counts as having no session.
    EXPECT_EQ(verify_at(server.base() + "/mcp", " \t\n").message(), "velorin oturumu bulunamadı.");
    // The line break is inside the token, so trimming does not remove it. Placed in the
    // Authorization header as it is, it would begin a second header line.
    EXPECT_EQ(verify_at(server.base() + "/mcp", "tok\r\nX-Evil: 1").message(),
        "velorin hesabın doğrulanamadı; çıkış yapıp yeniden giriş yap.");
    // Both tokens must be turned down before the first request goes out.
    EXPECT_TRUE(server.requests().empty());

    // The server is destroyed at the end of the inner scope, which leaves a port number that was
    // just free and has no listener.
    int port;
    {
        LoopbackHttp gone([](HttpRequest const&, HttpConn&) { });
        port = gone.port();
    }
    EXPECT_EQ(verify_at("http://127.0.0.1:" + std::to_string(port) + "/mcp", "tok").message(), "velorin sunucusuna ulaşılamadı.");
}

// Looks for id 1 in each body. An id of 1.0 or "1" does not match the integer, a result of null is
// a valid answer while a missing result is an error, and an error without a message gets a general
// text.
TEST(Verify, ReplyBodiesAreSearchedForTheMatchingId)
{
    // The event-stream rows fix the line handling: the space after "data:" may be missing, the
    // last line needs no newline, and neighbouring data lines are tried one by one. The same line
    // under text/plain is not searched.
    struct Case {
        char const* type;
        char const* body;
        char const* want; // the result's dump, or the error
    } const cases[] = {
        { "application/json", R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})", R"({"a":1})" },
        { "application/json", R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})", "sunucu hatası" },
        { "application/json", R"({"jsonrpc":"2.0","id":1,"error":{"message":"Yetkisiz"}})", "Yetkisiz" },
        { "application/json", R"({"jsonrpc":"2.0","id":1})", "sunucu yanıtı boş" },
        { "application/json", R"({"jsonrpc":"2.0","id":1.0,"result":{}})", "sunucudan beklenen yanıt gelmedi" },
        { "application/json", "not json", "sunucudan beklenen yanıt gelmedi" },
        { "application/json", R"([{"id":2,"result":1},{"id":1,"result":2}])", "2" },
        { "text/event-stream", "data:{\"id\":1,\"result\":null}\r\n", "null" },
        { "text/event-stream", "id: 1\ndata: {\"id\": 0}\ndata:  {\"id\":1,\"result\":true}  ", "true" },
        { "text/plain", "data: {\"id\":1,\"result\":true}", "sunucudan beklenen yanıt gelmedi" },
    };
    for (auto const& c : cases) {
        // Success and failure are folded into one string, so a row needs a single expected value
        // for either outcome.
        auto r = rpc_result(c.type, c.body, 1);
        EXPECT_EQ(r.ok() ? r->dump() : r.message(), c.want) << c.body;
    }
}

} // namespace
