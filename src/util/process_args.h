#pragma once
// The process's command line, recorded once by main() before anything else
// runs. Only the first argument after the program path is ever consulted.

#include <optional>
#include <string_view>

namespace util {

void set_process_args(int argc, char** argv);

// The element after the program path, byte for byte; none when absent.
std::optional<std::string_view> first_arg();

} // namespace util
