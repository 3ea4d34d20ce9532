#pragma once
// The desktop's opener (the VELORIN_ZELT_OPENER setting, default xdg-open)
// started on one file or folder, for "show in the file manager" actions.
// The opener is not waited for here; a thread of its own reaps it.
//
// Threads: any thread.

#include "util/result.h"

#include <filesystem>

namespace proc {

// Errors carry the system's text for the failed start ("No such file or
// directory").
util::Result<void> open_with_opener(std::filesystem::path const& target);

} // namespace proc
