#pragma once
// The embedded web interface: every file of the web build, brotli-compressed
// into a table generated at build time, served at the application's own
// origin by the window shell's scheme handler and by the browser test host.
//
// Stateless and thread-safe: every call unpacks afresh (nothing is cached;
// the web view's own cache absorbs repeated loads).

#include "assets/csp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace assets {

struct Table;

struct Response {
    std::string name;         // the asset finally used, e.g. "index.html"
    std::string content_type; // "text/html", "text/javascript", ...
    std::vector<std::uint8_t> body;
    // Extra headers: "Content-Security-Policy" for HTML. The caller adds
    // Access-Control-Allow-Origin with its own origin.
    std::vector<std::pair<std::string, std::string>> headers;
    // 200; 500 only when a stored file cannot be unpacked (a damaged
    // program), with an empty body.
    int status = 200;
};

// Resolves one request path ("/", "/assets/x.js", "/dashboard", "%2D"...)
// and unpacks the file. Every path yields a file: an unknown one falls back
// to the entry page. `request_path` is the URL's path; a query or fragment
// after it is ignored.
Response serve(std::string_view request_path);

// The same over another table (test fixture sites), and with another base
// policy in place of the compiled one.
Response serve(Table const& table, std::string_view request_path);
Response serve(Table const& table, std::string_view request_path, csp::Policy const& policy);

// The raw table, for tests and benches.
struct Entry {
    std::string_view key; // "/index.html"
    std::uint8_t const* data;
    std::size_t size;          // stored (compressed) size
    std::size_t unpacked_size; // size of the file itself
};
std::vector<Entry> entries();
std::optional<std::vector<std::uint8_t>> unpack(std::string_view key);

} // namespace assets
