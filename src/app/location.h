#pragma once
// Where the running executable lies (the page warns when the application
// runs from a place it should not, such as a mounted disk image).

#include <string>
#include <string_view>

namespace app {

// The body of `app_location`: the executable's path as text, "" when it
// cannot be obtained. Never fails.
std::string app_location();

// The same for the symbolic link at `link` (tests use other links). Bytes
// that are not valid UTF-8 read as U+FFFD.
std::string location_from_link(char const* link);

} // namespace app
