// The name rules: sanitising and the numbered alternatives.

#include "downloads/downloads.h"

#include <gtest/gtest.h>

using downloads::numbered_name;
using downloads::sanitize_name;

TEST(Names, SanitizeKeepsAUsableName)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        { "rapor.pdf", "rapor.pdf" },
        { "..report.pdf", "report.pdf" },
        { "   ", "indirilen-dosya" },
        { "...", "indirilen-dosya" },
        { "", "indirilen-dosya" },
        { "..", "indirilen-dosya" },
        { "a/b:c.pdf", "a_b_c.pdf" },
        { "../../etc/passwd", "_.._etc_passwd" },
        { "x\\y", "x_y" },
        { std::string("a\x01\x1f\x7f", 4) + "b", "a___b" },
        { "a\xc2\x85" "b", "a_b" }, // U+0085, a C1 control
        { "\xe2\x80\x83 .gizli.txt \xe2\x80\x83", "gizli.txt" },
        { "kötü\xff.pdf", "kötü\xef\xbf\xbd.pdf" },
        { "İçtihat Raporu.pdf", "İçtihat Raporu.pdf" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sanitize_name(c.in), c.out) << c.in;

    // At most 200 bytes of whole characters: 150 ASCII then two-byte
    // letters; the letter that would pass 200 is dropped with the rest.
    std::string name = std::string(199, 'a');
    for (int i = 0; i < 50; ++i)
        name += "ş";
    auto clean = sanitize_name(name);
    EXPECT_EQ(clean, std::string(199, 'a'));
    std::string even = std::string(198, 'a') + "şşş";
    EXPECT_EQ(sanitize_name(even), std::string(198, 'a') + "ş");
}

TEST(Names, NumberedAlternativesSplitAtTheLastDot)
{
    EXPECT_EQ(numbered_name("rapor.pdf", 1), "rapor (1).pdf");
    EXPECT_EQ(numbered_name("rapor.pdf", 12), "rapor (12).pdf");
    EXPECT_EQ(numbered_name("arsiv.tar.gz", 1), "arsiv.tar (1).gz");
    EXPECT_EQ(numbered_name("notlar", 1), "notlar (1)");
}
