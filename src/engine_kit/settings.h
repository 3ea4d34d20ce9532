#pragma once
// Settings the engines share.
//
// The service's MCP endpoint is the one address the engines hand their
// agents; a start with any other address is refused. Its built-in value
// may be replaced through VELORIN_ZELT_MCP_URL (test runs point it at
// 127.0.0.1), read once.

#include <string>

namespace engine_kit {

inline constexpr char const* default_mcp_endpoint = "https://mcp.velorin.ai/mcp";

// The endpoint URL, exactly as the engines compare it.
std::string const& mcp_endpoint();

} // namespace engine_kit
