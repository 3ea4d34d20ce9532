/*
 * Checks the decoding of %XX escapes into bytes and the repair of the bytes of a decoded path into
 * well-formed UTF-8. The two functions are tested apart, each on its own input.
 */
#include "util/percent.h"
#include "util/text.h"

#include <gtest/gtest.h>

namespace {

constexpr char const* k_fffd = "\xEF\xBF\xBD";

TEST(PercentDecode, KeepsMalformedEscapes)
{
    EXPECT_EQ(util::percent_decode("/a%2Db%2db"), "/a-b-b");
    EXPECT_EQ(util::percent_decode("%"), "%");
    EXPECT_EQ(util::percent_decode("%2"), "%2");
    EXPECT_EQ(util::percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(util::percent_decode("%25%32%44"), "%2D"); // decoded once only
    // Built by count, because a plain "\0" literal would convert to an empty string.
    EXPECT_EQ(util::percent_decode("%00"), std::string(1, '\0'));
}

TEST(PercentDecode, IllFormedUtf8OfADecodedPathBecomesReplacementCharacters)
{
    struct Case {
        std::string in;
        std::string out;
    };
    std::string const r = k_fffd;
    // E2 82 is a valid start of a sequence, so both bytes become one replacement. F0 cannot be
    // followed by 80, so F0 80 80 gives three.
    Case const cases[] = {
        { "ağaç/€/😀", "ağaç/€/😀" },
        { "\xFF", r },
        { "a\xC3", "a" + r },                           // truncated at the end
        { "\xE2\x82x", r + "x" },                       // one maximal subpart
        { "\xF0\x80\x80", r + r + r },                  // overlong lead: each byte
        { "\xED\xA0\x80", r + r + r },                  // surrogate
        { "\xF4\x90\x80\x80", r + r + r + r },          // past U+10FFFF
        { "\xC0\xAF", r + r },                          // overlong "/"
        { "\xE2\x82\xAC\xE2\x82", "€" + r },
    };
    for (auto const& c : cases)
        EXPECT_EQ(util::text::to_valid_utf8(c.in), c.out) << c.in;
}

} // namespace
