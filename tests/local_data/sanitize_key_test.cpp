// The key filter the engines and the deletion guard agree on.

#include "util/sanitize_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SanitizeKey, KeepsOnlyAsciiLettersDigitsHyphenAndUnderscore)
{
    std::string const id80 = "local-" + std::string(74, 'a');
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    } const cases[] = {
        { "local-6f1c2a9e-1b2c-4d3e-8f90-123456789abc", 80, "local-6f1c2a9e-1b2c-4d3e-8f90-123456789abc" },
        { id80, 80, id80 },
        { id80 + "tail", 80, id80 },
        { "../../etc/passwd", 80, "etcpasswd" },
        { "a b\tc\n/d\\e.f", 80, "abcdef" },
        { "ses_ABC-123", 80, "ses_ABC-123" },
        { "çalışma-ğ1", 80, "alma-1" }, // multi-byte letters are dropped whole
        { "!!!abcdef", 3, "abc" },      // counts kept characters, not scanned ones
        { "abc", 0, "" },
        { "", 80, "" },
        { "\xFF\xFE", 80, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sanitize_key(c.text, c.limit), c.expected) << c.text;
}

} // namespace
