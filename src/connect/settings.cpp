/*
 * Supplies the MCP endpoint and its host name, each worked out on the first call and then kept; a
 * setting without a host gives way to the built-in endpoint.
 */
#include "connect/settings.h"

#include "engine_kit/settings.h"


namespace connector {

namespace {

std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string read_url()
{
    // One setting for the engines and for the clients' configurations.
    std::string url = engine_kit::mcp_endpoint();
    // The size test keeps at least one character, so a setting of "//" ends as "/".
    while (url.size() > 1 && url.back() == '/')
        url.pop_back();
    if (url_host(url).empty())
        url = engine_kit::default_mcp_endpoint;
    return url;
}

} // namespace

std::string url_host(std::string_view url)
{
    auto const sep = url.find("://");
    if (sep == std::string_view::npos)
        return {};
    auto authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    return std::string(authority.substr(0, authority.find(':')));
}

std::string const& mcp_url()
{
    static std::string const url = read_url();
    return url;
}

std::string const& mcp_host()
{
    static std::string const host = lower(url_host(mcp_url()));
    return host;
}

} // namespace connector
