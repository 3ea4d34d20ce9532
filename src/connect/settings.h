#pragma once
// The service's MCP endpoint as this module writes it into other programs'
// configurations and verifies it.
//
// `mcp_url()` is the engines' endpoint (`engine_kit::mcp_endpoint`, the web
// interface's `mcpEndpointUrl` unless VELORIN_ZELT_MCP_URL names another)
// without trailing slashes, or the built-in one when the setting is not an
// absolute URL. `mcp_host()` is that URL's
// host name in lower case. Both are read once.
//
// The module's namespace is `connector`: a namespace named `connect` at
// global scope clashes with connect(2) in any file that includes
// <sys/socket.h> (libcurl does).
//
// Threads: any thread.

#include <string>
#include <string_view>

namespace connector {

std::string const& mcp_url();
std::string const& mcp_host();

// The host part of an absolute URL as `classify_entry` reads it: after
// "://", up to "/", "?" or "#", after the last "@", before the first ":".
// Empty when there is none. Case is kept.
std::string url_host(std::string_view url);

} // namespace connector
