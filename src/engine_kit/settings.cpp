/*
 * Pins the engines to a single MCP address, settled on first use, and turns a conversation id into
 * its key only once the address has passed.
 */
#include "engine_kit/settings.h"

#include "engine_kit/filters.h"

#include <cstdlib>

namespace engine_kit {

std::string const& mcp_endpoint()
{
    // An empty variable counts as unset.
    static std::string const url = [] {
        char const* v = std::getenv("VELORIN_ZELT_MCP_URL");
        return std::string(v != nullptr && v[0] != '\0' ? v : default_mcp_endpoint);
    }();
    return url;
}

util::Result<void> check_mcp_url(std::string_view url)
{
    std::string const& endpoint = mcp_endpoint();
    // Compared byte for byte, so a trailing slash already makes another address.
    if (url != endpoint)
        return util::Error::of(util::ErrorKind::Invalid, "geçersiz MCP adresi: yalnız " + endpoint + " kullanılabilir");
    return {};
}

util::Result<std::string> checked_send_key(std::string_view mcp_url, std::string_view conv)
{
    if (auto ok = check_mcp_url(mcp_url); !ok)
        return ok.error();
    return conv_key(conv);
}

} // namespace engine_kit
