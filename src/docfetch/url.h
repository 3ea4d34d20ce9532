#pragma once
// Parsing and vetting the addresses the document fetcher is given or finds.
//
// Threads: every function may be called from any thread.

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace docfetch {

inline constexpr std::string_view text_bad_url = "geçersiz adres";
inline constexpr std::string_view text_scheme = "yalnız http/https";

struct Url {
    std::string text;   // the normalised absolute URL
    std::string scheme; // lower case
    std::string host;   // lower case, IPv6 without brackets
    long port = 0;      // explicit or the scheme's default
};

// The URL parsed as an absolute http(s)-style address; "geçersiz adres"
// when it cannot be parsed or has no host.
util::Result<Url> parse_url(std::string_view text);

// `reference` resolved against `base`; nothing when it cannot be.
std::optional<std::string> resolve_reference(std::string const& base, std::string const& reference);

// "yalnız http/https" for another scheme, "geçersiz adres" for an empty
// host, "yerel ağ adreslerine erişilemez" for a literal forbidden address;
// host names pass (they are judged when they are resolved).
util::Result<void> check_url(Url const& url);

// The thesis-centre PDF link ("TezGoster?key=...") of a record page,
// resolved against the page's URL; entities are left as they stand.
std::optional<std::string> yok_pdf_link(std::string const& page_url, std::string_view html);

// The proxy the environment's settings (http_proxy, https_proxy,
// all_proxy and no_proxy, read as libcurl reads them) send `url` through,
// or nothing for a direct connection. The fetcher hands this decision to
// libcurl itself, so the two cannot disagree: a proxied request leaves name
// resolution to the proxy, a direct one is checked address by address.
std::optional<std::string> proxy_for(Url const& url);

} // namespace docfetch
