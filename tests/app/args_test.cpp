// Argument decoding: every kind against absent, null, wrong-type, raw-byte
// and edge values, and the "invalid args" text around the problem.

#include "app_core/command.h"
#include "fake_host.h"

#include <gtest/gtest.h>

// The test bodies below answer optional values as JSON (null for none).
namespace nlohmann {
// Runs argument decoders through bind_body() and checks the decoded value or the exact error text.
// check_kind() wraps one kind in a body that hands its argument straight back as JSON, and run()
// builds a Call and invokes it directly, with no dispatcher between, so only decoding and answer
// conversion are at work. Cases with an empty expected_error must decode; the others must give the
// whole "invalid args" sentence built by invalid(). The serializer here is what lets the same
// echoing body serve optional kinds. The last tests use bind_body() with several arguments, with
// host and request arguments, and with bodies that return results or errors.
template<typename T>
struct adl_serializer<std::optional<T>> {
    // An optional that holds an empty string becomes "" and not null, so a present but empty
    // argument stays distinct from a missing one.
    static void to_json(json& j, std::optional<T> const& o) { j = o ? json(*o) : json(nullptr); }
};
} // namespace nlohmann

using namespace app;
using namespace app::args;
using apptest::error_of;
using nlohmann::json;

namespace {

// Shared by the tests in this file. Its address matters in HostAndRequestNeverFail, which checks
// that the body receives this very object.
apptest::FakeHost host;

// Runs an invoker on a call named `name` with `body`; answers its answer.
Answer run(Invoker const& inv, std::variant<json, Bytes> body, std::string name = "cmd")
{
    // Only the name and the body are set; other fields of the Call keep their defaults. A test
    // that needs headers has to build its own Call.
    Call c;
    c.name = std::move(name);
    c.body = std::move(body);
    return inv(host, c);
}

// The command name is fixed to `cmd`, so it fits only calls made under run()'s default name.
// Problems that name the command themselves, such as "command cmd missing required key k", repeat
// it inside the problem text.
std::string invalid(std::string_view key, std::string_view problem)
{
    return "invalid args `" + std::string(key) + "` for command `cmd`: " + std::string(problem);
}

// An empty expected_error marks a case that must decode. When it is set, expected_value is not
// looked at, and the failing rows simply put nullptr there.
struct Case {
    char const* label;
    std::variant<json, Bytes> body;
    json expected_value; // the decoded value as JSON, when it decodes
    std::string expected_error;
};

// Decodes one argument of kind K from each case's body; the body answers
// the decoded value as JSON (null for none).
template<typename K>
void check_kind(K kind, std::vector<Case> const& cases)
{
    // The echoing body takes the kind's own type, so a kind that decoded to another value or lost
    // one would show up in the JSON. It runs only after decoding succeeds.
    auto inv = bind_body([](typename K::type v) { return json(v); }, kind);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        Answer a = run(inv, c.body);
        if (c.expected_error.empty()) {
            // A failure here leaves check_kind() and skips the cases after it, because an ASSERT
            // returns from the function it stands in. The calling test still goes on to its next
            // check_kind().
            ASSERT_EQ(a.kind, Answer::Kind::Json) << a.error;
            EXPECT_EQ(a.json, c.expected_value);
        } else {
            EXPECT_EQ(error_of(a), c.expected_error);
        }
    }
}

} // namespace

TEST(ArgumentDecoding, RequiredTextAcceptsOnlyStrings)
{
    // One text serves four cases: a key that is absent, a key in other letter case, and bodies
    // that are an array or a string. A JSON body that is not an object thus counts as an object
    // without the key, while raw bytes get a message of their own.
    std::string missing = invalid("k", "command cmd missing required key k");
    check_kind(Str { "k" },
        {
            { "string", json { { "k", "abc" } }, "abc", "" },
            { "empty string is valid", json { { "k", "" } }, "", "" },
            { "absent", json::object(), nullptr, missing },
            { "other key letter case", json { { "K", "x" } }, nullptr, missing },
            { "body is an array", json::array({ "k" }), nullptr, missing },
            { "body is a string", json("k"), nullptr, missing },
            { "null", json { { "k", nullptr } }, nullptr, invalid("k", "invalid type: null, expected a string") },
            { "integer", json { { "k", 5 } }, nullptr, invalid("k", "invalid type: integer `5`, expected a string") },
            { "boolean", json { { "k", true } }, nullptr, invalid("k", "invalid type: boolean `true`, expected a string") },
            { "object", json { { "k", json::object() } }, nullptr, invalid("k", "invalid type: map, expected a string") },
            { "array", json { { "k", json::array() } }, nullptr, invalid("k", "invalid type: sequence, expected a string") },
            { "raw bytes", Bytes { 1, 2 }, nullptr,
                invalid("k", "command cmd expected a value for key k but the IPC call used a bytes payload") },
        });
}

