#include "engine_kit/settings.h"

#include <cstdlib>

namespace engine_kit {

std::string const& mcp_endpoint()
{
    static std::string const url = [] {
        char const* v = std::getenv("VELORIN_ZELT_MCP_URL");
        return std::string(v != nullptr && v[0] != '\0' ? v : default_mcp_endpoint);
    }();
    return url;
}

} // namespace engine_kit
