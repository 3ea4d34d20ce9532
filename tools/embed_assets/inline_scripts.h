#pragma once
// Finds the inline <script> elements of an HTML page (those without a src
// attribute) so their digests can be listed in the page's script sources.
// A tolerant scan, not a parser: it understands quoted attribute values and
// case-insensitive tag names, which is what build tools emit.

#include <string>
#include <string_view>
#include <vector>

namespace embed {

// The text content of each inline script with a non-empty body, in order.
std::vector<std::string> inline_scripts(std::string_view html);

// The policy's source expression for a script's bytes: 'sha256-<base64>'.
std::string script_digest(std::string_view bytes);

} // namespace embed
