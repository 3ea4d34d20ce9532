#include "util/text.h"

#include <cstdint>
#include <cstring>

namespace util::text {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

} // namespace

char32_t decode_next(std::string_view text, std::size_t& pos)
{
    auto const b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }

    // Length and the allowed range of the second byte, which is where
    // overlong forms, surrogates and values above U+10FFFF are refused.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        ++pos;
        return replacement_char;
    }

    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < len; ++k, ++i) {
        if (i >= text.size()) {
            pos = i;
            return replacement_char;
        }
        auto const b = static_cast<unsigned char>(text[i]);
        bool const ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
        if (!ok) {
            // The subpart read so far is replaced; the offending byte is
            // read again as the start of the next code point.
            pos = i;
            return replacement_char;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = replacement_char;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII (most of an agent's JSON lines) a word at a time.
        std::uint64_t word = 0;
        while (pos + sizeof word <= text.size()) {
            std::memcpy(&word, text.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ull) != 0)
                break;
            pos += sizeof word;
        }
        if (pos == text.size())
            break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t const start = pos;
        char32_t const c = decode_next(text, pos);
        // A real U+FFFD in the text is three bytes long; a replacement for a
        // broken subpart is never exactly the encoded U+FFFD.
        if (c == replacement_char && text.substr(start, pos - start) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t const start = pos;
        char32_t const c = decode_next(text, pos);
        if (c == replacement_char || c >= 0x80)
            append_utf8(out, c);
        else
            out.append(text.substr(start, pos - start));
    }
    return out;
}

std::string_view prefix_code_points(std::string_view text, std::size_t limit)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n)
        decode_next(text, pos);
    return text.substr(0, pos);
}

std::size_t count_code_points(std::string_view text)
{
    std::size_t pos = 0, n = 0;
    while (pos < text.size()) {
        decode_next(text, pos);
        ++n;
    }
    return n;
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_ascii(std::string_view text, std::string_view chars)
{
    auto const begin = text.find_first_not_of(chars);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(chars) - begin + 1);
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_white_space(decode_next(text, next)))
            break;
        begin = next;
    }
    // Scan forward once more to find the end of the last non-space code
    // point: walking backwards through UTF-8 is easy to get wrong for
    // ill-formed input, and these texts are short.
    std::size_t end = begin, pos = begin;
    while (pos < text.size()) {
        if (!is_white_space(decode_next(text, pos)))
            end = pos;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

} // namespace util::text
