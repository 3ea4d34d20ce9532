// Event payloads written as text read exactly as the same value's dump.

#include "app_core/json_text.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Compact output with non-ASCII left unescaped. The replace handler turns a bad byte such as \xff
// into U+FFFD; the default handler would throw on the broken strings below.
std::string dumped(json const& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

} // namespace

TEST(JsonText, WritesWhatADumpOfTheSameValueWrites)
{
    std::string const strings[] = {
        "",
        "düz metin: ğüşİıöç",
        "tırnak \" ters \\ bölü / satır\nsekme\t\x01\x1f son",
        "\xe2\x80\xa8 ayırıcı, emoji \xf0\x9f\x98\x80",
        "bozuk \xff\xfe utf-8 \xc3",
        std::string("içinde\0sıfır", 14),
        std::string(70 * 1024, 'x') + "\"",
    };
    for (auto const& s : strings) {
        // Cut to 80 bytes so that a failure on the 70 KiB string stays readable.
        SCOPED_TRACE(dumped(s).substr(0, 80));
        std::string out = "[";
        app::json_text::Writer(out).string(s).raw(",").string(s);
        // The leading "[" has to survive, which shows that the writer appends to its target
        // instead of clearing it.
        EXPECT_EQ(out, "[" + dumped(s) + "," + dumped(s));
    }
    // 18446744073709551615 is the largest unsigned 64-bit value and would not fit a signed
    // integer.
    json const values[] = { nullptr, true, -12, 18446744073709551615u, 0.1, 1e300, json::object(), json::array(),
        json { { "z", 1 }, { "a", { 1, "iki", nullptr } }, { "ö", { { "k", "\xff" } } } } };
    for (auto const& v : values) {
        std::string out;
        app::json_text::Writer(out).value(v);
        EXPECT_EQ(out, dumped(v));
    }
}
