// Serving one request of the asset protocol: path decoding, lookup with
// the entry-page fallbacks, unpacking, content type and, for HTML, the
// page's content security policy.

#include "assets/assets.h"
#include "assets/content_type.h"
#include "assets/csp.h"
#include "util/percent.h"
#include "util/text.h"
#include "assets/table.h"
#include "assets/unpack.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace assets {

namespace {

bool debug_enabled()
{
    // Read once, on the first call; later changes to the environment have no effect.
    static bool const on = std::getenv("VELORIN_ZELT_DEBUG") != nullptr;
    return on;
}

// Request paths come from the page; control characters are escaped so a
// path cannot forge or garble log lines.
void debug(std::string const& line)
{
    if (!debug_enabled())
        return;
    std::string safe;
    // Unsigned, so UTF-8 bytes from 0x80 up are not taken for control characters and pass
    // unchanged.
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7f) {
            // Four characters such as "\x0a" plus the terminator.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            safe += buf;
        } else {
            safe += static_cast<char>(c);
        }
    }
    std::cerr << "[assets] " + safe + "\n";
}

bool ends_with(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Table keys carry a leading "/"; names of the algorithm do not.
std::string key_of(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return std::string(name);
    return "/" + std::string(name);
}

// `key` is the key last tried. With a null record it is still "/index.html", so it is never empty.
struct Found {
    Record const* record = nullptr;
    std::string key;
};

// Tries up to four keys, and the first hit wins: "dashboard" looks for "/dashboard",
// "/dashboard.html", "/dashboard/index.html" and then "/index.html". The key goes back with the
// record because the caller takes the content type and page digests from it, not from the
// requested name.
Found lookup(Table const& table, std::string const& name)
{
    std::string key = key_of(name);
    if (auto const* r = find(table, key))
        return { r, key };
    debug("Asset `" + name + "` not found; fallback to " + name + ".html");
    key = key_of(name + ".html");
    if (auto const* r = find(table, key))
        return { r, key };
    debug("Asset `" + name + "` not found; fallback to " + name + "/index.html");
    key = key_of(name + "/index.html");
    if (auto const* r = find(table, key))
        return { r, key };
    debug("Asset `" + name + "` not found; fallback to index.html");
    key = "/index.html";
    return { find(table, key), key };
}

} // namespace

Response serve(Table const& table, std::string_view request_path) { return serve(table, request_path, csp::compiled()); }

Response serve(Table const& table, std::string_view request_path, csp::Policy const& policy)
{
    // Cut before decoding, so an escaped "%3F" stays part of the path instead of starting a query.
    // Without either mark, find_first_of gives npos and substr keeps the whole path.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    // Drops one slash only: "/docs/" becomes "/docs", and "/" becomes empty, which selects the
    // entry page below.
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string decoded = util::text::to_valid_utf8(util::percent_decode(path));
    std::string name = decoded.empty() ? "index.html"
        : decoded.front() == '/'        ? decoded.substr(1)
                                        : decoded;

    Found found = lookup(table, name);
    Response response;
    // Drops the leading "/" that key_of and the last fallback both guarantee.
    response.name = found.key.substr(1);
    if (!found.record) {
        // Only a table without its entry page gets here; the generator
        // refuses to build one.
        std::cerr << "[assets] entry page missing from the table\n";
        response.status = 500;
        response.content_type = "text/plain";
        return response;
    }

    auto body = unpack_record(table, *found.record);
    if (!body) {
        std::cerr << "[assets] " << body.message() << "\n";
        response.status = 500;
        response.content_type = "text/plain";
        return response;
    }
    response.body = std::move(body.value());
    // Uses the key found, so a path that fell back to the entry page is typed as HTML. The bytes
    // must already be unpacked, since their signature is checked.
    response.content_type = content_type(found.key, response.body);

    if (ends_with(found.key, ".html")) {
        std::string html(response.body.begin(), response.body.end());
        // The table-wide digests apply to each page; those of the page's own inline scripts are
        // added after them.
        std::vector<std::string_view> digests(table.script_digests.begin(), table.script_digests.end());
        auto page = page_digests(table, found.key);
        digests.insert(digests.end(), page.begin(), page.end());
        std::string header = csp::for_page(html, policy, digests);
        // for_page has edited `html`, and the numbers may differ in length from their
        // placeholders, so the whole body is written back.
        response.body.assign(html.begin(), html.end());
        response.headers.emplace_back("Content-Security-Policy", std::move(header));
    }
    return response;
}

Response serve(std::string_view request_path)
{
    return serve(embedded_table(), request_path);
}

std::vector<Entry> entries()
{
    Table const& table = embedded_table();
    std::vector<Entry> out;
    out.reserve(table.records.size());
    // The entries point into the table's static data; no file bytes are copied.
    for (auto const& r : table.records)
        out.push_back({ r.key, table.blob.data() + r.offset, static_cast<std::size_t>(r.stored_size),
            static_cast<std::size_t>(r.size) });
    return out;
}

std::optional<std::vector<std::uint8_t>> unpack(std::string_view key)
{
    Table const& table = embedded_table();
    // Accepts the key with or without its leading "/". Unlike serve, it tries no fallbacks, so an
    // unknown key answers nullopt.
    auto const* record = find(table, key_of(key));
    if (!record)
        return std::nullopt;
    auto body = unpack_record(table, *record);
    if (!body)
        return std::nullopt;
    return std::move(body.value());
}

} // namespace assets
