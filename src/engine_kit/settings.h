#pragma once
// Settings the engines share.
//
// The service's MCP endpoint is the one address the engines hand their
// agents; a start with any other address is refused. Its built-in value
// may be replaced through VELORIN_ZELT_MCP_URL (test runs point it at
// 127.0.0.1), read once.

#include "util/result.h"

#include <string>
#include <string_view>

namespace engine_kit {

inline constexpr char const* default_mcp_endpoint = "https://mcp.velorin.ai/mcp";

// The endpoint URL, exactly as the engines compare it.
std::string const& mcp_endpoint();

// Refuses any address but the endpoint, with the text the page shows.
util::Result<void> check_mcp_url(std::string_view url);

// The checks at the head of a send that refuses a wrong address before a
// wrong conversation id: the address, then the conversation's key.
util::Result<std::string> checked_send_key(std::string_view mcp_url, std::string_view conv);

} // namespace engine_kit
