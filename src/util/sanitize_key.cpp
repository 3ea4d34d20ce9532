/*
 * Compares against explicit ASCII ranges, so the locale has no influence; "a/b c" with limit 2
 * gives "ab".
 */
#include "util/sanitize_key.h"

std::string sanitize_key(std::string_view text, std::size_t limit)
{
    std::string out;
    for (char const ch : text) {
        if (out.size() >= limit)
            break;
        bool const keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
            || ch == '-' || ch == '_';
        if (keep)
            out.push_back(ch);
    }
    return out;
}
