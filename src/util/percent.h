#pragma once
// Percent-decoding of URL parts ("%2D" -> "-"), shared by the asset server,
// the window's command bridge and the browser test host.

#include <string>
#include <string_view>

namespace util {

// Decodes each "%XX" (two hex digits, either case) once; a '%' not followed
// by two hex digits stays as it is. The result is raw bytes: read it as
// UTF-8 with util::text::to_valid_utf8 where text is wanted.
std::string percent_decode(std::string_view s);

// The value of one hex digit, or -1.
int hex_value(char c);

} // namespace util
