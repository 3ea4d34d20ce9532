#pragma once
// Turning a request's URL path into the text the asset table is searched
// with: percent-escapes decoded, then the bytes read as UTF-8 with every
// ill-formed sequence replaced by U+FFFD (the Unicode "maximal subpart"
// rule, as browsers and most URL libraries apply it).

#include <string>
#include <string_view>

namespace assets {

// "%2D" -> "-". A '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

// Valid UTF-8 passes unchanged; each maximal ill-formed subpart becomes
// U+FFFD ("\xEF\xBF\xBD").
std::string utf8_lossy(std::string_view bytes);

} // namespace assets
