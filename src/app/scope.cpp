/*
 * Decides whether a URL passes the scopes of a grant. Both public checks run scope_allows and
 * differ only in the matcher they hand it and in the error text. The URL pattern matcher takes
 * pattern and URL apart with the same split(), so letter case, default ports and empty paths are
 * levelled on both sides before the parts are compared one by one. The glob matcher compares the
 * raw text instead. No state is kept between calls.
 */
#include "app/scope.h"

#include <charconv>
#include <optional>

namespace app {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowercase(std::string_view s)
{
    std::string out(s);
    for (auto& c : out)
        c = lower(c);
    return out;
}

struct UrlParts {
    std::string scheme; // lower case, without ':'
    bool has_userinfo = false;
    std::string host; // lower case; IPv6 with brackets
    std::string port; // "" for none or the scheme's default
    std::string path; // "/" at least for http(s)
};

std::string_view default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return "80";
    if (scheme == "https" || scheme == "wss")
        return "443";
    return {};
}

// Splits an absolute hierarchical URL. `pattern` allows '*' in host and
// port, which a real URL never has.
std::optional<UrlParts> split(std::string_view s, bool pattern)
{
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F || c == '\\')
            return std::nullopt;

    UrlParts u;
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    // The first character must be a letter; digits, '+', '-' and '.' count only from the second
    // on. '*' is refused here even in a pattern, so schemes have to be spelled out.
    for (std::size_t i = 0; i < colon; ++i) {
        char c = s[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
    }
    u.scheme = lowercase(s.substr(0, colon));
    auto rest = s.substr(colon + 1);
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);

    auto auth_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, auth_end);
    // substr(npos) would throw, so a URL that ends with its authority gets an empty tail
    // explicitly.
    auto tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);

    // As browsers do, the last '@' ends the user information.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        u.has_userinfo = true;
        authority = authority.substr(at + 1);
    }

    std::string_view host = authority, port;
    // Brackets are handled before the search for a port colon, because an IPv6 address holds
    // colons itself: "[::1]:8080" gives host "[::1]" and port "8080". Only a ':' may follow the
    // bracket.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
        host = authority.substr(0, pc);
        port = authority.substr(pc + 1);
    }
    if (host.empty())
        return std::nullopt;
    u.host = lowercase(host);

    if (!port.empty() && !(pattern && port == "*")) {
        unsigned n = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
        if (ec != std::errc() || p != port.data() + port.size() || n > 65535)
            return std::nullopt;
        u.port = std::to_string(n);
        if (u.port == default_port(u.scheme))
            u.port.clear();
    } else {
        u.port = std::string(port);
    }

    auto path_end = tail.find_first_of("?#");
    u.path = std::string(tail.substr(0, path_end));
    if (u.path.empty())
        u.path = "/";
    return u;
}

// '*' matches any run; everything else literally.
bool star_matches(std::string_view pattern, std::string_view text)
{
    // Greedy matching with one retry point: `star` is the last '*' seen and `resume` the text
    // position its run currently ends at. On a mismatch the run grows by one character. "a*bc" on
    // "abbc" first tries "bc" at 1, fails at the second 'b', then succeeds at 2. Earlier stars
    // need no retry, since their shortest run leaves the most text for the rest.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the literal comparison, so a '*' in the text cannot use up the pattern's
        // '*' as an ordinary character.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Length of the UTF-8 sequence that starts with `c` (1 for stray bytes).
std::size_t utf8_length(unsigned char c)
{
    // The tests run from the highest lead bytes down. 0xF5 to 0xFF miss this one and get 1 from
    // the upper bound in the next; continuation bytes and 0xC0, 0xC1 fall through to the last
    // return.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

// Matches one "[...]" class at pattern[p] against the character `c`. Sets
// `end` past the class; false from `valid` when the class is not closed
// (the '[' is then literal).
bool class_matches(std::string_view pattern, std::size_t p, char c, std::size_t& end, bool& valid)
{
    std::size_t i = p + 1;
    bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negate)
        ++i;
    bool matched = false;
    bool first = true;
    // A ']' directly after the opening (or after the negation sign) is a member, not the end:
    // "[]a]" matches ']' or 'a'.
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        char lo = pattern[i];
        // A '-' makes a range only with a member after it, so "[a-]" matches 'a' or '-'. A
        // reversed range such as "[z-a]" matches nothing.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            char hi = pattern[i + 2];
            if (lo <= c && c <= hi)
                matched = true;
            i += 3;
        } else {
            if (lo == c)
                matched = true;
            ++i;
        }
    }
    // `end` stays unset here, so the caller must look at `valid` before using it.
    if (i >= pattern.size()) {
        valid = false;
        return false;
    }
    valid = true;
    end = i + 1;
    return matched != negate;
}

