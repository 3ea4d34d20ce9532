/*
 * Turns text, socket addresses and host names into IpAddr values and judges them against fixed
 * ranges. from_sockaddr brings the resolver's answers into the same form that parse_ip gives, and
 * is_forbidden_ip sends either kind to an IPv4 or an IPv6 test; IPv6 forms that embed an IPv4
 * address end in the IPv4 test. resolve_public joins the two function objects of a Network: first
 * the lookup, then the filter.
 */
#include "docfetch/address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace docfetch {

namespace {

// `base` must have zero bits below the prefix length, or the masked comparison in
// forbidden_v4_value could not match it.
struct V4Range {
    std::uint32_t base;
    int bits;
};

constexpr std::uint32_t v4(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

constexpr V4Range forbidden_v4[] = {
    { v4(0, 0, 0, 0), 8 },
    { v4(10, 0, 0, 0), 8 },
    { v4(100, 64, 0, 0), 10 },
    { v4(127, 0, 0, 0), 8 },
    { v4(169, 254, 0, 0), 16 },
    { v4(172, 16, 0, 0), 12 },
    { v4(192, 0, 0, 0), 24 },
    { v4(192, 0, 2, 0), 24 },
    { v4(192, 168, 0, 0), 16 },
    { v4(198, 51, 100, 0), 24 },
    { v4(203, 0, 113, 0), 24 },
    { v4(224, 0, 0, 0), 3 }, // multicast, reserved and broadcast: 224.0.0.0 upward
};

bool forbidden_v4_value(std::uint32_t a)
{
    for (auto const& r : forbidden_v4) {
        std::uint32_t const mask = r.bits == 0 ? 0 : ~std::uint32_t(0) << (32 - r.bits);
        if ((a & mask) == r.base)
            return true;
    }
    return false;
}

std::uint32_t be32(std::uint8_t const* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The prefix may hold at most 16 bytes, since the index into `b` is not checked.
bool starts_with(std::array<std::uint8_t, 16> const& b, std::initializer_list<std::uint8_t> prefix)
{
    std::size_t i = 0;
    for (auto v : prefix)
        if (b[i++] != v)
            return false;
    return true;
}

bool forbidden_v6(std::array<std::uint8_t, 16> const& b)
{
    // ::/96: unspecified, loopback and IPv4-compatible addresses.
    if (starts_with(b, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }))
        return true;
    // IPv4-mapped ::ffff:0:0/96.
    if (starts_with(b, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff }))
        return forbidden_v4_value(be32(&b[12]));
    // NAT64 64:ff9b::/96 and the local-use prefix 64:ff9b:1::/48: a
    // translator hands the embedded IPv4 address on, so it decides.
    if (starts_with(b, { 0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0 })
        || starts_with(b, { 0, 0x64, 0xff, 0x9b, 0, 1 }))
        return forbidden_v4_value(be32(&b[12]));
    // 6to4 2002::/16 carries the IPv4 address in bytes 2 to 5.
    if (b[0] == 0x20 && b[1] == 0x02)
        return forbidden_v4_value(be32(&b[2]));
    // Clearing the lowest bit lets both 0xfc and 0xfd match.
    if ((b[0] & 0xfe) == 0xfc) // fc00::/7
        return true;
    if (b[0] == 0xfe && (b[1] & 0x80) == 0x80) // fe80::/9, including fec0::/10
        return true;
    if (b[0] == 0xff) // ff00::/8
        return true;
    if (starts_with(b, { 0x20, 0x01, 0x0d, 0xb8 })) // 2001:db8::/32
        return true;
    if (starts_with(b, { 0x01, 0, 0, 0, 0, 0, 0, 0 })) // 100::/64
        return true;
    return false;
}

} // namespace

std::string IpAddr::to_string() const
{
    // Zeroed first, so a failed conversion gives an empty string.
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

std::optional<IpAddr> parse_ip(std::string_view text)
{
    // inet_pton needs a terminated string, which a view does not promise.
    std::string const s(text);
    IpAddr a;
    if (::inet_pton(AF_INET, s.c_str(), a.bytes.data()) == 1)
        return a;
    if (::inet_pton(AF_INET6, s.c_str(), a.bytes.data()) == 1) {
        a.v6 = true;
        return a;
    }
    return std::nullopt;
}

std::optional<IpAddr> from_sockaddr(sockaddr const* sa)
{
    IpAddr a;
    if (sa->sa_family == AF_INET) {
        // Copied into a typed local rather than read through a cast pointer. The address bytes
        // stay in network order, which be32 expects.
        sockaddr_in in;
        std::memcpy(&in, sa, sizeof in);
        std::memcpy(a.bytes.data(), &in.sin_addr, 4);
        // The other twelve bytes remain zero, so the defaulted comparison finds equal IPv4
        // addresses equal.
        return a;
    }
    if (sa->sa_family == AF_INET6) {
        sockaddr_in6 in6;
        std::memcpy(&in6, sa, sizeof in6);
        std::memcpy(a.bytes.data(), &in6.sin6_addr, 16);
        a.v6 = true;
        return a;
    }
    return std::nullopt;
}

bool is_forbidden_ip(IpAddr const& addr)
{
    return addr.v6 ? forbidden_v6(addr.bytes) : forbidden_v4_value(be32(addr.bytes.data()));
}

namespace {

util::Result<std::vector<IpAddr>> system_lookup(std::string const& host)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // With one socket type fixed, getaddrinfo does not list an address again for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int const rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    // A name without addresses is a successful empty answer; resolve_public then reports
    // text_unresolved instead of the resolver's own text.
    if (rc == EAI_NONAME || rc == EAI_NODATA)
        return std::vector<IpAddr> {};
    if (rc != 0)
        return util::Error { ::gai_strerror(rc), 0 };
    std::vector<IpAddr> out;
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (auto a = from_sockaddr(p->ai_addr)) {
            bool seen = false;
            // A linear search drops duplicates and keeps the resolver's order.
            for (auto const& o : out)
                seen = seen || o == *a;
            if (!seen)
                out.push_back(*a);
        }
    }
    ::freeaddrinfo(list);
    return out;
}

} // namespace

Network const& system_network()
{
    static Network const net { system_lookup, is_forbidden_ip };
    return net;
}

util::Result<std::vector<IpAddr>> resolve_public(Network const& net, std::string const& host)
{
    auto all = net.lookup(host);
    if (!all)
        return all.error();
    if (all->empty())
        return util::Error { std::string(text_unresolved) };
    std::vector<IpAddr> kept;
    for (auto const& a : *all)
        if (!net.forbidden(a))
            kept.push_back(a);
    if (kept.empty())
        return util::Error { std::string(text_forbidden) };
    return kept;
}

} // namespace docfetch
