// File names: the sanitising rule and the numbered alternatives.

#include "downloads/downloads.h"

#include "util/text.h"

namespace downloads {

// Turns arbitrary text into a usable file name and derives the numbered forms tried when that name
// is taken. Cleaning works on decoded characters, and the length limit comes last, on the cleaned
// text.
std::string sanitize_name(std::string_view name)
{
    namespace t = util::text;
    std::string replaced;
    replaced.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t c = t::decode_next(name, pos);
        bool bad = c == U'/' || c == U':' || c == U'\\' || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        t::append_utf8(replaced, bad ? U'_' : c);
    }
    std::string_view s = t::trim_white_space(replaced);
    while (!s.empty() && s.front() == '.')
        s.remove_prefix(1);
    s = t::trim_white_space(s);
    std::string out;
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t start = pos;
        t::decode_next(s, pos);
        // Here pos is already past the character: after 199 bytes, a two-byte character gives 201
        // and is dropped whole, leaving 199.
        if (pos > 200) // whole characters only, at most 200 bytes
            break;
        out.append(s.substr(start, pos - start));
    }
    return out.empty() ? "indirilen-dosya" : out;
}

std::string numbered_name(std::string_view name, unsigned n)
{
    // With n = 2, "a.tar.gz" becomes "a.tar (2).gz" and "notes" becomes "notes (2)".
    auto dot = name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view {} : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

} // namespace downloads
