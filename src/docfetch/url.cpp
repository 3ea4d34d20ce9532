/*
 * Parses, joins and checks URLs through libcurl's URL API, finds the PDF link in a page, and picks
 * a proxy from the environment. parse_url yields the lower-case scheme and host that check_url and
 * proxy_for compare, so both expect a Url made by it. resolve_reference and yok_pdf_link return
 * plain text, which must pass parse_url and check_url before it is requested. Nothing is kept
 * between calls; proxy variables are read afresh each time.
 */
#include "docfetch/url.h"

#include "docfetch/address.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace docfetch {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the string libcurl allocated and releases the original with curl_free. A part that is
// absent gives nothing, just as an error does.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0)
{
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out)
        return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
}

std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Unicode white space in UTF-8, besides the ASCII kind: U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Answers
// the length of the sequence at `i` when it is one, else 0.
std::size_t white_space_at(std::string_view s, std::size_t i)
{
    // The caller must pass an `i` below the size; this first byte is read without a check.
    auto const c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d))
        return 1;
    // Bytes past the end read as 0, so a sequence cut off at the end of the text does not match.
    auto at = [&](std::size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0))
        return 2;
    if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80)
        return 3;
    if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
        return 3;
    if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f)
        return 3;
    if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80)
        return 3;
    return 0;
}

char const* env(char const* name)
{
    char const* v = std::getenv(name);
    // An empty variable counts as unset, so an empty http_proxy falls through to all_proxy.
    return v && *v ? v : nullptr;
}

// no_proxy as libcurl reads it: "*" matches everything; otherwise a
// comma-separated list of names, each matching the host itself or any
// name ending in "." + it (a leading dot is ignored).
bool no_proxy_matches(std::string const& host)
{
    char const* np = env("no_proxy");
    if (!np)
        np = env("NO_PROXY");
    if (!np)
        return false;
    std::string const list(np);
    std::size_t start = 0;
    // After the last item `start` becomes size + 1, which ends the loop. An empty list or a
    // trailing comma yields one empty item, which matches nothing.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.erase(0, 1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.pop_back();
        if (!item.empty() && item.front() == '.')
            item.erase(0, 1);
        item = lower(item);
        if (item == "*")
            return true;
        if (!item.empty()
            && (host == item || (host.size() > item.size() && host.ends_with(item) && host[host.size() - item.size() - 1] == '.')))
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<std::string> proxied(std::string const& scheme, std::string const& host)
{
    // libcurl reads "http_proxy" only in lower case (the upper-case form
    // can be set by a CGI request header); https_proxy in both.
    char const* p = scheme == "http" ? env("http_proxy") : (env("https_proxy") ? env("https_proxy") : env("HTTPS_PROXY"));
    // all_proxy is only a fallback for a scheme without its own variable; a no_proxy match
    // overrides both.
    if (!p)
        p = env("all_proxy") ? env("all_proxy") : env("ALL_PROXY");
    if (!p || no_proxy_matches(host))
        return std::nullopt;
    return std::string(p);
}

} // namespace

util::Result<Url> parse_url(std::string_view text)
{
    UrlHandle u(curl_url());
    if (!u)
        return util::Error { std::string(text_bad_url) };
    std::string const s(text);
    // Allowing unknown schemes here lets check_url refuse them with text_scheme instead of the
    // general text_bad_url.
    if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return util::Error { std::string(text_bad_url) };
    Url out;
    auto scheme = part(u.get(), CURLUPART_SCHEME);
    auto host = part(u.get(), CURLUPART_HOST);
    auto whole = part(u.get(), CURLUPART_URL);
    if (!scheme || !whole)
        return util::Error { std::string(text_bad_url) };
    out.scheme = lower(*scheme);
    out.text = *whole;
    // A URL without a host still parses; check_url turns the empty host into an error.
    out.host = host ? lower(*host) : "";
    // "[::1]" becomes "::1", since parse_ip takes no brackets and would otherwise treat the
    // literal as a name.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    // CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none, such as 443 for
    // https; the fetcher needs it for its pinned host and port entry.
    if (auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT))
        out.port = std::strtol(port->c_str(), nullptr, 10);
    return out;
}

// Setting a URL on a handle that already holds one resolves it against the first: base path /x/y
// with "z?k=1" gives /x/z?k=1. An absolute reference replaces the base, host included, so the
// result can lead to another site.
std::optional<std::string> resolve_reference(std::string const& base, std::string const& reference)
{
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return part(u.get(), CURLUPART_URL);
}

util::Result<void> check_url(Url const& url)
{
    if (url.scheme != "https" && url.scheme != "http")
        return util::Error { std::string(text_scheme) };
    if (url.host.empty())
        return util::Error { std::string(text_bad_url) };
    // Judges literal addresses only. A host name passes here and is judged later, by
    // resolve_public or, behind a proxy, by name alone.
    if (auto ip = parse_ip(url.host); ip && is_forbidden_ip(*ip))
        return util::Error { std::string(text_forbidden) };
    return {};
}

std::optional<std::string> yok_pdf_link(std::string const& page_url, std::string_view html)
{
    static constexpr std::string_view marker = "TezGoster?key=";
    // Only the first occurrence counts, and the link begins at the marker itself: any path before
    // it in the page is dropped and the directory of `page_url` takes its place.
    auto const start = html.find(marker);
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t end = start;
    while (end < html.size()) {
        char const c = html[end];
        // Quotes, '>' and white space end the link, which covers quoted and bare attribute values;
        // the end of the page ends it too.
        if (c == '"' || c == '\'' || c == '>' || white_space_at(html, end) > 0)
            break;
        ++end;
    }
    return resolve_reference(page_url, std::string(html.substr(start, end - start)));
}

std::optional<std::string> proxy_for(Url const& url)
{
    return proxied(url.scheme, url.host);
}

} // namespace docfetch
