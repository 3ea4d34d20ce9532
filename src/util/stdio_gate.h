#pragma once
// Plain standard-stream helpers for the gate personalities: they run before
// any runtime exists, so they use raw reads and writes and no allocation
// beyond the request buffer.

#include <string>
#include <string_view>

namespace util {

// Reads standard input to its end. A read error keeps what was read.
std::string read_all_stdin();

// Writes all of `text` to a descriptor, retrying short writes; errors are
// ignored (the peer may have gone).
void write_all(int fd, std::string_view text);

} // namespace util
