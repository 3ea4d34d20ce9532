#pragma once
// The Content-Type of an embedded file. ".svg" goes by its name (SVG is
// text and sniffing would call it XML); every other file first by the
// binary signatures below, then by its extension, so a font or image is
// typed right even under an unexpected name.

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

// The bare media type ("text/javascript"), "application/octet-stream" when
// neither content nor extension tell.
std::string_view content_type(std::string_view name, std::span<std::uint8_t const> bytes);

// Only the signature check; empty when the bytes carry none we know.
std::string_view sniff(std::span<std::uint8_t const> bytes);

} // namespace assets
