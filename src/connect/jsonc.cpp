#include "connect/jsonc.h"

#include <nlohmann/json.hpp>

namespace connector {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::string strip_jsonc(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    std::size_t const n = text.size();
    while (i < n) {
        char const c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            while (i < n) {
                char const d = text[i];
                // An escape is copied as a pair, so \" does not end the string. With a backslash
                // as the last byte, i moves past n and both loops stop.
                if (d == '\\') {
                    out += d;
                    if (i + 1 < n)
                        out += text[i + 1];
                    i += 2;
                    continue;
                }
                out += d;
                ++i;
                if (d == '"')
                    break;
            }
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            auto const lf = text.find('\n', i + 2);
            // Stops on the line feed, not after it, so the line break is kept in the output.
            i = lf == std::string_view::npos ? n : lf;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            // Searched from the byte after the opening's "*", so "/*/"
            // does not close itself.
            auto const close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (c == ']' || c == '}') {
            auto k = out.size();
            while (k > 0 && (out[k - 1] == '\t' || out[k - 1] == '\n' || out[k - 1] == '\f' || out[k - 1] == '\r' || out[k - 1] == ' '))
                --k;
            if (k > 0 && out[k - 1] == ',')
                out.erase(k - 1, 1);
        }
        out += c;
        ++i;
    }
    return out;
}

// Returns the first position that is neither space nor comment, or the text's size when none is
// left or a block comment is not closed. Callers must compare with the size before reading there.
std::size_t skip_space_and_comments(std::string_view text, std::size_t pos)
{
    std::size_t const n = text.size();
    while (pos < n) {
        if (is_space(text[pos])) {
            ++pos;
        } else if (text[pos] == '/' && pos + 1 < n && text[pos + 1] == '/') {
            auto const lf = text.find('\n', pos + 2);
            pos = lf == std::string_view::npos ? n : lf;
        } else if (text[pos] == '/' && pos + 1 < n && text[pos + 1] == '*') {
            auto const close = text.find("*/", pos + 2);
            pos = close == std::string_view::npos ? n : close + 2;
        } else {
            break;
        }
    }
    return pos;
}

// `pos` must be on the opening quote, which is not checked; the result is just past the closing
// one. For "a\"b" at 0, the backslash at 2 skips the quote at 3, and the quote at 5 gives 6.
std::optional<std::size_t> string_end(std::string_view text, std::size_t pos)
{
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::nullopt;
}

namespace {

// Just past the bracketed value at `pos`, or nothing when it runs off.
std::optional<std::size_t> bracket_end(std::string_view text, std::size_t pos)
{
    // One count serves both bracket kinds, as only the nesting depth is needed to find the end. In
    // {"a":[1]} it goes 1, 2, 1, 0 and the answer is 9.
    int depth = 0;
    std::size_t i = pos;
    std::size_t const n = text.size();
    while (i < n) {
        char const c = text[i];
        if (c == '"') {
            auto e = string_end(text, i);
            if (!e)
                return std::nullopt;
            i = *e;
            continue;
        }
        // The second character is tested here because the skip does not move on a lone "/", and
        // the loop would then never end.
        if (c == '/' && i + 1 < n && (text[i + 1] == '/' || text[i + 1] == '*')) {
            i = skip_space_and_comments(text, i);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            --depth;
            if (depth == 0)
                return i + 1;
        }
        ++i;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<Member>> object_members(std::string_view text, std::size_t pos)
{
    // Nothing is returned for text that cannot be followed, while an empty object gives an empty
    // list. Members keep their source order, and repeated keys are all listed.
    if (pos >= text.size() || text[pos] != '{')
        return std::nullopt;
    std::vector<Member> members;
    std::size_t i = pos + 1;
    std::size_t const n = text.size();
    for (;;) {
        i = skip_space_and_comments(text, i);
        if (i >= n)
            return std::nullopt;
        if (text[i] == '}')
            return members;
        if (text[i] == ',') {
            ++i;
            continue;
        }
        if (text[i] != '"')
            return std::nullopt;
        Member m;
        m.key_start = i;
        auto const key_end = string_end(text, i);
        if (!key_end)
            return std::nullopt;
        auto const key = nlohmann::json::parse(text.substr(i, *key_end - i), nullptr, false);
        if (!key.is_string())
            return std::nullopt;
        m.key = key.get<std::string>();
        i = skip_space_and_comments(text, *key_end);
        if (i >= n || text[i] != ':')
            return std::nullopt;
        i = skip_space_and_comments(text, i + 1);
        if (i >= n)
            return std::nullopt;
        m.value_start = i;
        if (text[i] == '"') {
            auto e = string_end(text, i);
            if (!e)
                return std::nullopt;
            m.value_end = *e;
        } else if (text[i] == '{' || text[i] == '[') {
            auto e = bracket_end(text, i);
            if (!e)
                return std::nullopt;
            m.value_end = *e;
        } else {
            std::size_t e = i;
            while (e < n && !is_space(text[e]) && text[e] != ',' && text[e] != '/' && text[e] != ']' && text[e] != '}')
                ++e;
            // Nothing stands between the colon and the delimiter, as in {"a":,}.
            if (e == i)
                return std::nullopt;
            m.value_end = e;
        }
        i = m.value_end;
        members.push_back(std::move(m));
    }
}

} // namespace connector
