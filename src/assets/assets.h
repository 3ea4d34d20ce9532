#pragma once
// The embedded web interface: every file of the web build, brotli-compressed
// into a table generated at build time, served at the application's own
// origin by the window shell's scheme handler and by the browser test host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assets {

struct Response {
    std::string name;         // the asset finally used, e.g. "index.html"
    std::string content_type; // "text/html", "text/javascript", ...
    std::vector<std::uint8_t> body;
    // Extra headers: "Content-Security-Policy" for HTML. The caller adds
    // Access-Control-Allow-Origin with its own origin.
    std::vector<std::pair<std::string, std::string>> headers;
};

// Resolves one request path ("/", "/assets/x.js", "/dashboard", "%2D"...)
// and unpacks the file. Every path yields a file: an unknown one falls back
// to the entry page.
Response serve(std::string_view request_path);

// The raw table, for tests and benches.
struct Entry {
    std::string_view key; // "/index.html"
    std::uint8_t const* data;
    std::size_t size; // stored (compressed) size
};
std::vector<Entry> entries();
std::optional<std::vector<std::uint8_t>> unpack(std::string_view key);

} // namespace assets