// An empty list matches nothing: an empty deny list blocks nothing and an empty allow list grants
// nothing.
bool matches_any(std::vector<std::string> const& patterns, std::string_view url, bool (*match)(std::string_view, std::string_view))
{
    for (auto const& p : patterns)
        if (match(p, url))
            return true;
    return false;
}

bool scope_allows(Grant const& grant, std::string_view url, bool (*match)(std::string_view, std::string_view))
{
    // A copy of the pointers only, so the plugin's scope can join the list while the grant stays
    // unchanged. The scopes themselves must outlive the call.
    std::vector<UrlScope const*> all = grant.scopes;
    if (grant.plugin_scope)
        all.push_back(grant.plugin_scope);
    bool allowed = false;
    // An allow match does not end the loop, because a deny in a later scope still overrides it.
    // With no scopes at all the answer is false.
    for (auto const* s : all) {
        if (!s)
            continue;
        if (matches_any(s->deny, url, match))
            return false;
        allowed = allowed || matches_any(s->allow, url, match);
    }
    return allowed;
}

} // namespace

bool url_pattern_matches(std::string_view pattern, std::string_view url)
{
    auto p = split(pattern, true);
    auto u = split(url, false);
    if (!p || !u || u->has_userinfo)
        return false;
    // An absent pattern port matches only the default port, while ":*" matches any, including
    // none. The dot in "*.a.com" is literal, so "a.com" itself does not match.
    return p->scheme == u->scheme && star_matches(p->host, u->host) && star_matches(p->port, u->port)
        && star_matches(p->path, u->path);
}

bool glob_matches(std::string_view pattern, std::string_view text)
{
    // Same retry scheme as star_matches, except that `star` holds the position after the run of
    // '*', so going back needs no `+ 1`.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                while (p < pattern.size() && pattern[p] == '*')
                    ++p;
                star = p;
                resume = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                // Steps over a whole UTF-8 character; the minimum keeps `t` inside the text when
                // the last sequence is cut short.
                t += std::min(utf8_length(static_cast<unsigned char>(text[t])), text.size() - t);
                continue;
            }
            if (pc == '[') {
                std::size_t end = 0;
                bool valid = false;
                bool m = class_matches(pattern, p, text[t], end, valid);
                if (valid && m) {
                    p = end;
                    ++t;
                    continue;
                }
                // An unclosed '[' stands for itself. A closed class that does not match falls
                // through to the retry below.
                if (!valid && text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (star == std::string_view::npos)
            return false;
        p = star;
        t = ++resume;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

util::Result<void> check_fetch_url(Grant const& grant, std::string_view url)
{
    if (scope_allows(grant, url, url_pattern_matches))
        return {};
    return util::Error { "url not allowed on the configured scope: " + std::string(url) };
}

util::Result<void> check_open_url(Grant const& grant, std::string_view url)
{
    if (scope_allows(grant, url, glob_matches))
        return {};
    return util::Error { "Not allowed to open url " + std::string(url) };
}

} // namespace app
