/*
 * Scans HTML text for script elements without a src attribute and turns script bytes into quoted
 * SHA-256 source expressions. The scan looks for an opening tag, walks its attributes to the real
 * end of the tag, then takes everything up to the closing tag as the body. Positions are byte
 * offsets into the caller's view, and npos signals that something was not found. Bodies are copied
 * out unchanged, because a digest matches only the exact bytes.
 */
#include "inline_scripts.h"

#include <cctype>
#include <sodium.h>

namespace embed {

namespace {

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Case-insensitive search for an ASCII needle.
std::size_t find_ci(std::string_view hay, std::string_view needle, std::size_t from)
{
    if (needle.size() > hay.size())
        return std::string_view::npos;
    // Only the haystack is folded, so the needle must be given in lower case. A start beyond the
    // last possible match yields npos.
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

struct Tag {
    // Stays npos when the input runs out before the tag closes; inline_scripts then stops
    // scanning.
    std::size_t end = std::string_view::npos; // index just past '>'
    bool has_src = false;
};

// Reads the attributes of a start tag beginning at `pos` (just after the
// tag name) up to its closing '>', honouring quoted values.
Tag read_tag(std::string_view html, std::size_t pos)
{
    Tag tag;
    while (pos < html.size()) {
        char c = html[pos];
        if (c == '>') {
            tag.end = pos + 1;
            return tag;
        }
        if (space(c) || c == '/') {
            ++pos;
            continue;
        }
        // A stray '=' here gives an empty name and is consumed below as the start of a value, so
        // each pass still advances.
        std::size_t name_start = pos;
        while (pos < html.size() && !space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/')
            ++pos;
        std::string name;
        for (std::size_t i = name_start; i < pos; ++i)
            name += lower(html[i]);
        // The whole name is compared, so data-src does not count, while a bare src without a value
        // does.
        if (name == "src")
            tag.has_src = true;
        while (pos < html.size() && space(html[pos]))
            ++pos;
        if (pos < html.size() && html[pos] == '=') {
            ++pos;
            while (pos < html.size() && space(html[pos]))
                ++pos;
            if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
                char quote = html[pos];
                std::size_t close = html.find(quote, pos + 1);
                // Jumping past the closing quote keeps a '>' inside the value from ending the tag.
                pos = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                // '/' does not end an unquoted value, so src=/a.js is skipped as one piece.
                while (pos < html.size() && !space(html[pos]) && html[pos] != '>')
                    ++pos;
            }
        }
    }
    return tag;
}

} // namespace

std::vector<std::string> inline_scripts(std::string_view html)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = find_ci(html, "<script", pos)) != std::string_view::npos) {
        std::size_t after = pos + 7;
        if (after < html.size() && !space(html[after]) && html[after] != '>' && html[after] != '/') {
            pos = after; // "<scripty": not a script tag
            continue;
        }
        Tag tag = read_tag(html, after);
        if (tag.end == std::string_view::npos)
            break;
        // For "<script>a</script>", tag.end is 8 and close is 9, giving the body "a". Without a
        // closing tag the body runs to the end of the input.
        std::size_t close = find_ci(html, "</script", tag.end);
        std::size_t body_end = close == std::string_view::npos ? html.size() : close;
        if (!tag.has_src && body_end > tag.end)
            out.emplace_back(html.substr(tag.end, body_end - tag.end));
        // Resuming after the body keeps a "<script" inside script text from being taken as another
        // element.
        pos = body_end;
    }
    return out;
}

std::string script_digest(std::string_view bytes)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    // The length includes the terminating NUL, which the std::string construction below relies on:
    // 32 hash bytes give 44 characters plus one.
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

} // namespace embed