TEST(ArgumentDecoding, OptionalTextTakesAbsentAndNullAsNone)
{
    // Only absence, null and a JSON body that is not an object turn into none. A value of the
    // wrong type still fails as it does for the required kind, and so does a raw body, even one
    // with zero bytes.
    check_kind(OptStr { "k" },
        {
            { "string", json { { "k", "abc" } }, "abc", "" },
            { "absent", json::object(), nullptr, "" },
            { "null", json { { "k", nullptr } }, nullptr, "" },
            { "body not an object", json(7), nullptr, "" },
            { "boolean", json { { "k", false } }, nullptr, invalid("k", "invalid type: boolean `false`, expected a string") },
            { "raw bytes", Bytes {}, nullptr,
                invalid("k", "command cmd expected a value for key k but the IPC call used a bytes payload") },
        });
}

TEST(ArgumentDecoding, BooleansRefuseTheWordTrue)
{
    // Nothing is coerced: the text "true" and the number 1 are both refused. Null is a type error
    // here, whereas the optional kind below takes it as none.
    check_kind(Bool { "k" },
        {
            { "false", json { { "k", false } }, false, "" },
            { "absent", json::object(), nullptr, invalid("k", "command cmd missing required key k") },
            { "null", json { { "k", nullptr } }, nullptr, invalid("k", "invalid type: null, expected a boolean") },
            { "string true", json { { "k", "true" } }, nullptr, invalid("k", "invalid type: string \"true\", expected a boolean") },
            { "integer 1", json { { "k", 1 } }, nullptr, invalid("k", "invalid type: integer `1`, expected a boolean") },
        });
    // The false case matters most for this kind: it must come back as false, not be mistaken for
    // none.
    check_kind(OptBool { "k" },
        {
            { "false", json { { "k", false } }, false, "" },
            { "absent", json::object(), nullptr, "" },
            { "null", json { { "k", nullptr } }, nullptr, "" },
            { "string true", json { { "k", "true" } }, nullptr, invalid("k", "invalid type: string \"true\", expected a boolean") },
            { "raw bytes", Bytes { 0 }, nullptr,
                invalid("k", "command cmd expected a value for key k but the IPC call used a bytes payload") },
        });
}

TEST(ArgumentDecoding, U32TakesWholeNumbersInRangeOnly)
{
    // These bodies are parsed from text so that the numbers get the types a real JSON body would
    // give them. An integer outside 0 to 4294967295 is an "invalid value", while a number written
    // with a fraction is an "invalid type", even 1.0, which the parser keeps as floating point and
    // the message prints as `1.0`.
    check_kind(U32 { "k" },
        {
            { "zero", json::parse(R"({"k":0})"), 0, "" },
            { "largest", json::parse(R"({"k":4294967295})"), 4294967295u, "" },
            { "one past the largest", json::parse(R"({"k":4294967296})"), nullptr,
                invalid("k", "invalid value: integer `4294967296`, expected u32") },
            { "minus one", json::parse(R"({"k":-1})"), nullptr, invalid("k", "invalid value: integer `-1`, expected u32") },
            { "fraction", json::parse(R"({"k":1.5})"), nullptr, invalid("k", "invalid type: floating point `1.5`, expected u32") },
            { "whole float", json::parse(R"({"k":1.0})"), nullptr, invalid("k", "invalid type: floating point `1.0`, expected u32") },
            { "digit in a string", json::parse(R"({"k":"1"})"), nullptr, invalid("k", "invalid type: string \"1\", expected u32") },
            { "null", json::parse(R"({"k":null})"), nullptr, invalid("k", "invalid type: null, expected u32") },
            { "absent", json::object(), nullptr, invalid("k", "command cmd missing required key k") },
        });
    // A signed integer built in code (not parsed) is range-checked alike.
    check_kind(U32 { "k" },
        {
            { "signed 7", json { { "k", std::int64_t(7) } }, 7, "" },
            { "signed -5", json { { "k", std::int64_t(-5) } }, nullptr, invalid("k", "invalid value: integer `-5`, expected u32") },
        });
}

