#pragma once
// Where the running executable lies (the page warns when the application
// runs from a place it should not, such as a mounted disk image).

#include <string>
#include <string_view>

namespace app {

// The body of `app_location`: the executable's path as text, "" when it
// cannot be obtained. Never fails.
std::string app_location();

// The same for the symbolic link at `link` (tests use other links).
std::string location_from_link(char const* link);

// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one
// U+FFFD, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view bytes);

} // namespace app
