/*
 * Finds a media type by matching a file's bytes against a signature table and, failing that, its
 * extension against a second table. content_type tries the svg name first, then sniff, then
 * by_extension, whose fixed fallback means it never answers empty; sniff alone can. The answers
 * are views of string literals, so they stay valid for the whole run.
 */
#include "assets/content_type.h"

#include <cctype>
#include <string>

namespace assets {

namespace {

// `magic` must match the bytes starting at `offset`. The entries are sv literals because some
// magics contain zero bytes, where a plain C string would end.
struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Formats with an unambiguous binary signature. Text formats are never
// sniffed: their extension is the better witness.
constexpr Signature k_signatures[] = {
    { 0, "wOF2"sv, "font/woff2"sv },
    { 0, "wOFF"sv, "font/woff"sv },
    { 0, "OTTO"sv, "font/otf"sv },
    { 0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv },
    { 0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv },
    { 0, "\xFF\xD8\xFF"sv, "image/jpeg"sv },
    { 0, "GIF87a"sv, "image/gif"sv },
    { 0, "GIF89a"sv, "image/gif"sv },
    { 8, "WEBP"sv, "image/webp"sv }, // after "RIFF" and a length, checked below
    { 0, "\x00\x00\x01\x00"sv, "image/x-icon"sv },
    { 0, "\x00" "asm"sv, "application/wasm"sv },
    { 0, "%PDF-"sv, "application/pdf"sv },
    { 0, "\x1F\x8B\x08"sv, "application/gzip"sv },
    { 0, "PK\x03\x04"sv, "application/zip"sv },
};

// `ext` is lower case and has no dot, the form lower_extension produces.
struct Extension {
    std::string_view ext;
    std::string_view type;
};

constexpr Extension k_extensions[] = {
    { "html"sv, "text/html"sv },
    { "htm"sv, "text/html"sv },
    { "js"sv, "text/javascript"sv },
    { "mjs"sv, "text/javascript"sv },
    { "css"sv, "text/css"sv },
    { "svg"sv, "image/svg+xml"sv },
    { "json"sv, "application/json"sv },
    { "map"sv, "application/json"sv },
    { "webmanifest"sv, "application/manifest+json"sv },
    { "txt"sv, "text/plain"sv },
    { "woff2"sv, "font/woff2"sv },
    { "woff"sv, "font/woff"sv },
    { "ttf"sv, "font/ttf"sv },
    { "otf"sv, "font/otf"sv },
    { "png"sv, "image/png"sv },
    { "jpg"sv, "image/jpeg"sv },
    { "jpeg"sv, "image/jpeg"sv },
    { "gif"sv, "image/gif"sv },
    { "webp"sv, "image/webp"sv },
    { "ico"sv, "image/x-icon"sv },
    { "wasm"sv, "application/wasm"sv },
    { "pdf"sv, "application/pdf"sv },
};

constexpr std::string_view k_fallback = "application/octet-stream";

std::string lower_extension(std::string_view name)
{
    std::size_t slash = name.rfind('/');
    std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has its dot at 3 and its
    // slash at 5, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string_view by_extension(std::string_view name)
{
    std::string ext = lower_extension(name);
    for (auto const& e : k_extensions)
        if (e.ext == ext)
            return e.type;
    return k_fallback;
}

bool starts_with_at(std::span<std::uint8_t const> bytes, std::size_t offset, std::string_view magic)
{
    // Keeps the loop inside the file: the WebP entry needs 8 + 4 = 12 bytes.
    if (bytes.size() < offset + magic.size())
        return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (bytes[offset + i] != static_cast<unsigned char>(magic[i]))
            return false;
    return true;
}

} // namespace

std::string_view sniff(std::span<std::uint8_t const> bytes)
{
    for (auto const& s : k_signatures) {
        if (!starts_with_at(bytes, s.offset, s.magic))
            continue;
        // The table holds one magic per entry, so WebP's second mark is tested here. A mismatch
        // moves on to the remaining signatures.
        if (s.type == "image/webp" && !starts_with_at(bytes, 0, "RIFF"))
            continue;
        return s.type;
    }
    return {};
}

std::string_view content_type(std::string_view name, std::span<std::uint8_t const> bytes)
{
    if (lower_extension(name) == "svg")
        return "image/svg+xml";
    if (auto sniffed = sniff(bytes); !sniffed.empty())
        return sniffed;
    return by_extension(name);
}

} // namespace assets
