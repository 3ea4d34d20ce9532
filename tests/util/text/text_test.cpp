// UTF-8 decoding: ill-formed input reads as U+FFFD per maximal subpart, and
// cuts never split a well-formed sequence.

#include "util/text.h"

#include <gtest/gtest.h>

namespace {

using namespace util::text;

TEST(Utf8, LossyConversionReplacesEachMaximalSubpart)
{
    std::string const R = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
        bool valid;
    } const cases[] = {
        { "plain", "plain", true },
        { "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true },
        { "\xEF\xBF\xBD", "\xEF\xBF\xBD", true },       // a real U+FFFD is valid
        { "a\xFF" "b", "a" + R + "b", false },
        { "\xE2\x82", R, false },                        // truncated: one replacement
        { "\xE2\x82" "A", R + "A", false },              // the next byte is read again
        { "\xC0\xAF", R + R, false },                    // overlong lead
        { "\xED\xA0\x80", R + R + R, false },            // surrogate
        { "\xF4\x90\x80\x80", R + R + R + R, false },    // above U+10FFFF
        { "\xF0\x9F\x98", R, false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    }
}

TEST(Utf8, PrefixCountsCodePoints)
{
    std::string const s = "a\xC3\xBC\xF0\x9F\x98\x80z";
    EXPECT_EQ(prefix_code_points(s, 0), "");
    EXPECT_EQ(prefix_code_points(s, 2), "a\xC3\xBC");
    EXPECT_EQ(prefix_code_points(s, 3), "a\xC3\xBC\xF0\x9F\x98\x80");
    EXPECT_EQ(prefix_code_points(s, 10), s);
    EXPECT_EQ(count_code_points(s), 4u);
}

TEST(Utf8, TrimsUnicodeWhiteSpace)
{
    EXPECT_EQ(trim_white_space(" \t\n\xE2\x80\x83x y\xC2\xA0\r\n"), "x y");
    EXPECT_EQ(trim_white_space("\xE3\x80\x80"), "");
    EXPECT_EQ(trim_white_space("\xC3\xBC"), "\xC3\xBC");
}

TEST(Utf8, TrimsOnlyTheGivenAsciiCharacters)
{
    EXPECT_EQ(trim_ascii(" \t value with inner  blanks\r\n"), "value with inner  blanks");
    EXPECT_EQ(trim_ascii("\f\v \r\n"), "");
    EXPECT_EQ(trim_ascii(""), "");
    // A header line keeps a form feed when only blanks and line ends go.
    EXPECT_EQ(trim_ascii("\fx\f\r\n", " \t\r\n"), "\fx\f");
    // Non-ASCII blanks are text here, not trimmed.
    EXPECT_EQ(trim_ascii("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(Text, SplitsLinesAtLineFeeds)
{
    using Lines = std::vector<std::string_view>;
    struct Case {
        std::string_view text;
        Lines lines;
    } const cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a\n", { "a" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "\n\na\n\n", { "", "", "a", "" } },
        // Only a carriage return at a line's end goes; one inside stays.
        { "a\rb\r", { "a\rb\r" } },
        { "a\r\r\n", { "a\r" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

} // namespace
