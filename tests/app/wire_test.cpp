// The wire both bridges share: how a request becomes a call, how an answer
// becomes a response, and that a body the wire could not read is answered
// only after the caller rule and the name check.

#include "app/dispatcher.h"
#include "app_core/wire.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <string>

using namespace app;
using nlohmann::json;

namespace {

// Copies byte for byte, so embedded quotes or invalid UTF-8 reach the wire unchanged.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An empty type leaves the content-type header out altogether, which is a different case from
// sending it empty. The marker header is what lets a request count as coming from the page's own
// bridge.
Headers headers(std::string type, bool marked = true)
{
    Headers h;
    if (!type.empty())
        h.emplace_back("content-type", std::move(type));
    if (marked)
        h.emplace_back(std::string(wire::bridge_header), "1");
    return h;
}

std::string text_of(Bytes const& b) { return std::string(b.begin(), b.end()); }

} // namespace

TEST(Wire, ReadsJsonAndRawBodiesByTheirContentType)
{
    // Each row gives a content type and body, then the expected form of the body: untouched bytes
    // when raw is set, else the parsed value.
    struct Case {
        char const* what;
        std::string type;
        std::string body;
        bool raw;            // the body stays bytes
        json value;          // when not raw
        bool problem;        // answered with an error after the checks
    };
    Case const cases[] = {
        { "JSON object", "application/json", R"({"a":1})", false, json { { "a", 1 } }, false },
        { "empty JSON body is an empty object", "application/json", "", false, json::object(), false },
        { "type in any letter case", "Application/JSON", "[1]", false, json::array({ 1 }), false },
        { "type with a charset", "application/json; charset=utf-8", "\"x\"", false, "x", false },
        { "invalid JSON", "application/json", "{nope", false, json::object(), true },
        { "a longer type is not JSON", "application/jsonx", "{}", true, nullptr, false },
        { "bytes that look like JSON stay bytes", "application/octet-stream", "{}", true, nullptr, false },
        { "no content type is raw", "", "\x00\xff", true, nullptr, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The last two arguments say whether the body was too large and whether the request came
        // from the own page; here they stay at the ordinary values.
        Call call = wire::decode_call("__x", headers(c.type), bytes_of(c.body), false, true);
        // Invalid JSON does not make decoding fail. The call is still built, with the error kept
        // in its problem field for the dispatcher to answer later.
        EXPECT_EQ(call.problem.has_value(), c.problem);
        if (c.raw) {
            ASSERT_TRUE(std::holds_alternative<Bytes>(call.body));
            EXPECT_EQ(text_of(std::get<Bytes>(call.body)), c.body);
        } else {
            ASSERT_TRUE(std::holds_alternative<json>(call.body));
            // For the invalid body this compares with an empty object, so a call with a problem
            // still holds a JSON body of a usable type.
            EXPECT_EQ(std::get<json>(call.body), c.value);
        }
    }
}

TEST(Wire, NamesAreDecodedAndOnlyMarkedCallsOfTheOwnPageCountAsOwn)
{
    // %3A is the colon and %7C the bar, so the name must be decoded before the permission tables
    // can match it.
    EXPECT_EQ(wire::decode_call("plugin%3Ahttp%7Cfetch", {}, {}, false, true).name, "plugin:http|fetch");
    // %FF decodes to a lone 0xFF byte, which becomes U+FFFD. The literal is split because "b" is a
    // hex digit and would otherwise be read as part of \xBD.
    EXPECT_EQ(wire::decode_call("a%FFb", {}, {}, false, true).name, "a\xEF\xBF\xBD" "b"); // never invalid UTF-8

    // Own needs both the marker header and the own page: the next two lines take away one at a
    // time, and either loss makes the origin Remote.
    EXPECT_EQ(wire::decode_call("x", headers("application/json", true), {}, false, true).origin, Origin::Own);
    EXPECT_EQ(wire::decode_call("x", headers("application/json", false), {}, false, true).origin, Origin::Remote);
    EXPECT_EQ(wire::decode_call("x", headers("application/json", true), {}, false, false).origin, Origin::Remote);

    // With the too-large flag set, the three bytes passed in are dropped and the problem text
    // takes their place.
    Call big = wire::decode_call("x", headers("application/octet-stream"), bytes_of("abc"), true, true);
    EXPECT_EQ(big.problem, std::string(wire::too_large_text));
    EXPECT_TRUE(std::get<Bytes>(big.body).empty()); // nothing of a cut body is kept
}

TEST(Wire, AnswersCarryTheirTypeAndErrorsAreJsonStrings)
{
    auto value = wire::encode(Answer::value(json { { "k", "ğ" } }));
    EXPECT_EQ(value.status, 200);
    EXPECT_EQ(value.content_type, "application/json");
    EXPECT_EQ(text_of(value.body), R"({"k":"ğ"})");

    // The body would parse as JSON, yet it keeps the raw type: the kind of answer decides the
    // content type, not the bytes.
    auto raw = wire::encode(Answer::raw(bytes_of("{}")));
    EXPECT_EQ(raw.status, 200);
    EXPECT_EQ(raw.content_type, "application/octet-stream");
    EXPECT_EQ(text_of(raw.body), "{}");

    auto error = wire::encode(Answer::fail("Dosya \"a\" yok"));
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(error.content_type, "application/json");
    // Parsing gives back the exact text, so the inner quotes were escaped. The page can therefore
    // parse an error the same way as a JSON value.
    EXPECT_EQ(json::parse(text_of(error.body)), "Dosya \"a\" yok");

    // Text that is not UTF-8 still gives valid JSON.
    auto odd = wire::encode(Answer::value(std::string("a\xff")));
    // With exceptions switched off, parse() reports bad input as a discarded value, which this
    // line can test.
    EXPECT_FALSE(json::parse(text_of(odd.body), nullptr, false).is_discarded());
}

TEST(Wire, AnUnreadableBodyIsAnsweredAfterTheCallerRuleAndTheName)
{
    apptest::FakeHost host;
    // Each call carries the same broken body "{nope", so the text that comes back shows which
    // check ran first. The box lives on this stack frame and the reply points to it, hence the
    // wait before returning.
    auto answer = [&](std::string name, bool marked, bool too_large) {
        apptest::ReplyBox box;
        Call call = wire::decode_call(name, headers("application/json", marked), bytes_of("{nope"), too_large, true);
        call.reply = box.fn();
        handle_call(host, std::move(call));
        auto a = box.wait();
        return a ? a->error : std::string("<no reply>");
    };
    // The expected order is caller, name, body. An unmarked call learns nothing about its body, an
    // unknown name is reported before the bad JSON, and a known name from the own page gets the
    // JSON error.
    EXPECT_EQ(answer("app_location", false, false), "Command app_location not allowed by ACL");
    EXPECT_EQ(answer("no_such_command", true, false), "Command no_such_command not found");
    EXPECT_EQ(answer("app_location", true, false), "invalid JSON body for command app_location");
    // The size problem takes the place of the JSON error, although this body is invalid JSON as
    // well.
    EXPECT_EQ(answer("app_location", true, true), std::string(wire::too_large_text));
}
