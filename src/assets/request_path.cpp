/*
 * Decodes percent escapes and repairs ill-formed UTF-8, each in one left-to-right pass into a new
 * string. Decoding can yield any byte, so its result may need the repair.
 */
#include "assets/request_path.h"

namespace assets {

namespace {

// Zero is a valid digit, so callers must test for >= 0.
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

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

} // namespace

std::string percent_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            // "%2D" gives 2 * 16 + 13 = 45, which is '-'. Skipping both digits means the result is
            // not decoded again: "%252D" becomes "%2D".
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        unsigned char b = byte(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length of the sequence and the allowed range of its second byte
        // (which excludes overlongs, surrogates and values past U+10FFFF).
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b == 0xE0)
            len = 3, lo = 0xA0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            len = 3;
        else if (b == 0xED)
            len = 3, hi = 0x9F;
        else if (b == 0xF0)
            len = 4, lo = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            len = 4;
        else if (b == 0xF4)
            len = 4, hi = 0x8F;
        // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a sequence; each is replaced singly.
        if (len == 0) {
            out += k_replacement;
            ++i;
            continue;
        }
        std::size_t good = 1;
        while (good < len && i + good < bytes.size()) {
            unsigned char c = byte(i + good);
            bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok)
                break;
            ++good;
        }
        if (good == len)
            out.append(bytes.substr(i, len));
        else
            out += k_replacement;
        // Skips only the accepted bytes, so the one that broke the sequence is read again as a
        // possible start: E2 82 41 gives one U+FFFD, then "A". `good` is at least 1, so the loop
        // always advances.
        i += good;
    }
    return out;
}

} // namespace assets
