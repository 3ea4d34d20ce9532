/*
 * Turns percent-encoded text into raw bytes in one left-to-right pass, with hex_value judging each
 * digit.
 */
#include "util/percent.h"

namespace util {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the view, so a trailing "%2" is copied unchanged.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                // Skips the digits; decoded output is never rescanned, so "%2541" gives "%41", not
                // "A".
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace util