TEST(ArgumentDecoding, TextListNeedsEveryElementAString)
{
    // The two failure levels read differently: a value that is not a list is "expected a
    // sequence", a bad element is "expected a string". The element error names the list's key but
    // not the position, so ["a", 1] reports only the integer `1`.
    check_kind(StrList { "k" },
        {
            { "empty list", json { { "k", json::array() } }, json::array(), "" },
            { "two texts", json { { "k", { "a", "b" } } }, json { "a", "b" }, "" },
            { "one number inside", json { { "k", { "a", 1 } } }, nullptr, invalid("k", "invalid type: integer `1`, expected a string") },
            { "a string", json { { "k", "a" } }, nullptr, invalid("k", "invalid type: string \"a\", expected a sequence") },
            { "null", json { { "k", nullptr } }, nullptr, invalid("k", "invalid type: null, expected a sequence") },
            { "absent", json::object(), nullptr, invalid("k", "command cmd missing required key k") },
        });
}

TEST(ArgumentDecoding, StopsAtTheFirstFailingKeyAndSkipsTheBody)
{
    bool ran = false;
    // The lambda returns nothing, which bind_body() also accepts; the flag is the only sign that
    // it ran. The kinds are listed in the order of the lambda's parameters, and that order decides
    // which key is reported.
    auto inv = bind_body([&](std::string, std::uint32_t, std::string) { ran = true; }, Str { "a" }, U32 { "b" }, Str { "c" });

    // All three keys are missing, yet only the first is named.
    EXPECT_EQ(error_of(run(inv, json::object())), invalid("a", "command cmd missing required key a"));
    // Here `b` is out of range and `c` is absent too; decoding ends at `b`, so `c` is never
    // mentioned.
    EXPECT_EQ(error_of(run(inv, json { { "a", "x" }, { "b", -1 } })), invalid("b", "invalid value: integer `-1`, expected u32"));
    EXPECT_FALSE(ran);
    // The unknown key `extra` is ignored, the empty text is a valid `c`, and a body without a
    // return value answers null.
    EXPECT_EQ(run(inv, json { { "a", "x" }, { "b", 3 }, { "c", "" }, { "extra", 1 } }).json, nullptr);
    EXPECT_TRUE(ran);
}

TEST(ArgumentDecoding, HostAndRequestNeverFail)
{
    Host* seen = nullptr;
    std::optional<std::string> name;
    Bytes got;
    // Neither argument has a key, so a raw body, which the keyed kinds above refuse, is no
    // obstacle here.
    auto inv = bind_body([&](Host& h, Request r) {
        seen = &h;
        name = r.header("x-name");
        // bytes() may yield nothing, so it is tested before use, and the content is copied out to
        // be compared after the call has ended.
        got = r.bytes() ? *r.bytes() : Bytes {};
        return std::string("ok");
    }, AppArg {}, RequestArg {});

    Call c;
    c.name = "cmd";
    c.body = Bytes { 9, 8, 7 };
    c.headers = { { "x-name", "a%20b.pdf" } };
    Answer a = inv(host, c);
    EXPECT_EQ(a.json, "ok");
    // Comparing addresses shows that the body got the caller's host and not a copy.
    EXPECT_EQ(seen, &host);
    // The header arrives as it was sent: `%20` is not decoded, so a body that wants the plain text
    // must decode it itself.
    EXPECT_EQ(name, "a%20b.pdf");
    EXPECT_EQ(got, (Bytes { 9, 8, 7 }));
}

TEST(ArgumentDecoding, BodyResultsBecomeAnswers)
{
    // An error returned by the body becomes the error text as it stands, without the "invalid
    // args" wrapping that decoding failures get.
    auto fail = bind_body([]() -> util::Result<std::string> { return util::Error { "geçersiz model" }; });
    EXPECT_EQ(error_of(run(fail, json::object())), "geçersiz model");

    // An empty optional is a successful answer holding null, not an error.
    auto none = bind_body([]() { return std::optional<std::string>(); });
    EXPECT_EQ(run(none, json::object()).json, nullptr);

    // Bytes inside a Result leave as a raw bytes answer and are not turned into a JSON array of
    // numbers.
    auto raw = bind_body([]() -> util::Result<Bytes> { return Bytes { 1, 2 }; });
    Answer r = run(raw, json::object());
    EXPECT_EQ(r.kind, Answer::Kind::Bytes);
    EXPECT_EQ(r.bytes, (Bytes { 1, 2 }));

    auto empty_ok = bind_body([]() -> util::Result<void> { return {}; });
    EXPECT_EQ(run(empty_ok, Bytes { 1 }).json, nullptr); // no arguments: any body runs
}
