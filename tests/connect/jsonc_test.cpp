// The JSONC comment stripper and the member scanner, byte for byte.

#include "connect/jsonc.h"

#include <gtest/gtest.h>

using namespace connector;

namespace {

TEST(Jsonc, StrippingRemovesCommentsAndOneTrailingCommaButNeverTouchesStrings)
{
    // Only the bytes of a comment go and the blanks around it stay, which leaves two spaces before
    // "b" in the first case. Of the two commas in "[1,, ]" one is dropped, so "[1, ]" remains and
    // is still not valid JSON. A slash right after the opening star does not close a comment, so
    // the one before the lone 1 runs on to the later end mark.
    struct Case {
        char const* in;
        char const* out;
    } const cases[] = {
        { R"({"a": "http://x//y", /* c */ "b": 1})", R"({"a": "http://x//y",  "b": 1})" },
        { "[1, 2, ]", "[1, 2 ]" },
        { R"({"a": [1,], })", R"({"a": [1] })" },
        { "[1,, ]", "[1, ]" },
        { "{\"a\":1} // tail\n", "{\"a\":1} \n" },
        { "{\"a\":1} // tail", "{\"a\":1} " },
        { "/*/ x */1", "1" },
        { "{\"a\": 1 /* never closed", "{\"a\": 1 " },
        { R"("a\"//b")", R"("a\"//b")" },
        { R"("unterminated \" // x)", R"("unterminated \" // x)" },
        { "a/b", "a/b" },
        { "a/", "a/" },
        { "{\"a\": 1,\r\n\t}", "{\"a\": 1\r\n\t}" },
        { "{\"k\": \"ğ\" /* ş */}", "{\"k\": \"ğ\" }" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(strip_jsonc(c.in), c.out) << c.in;
}

TEST(Jsonc, MembersCarryTheOffsetsOfTheirKeysAndValues)
{
    // The "}" inside a string must not end the value of "a", and the doubled comma after true is
    // skipped. For the escaped key, the key field holds the decoded "cA" while key_start points at
    // the raw text, opening quote included.
    std::string const text = "{ \"a\" /*c*/ : {\"x\": [1, \"}\"]}, // c\n \"b\":true,, \"c\\u0041\": \"s\\\"\" , \"n\": -1.5e3}";
    auto members = object_members(text, 0);
    ASSERT_TRUE(members);
    ASSERT_EQ(members->size(), 4u);
    struct Want {
        char const* key;
        char const* key_text;
        char const* value;
    } const want[] = {
        { "a", "\"a\"", "{\"x\": [1, \"}\"]}" },
        { "b", "\"b\"", "true" },
        { "cA", "\"c\\u0041\"", "\"s\\\"\"" },
        { "n", "\"n\"", "-1.5e3" },
    };
    for (std::size_t i = 0; i < 4; ++i) {
        auto const& m = (*members)[i];
        EXPECT_EQ(m.key, want[i].key);
        EXPECT_EQ(text.substr(m.key_start, std::string(want[i].key_text).size()), want[i].key_text);
        EXPECT_EQ(text.substr(m.value_start, m.value_end - m.value_start), want[i].value);
    }
    // A value ends at a comment that follows it.
    auto tight = object_members("{\"a\":1/*x*/}", 0);
    ASSERT_TRUE(tight);
    // The digit sits at offset 5, and value_end is one past the last byte of the value.
    EXPECT_EQ((*tight)[0].value_end, 6u);
}

TEST(Jsonc, TextsTheScannerCannotReadGiveNothing)
{
    // The second text fails only because offset 0 holds a blank: the scanner wants the brace
    // exactly at the given offset, as the call with offset 1 below shows.
    for (char const* text : { "[1]", " {\"a\":1}", "{ \"a\" 1 }", "{ \"a\": ", "{ \"a\": \"x", "{ a: 1 }",
             "{\"a\": {\"b\": 1}", "{\"a\": }", "{\"\\x\": 1}", "{\"a\": 1" }) {
        EXPECT_FALSE(object_members(text, 0)) << text;
    }
    EXPECT_TRUE(object_members(" {}", 1));
}

} // namespace
