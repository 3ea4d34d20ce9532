#pragma once
// `connect_verify`: proves that the user's MCP token opens the service's
// MCP server by running a minimal MCP session over Streamable HTTP
// (initialize, the initialized notification, tools/list, and a DELETE of
// the session when the server issued one) and counting the tools.
//
// The token travels only in the Authorization header of requests to the
// MCP URL; redirects are not followed (they could carry it elsewhere), and
// it is never logged or part of an answer. The whole exchange is bounded
// at 15 s. Event-stream replies are read as they arrive and the request
// ends at the event that answers it, so a server that keeps the stream
// open does not turn a good answer into a time-out.
//
// Threads: any thread; calls share nothing. Blocks up to 15 s.

#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace connector {

inline constexpr std::chrono::milliseconds verify_limit { 15'000 };

// The "result" of the JSON-RPC reply with `id` in a reply body (a JSON
// value, a batch, or an event stream), or the error text.
util::Result<nlohmann::json> rpc_result(std::string_view content_type, std::string_view body, long long id);

// The tool count at `url` with `token`.
util::Result<int> verify_at(std::string const& url, std::string const& token);

// The command: verify_at(mcp_url(), token).
util::Result<int> connect_verify(std::string const& token);

} // namespace connector
