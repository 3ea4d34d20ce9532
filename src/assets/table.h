#pragma once
// The shape of a generated asset table. tools/embed_assets writes one .cpp
// (records, digests) and one .S (the compressed bytes, pulled in with
// .incbin) per table; the product links `embedded_table()`, tests may link
// tables of their own built from fixture folders.
//
// Everything here is read-only data with static storage; safe from any
// thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

struct Record {
    std::string_view key;      // "/index.html": path in the build output, leading "/"
    std::uint64_t offset;      // into Table::blob
    std::uint64_t stored_size; // brotli stream length
    std::uint64_t size;        // unpacked length
};

// The script digests of one HTML page's inline scripts.
struct PageDigests {
    std::string_view page; // a record key ending in ".html"
    std::span<std::string_view const> digests;
};

struct Table {
    std::span<Record const> records;                  // ascending by key (byte order)
    std::span<std::uint8_t const> blob;               // every brotli stream, back to back
    std::span<std::string_view const> script_digests; // "'sha256-...'", ascending
    std::span<PageDigests const> pages;               // one per ".html" key, ascending
};

// The web interface the program carries (generated at build time).
Table const& embedded_table();

// Binary search over the sorted records; nullptr when absent.
Record const* find(Table const& table, std::string_view key);

// The inline-script digests listed for `page`, empty when none.
std::span<std::string_view const> page_digests(Table const& table, std::string_view page);

} // namespace assets
