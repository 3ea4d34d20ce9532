#pragma once
// Which Internet addresses a document may be fetched from, and the name
// lookup the fetcher uses.
//
// The fetcher refuses private, loopback, link-local, documentation and
// multicast ranges so that a page cannot make the host reach the user's
// own network. IPv6 addresses that carry an IPv4 address (mapped, the
// NAT64 translation prefixes, 6to4) are judged by that IPv4 address.
//
// `Network` bundles the lookup and the address check so that tests can run
// against servers on 127.0.0.1 by treating loopback as public; the product
// always uses `system_network()`.
//
// Threads: everything here may be called from any thread.

#include "util/result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace docfetch {

struct IpAddr {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes {}; // IPv4 uses the first four

    std::string to_string() const;
    bool operator==(IpAddr const&) const = default;
};

// A literal address in the strict dotted-quad or IPv6 text form (no
// brackets), or nothing.
std::optional<IpAddr> parse_ip(std::string_view text);

// The address of a socket address of family AF_INET or AF_INET6.
std::optional<IpAddr> from_sockaddr(sockaddr const* sa);

// True for the ranges the fetcher never connects to.
bool is_forbidden_ip(IpAddr const& addr);

// The texts a lookup refusal carries.
inline constexpr std::string_view text_forbidden = "yerel ağ adreslerine erişilemez";
inline constexpr std::string_view text_unresolved = "adres çözülemedi";

struct Network {
    // Every address the name resolves to, in the resolver's order; an error
    // carries the resolver's own text.
    std::function<util::Result<std::vector<IpAddr>>(std::string const& host)> lookup;
    // True when the fetcher must not connect to the address.
    std::function<bool(IpAddr const&)> forbidden;
};

// getaddrinfo and is_forbidden_ip.
Network const& system_network();

// The public addresses of `host`: the lookup's answer without forbidden
// ones; "adres çözülemedi" when it gave none, "yerel ağ adreslerine
// erişilemez" when every one was dropped.
util::Result<std::vector<IpAddr>> resolve_public(Network const& net, std::string const& host);

} // namespace docfetch
