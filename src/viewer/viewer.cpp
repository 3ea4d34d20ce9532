/*
 * Turns an outside address into a checked, rebuilt one and hands it to the host's source window.
 * viewer_open runs parse_url, refuses schemes other than https, then builds the title from the
 * parsed host. parse_url cleans the text, splits off the scheme, cuts the authority from the path,
 * and sends host names through to_ascii. The window gets the serialized form, never the raw input,
 * so the address that was checked is the one that is loaded.
 */
#include "viewer/viewer.h"

#include "util/text.h"

#include <unicode/uidna.h>

namespace viewer {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes unsigned char because a signed char would make UTF-8 bytes from 0x80 up negative, and they
// would be trimmed as if they were controls.
bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

// The ASCII form of a domain (IDNA, as browsers do); none when invalid.
std::optional<std::string> to_ascii(std::string const& domain)
{
    UErrorCode status = U_ZERO_ERROR;
    // Non-transitional processing keeps letters such as "ß" distinct by encoding them, where
    // transitional processing would turn it into "ss" and name another domain.
    UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Room for the Punycode form, which can be longer than the input. If it still does not fit,
    // ICU reports a buffer overflow as a failure status and the domain is refused.
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
        static_cast<int32_t>(out.size()), &info, &status);
    // Closed before the results are judged, so each return below leaves nothing open.
    uidna_close(idna);
    // Hyphen placement and label length errors are not fatal for browsers.
    uint32_t const fatal = info.errors
        & ~(UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4
            | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_EMPTY_LABEL);
    if (U_FAILURE(status) || fatal != 0 || n <= 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    // Tested on the output because the mapping itself can produce such characters: a full-width
    // solidus (U+FF0F) becomes '/'.
    for (char c : out) {
        // Forbidden domain code points.
        if (std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20
            || c == 0x7f)
            return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<ParsedUrl> parse_url(std::string_view url)
{
    // Leading and trailing C0 controls and spaces are ignored; tabs and
    // line feeds inside are removed.
    while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.front())))
        url.remove_prefix(1);
    while (!url.empty() && is_c0_or_space(static_cast<unsigned char>(url.back())))
        url.remove_suffix(1);
    // Owns the cleaned text; rest, authority, tail and host below are views into it, so it must
    // not change once they exist.
    std::string input;
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);

    std::size_t i = 0;
    if (input.empty() || !is_alpha(input[0]))
        return std::nullopt;
    while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.'))
        ++i;
    if (i >= input.size() || input[i] != ':')
        return std::nullopt;
    ParsedUrl parsed;
    for (std::size_t k = 0; k < i; ++k)
        parsed.scheme.push_back(lower(input[k]));
    std::string_view rest = std::string_view(input).substr(i + 1);

    bool const special = parsed.scheme == "http" || parsed.scheme == "https" || parsed.scheme == "ws"
        || parsed.scheme == "wss" || parsed.scheme == "ftp";
    if (!special) {
        // Only the scheme matters for these (they are refused as not https).
        parsed.serialized = parsed.scheme + ":" + std::string(rest);
        // Without "//" there is no authority, so a "mailto:" address leaves host empty.
        if (rest.starts_with("//")) {
            std::string_view auth = rest.substr(2);
            auth = auth.substr(0, auth.find_first_of("/?#"));
            auto at = auth.rfind('@');
            if (at != std::string_view::npos)
                auth.remove_prefix(at + 1);
            parsed.host = std::string(auth.substr(0, auth.find(':')));
        }
        return parsed;
    }
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\'))
        rest.remove_prefix(1);
    // The authority is cut off before '@' is searched for, so an '@' in the path cannot move the
    // host: "//a/@b" has host "a". A backslash ends it just like a slash.
    std::size_t const end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Takes the last '@', so "u@v@h" leaves "h". The part before it is dropped and does not return
    // in the serialized address.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string port;
    if (!host.starts_with("[")) {
        if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
            std::string_view p = host.substr(colon + 1);
            for (char c : p)
                if (!is_digit(c))
                    return std::nullopt;
            // The length test comes first and keeps std::stoul within range, so it cannot throw.
            // "65535" passes, "65536" is refused, and an empty port after the colon counts as
            // none.
            if (p.size() > 5 || (!p.empty() && std::stoul(std::string(p)) > 65535))
                return std::nullopt;
            port = std::string(p);
            host = host.substr(0, colon);
        }
    } else {
        auto close = host.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = std::string(after.substr(1));
        }
        host = host.substr(0, close + 1);
    }
    if (host.empty())
        return std::nullopt;
    if (host.front() == '[') {
        for (char c : host.substr(1, host.size() - 2))
            if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
                return std::nullopt;
        parsed.host = std::string(host);
    } else {
        auto ascii = to_ascii(std::string(host));
        if (!ascii || ascii->empty())
            return std::nullopt;
        parsed.host = *ascii;
    }
    // The default port is left out, so an https address with ":443" serializes the same as one
    // without it.
    if (port == "443" && parsed.scheme == "https")
        port.clear();
    std::string path(tail);
    for (auto& c : path)
        if (c == '\\')
            c = '/';
    // The tail may be empty or start with '?' or '#'; "?q" becomes "/?q".
    if (path.empty() || path.front() != '/')
        path.insert(0, "/");
    parsed.serialized = parsed.scheme + "://" + parsed.host + (port.empty() ? "" : ":" + port) + path;
    return parsed;
}

std::string host_label(std::string_view host)
{
    while (host.starts_with("www."))
        host.remove_prefix(4);
    return std::string(host);
}

std::string window_title(std::string_view host, std::optional<std::string> const& title)
{
    std::string label = host_label(host);
    // A title made only of white space counts as missing, which avoids a label followed by a bare
    // separator.
    if (!title || util::text::trim_white_space(*title).empty())
        return label;
    return label + " \u00B7 " + std::string(util::text::prefix_code_points(*title, 60));
}

util::Result<void> viewer_open(app::Host& host, std::string const& url, std::optional<std::string> const& title)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return util::Error { "geçersiz adres" };
    // Compared with the parsed scheme, already lower-cased and freed of tabs and line breaks, so
    // "HTTPS" passes.
    if (parsed->scheme != "https")
        return util::Error { "yalnız https açılır" };
    return host.open_source_window(parsed->serialized, window_title(parsed->host, title));
}

} // namespace viewer
