#pragma once
// `connect_reveal`: shows the client's configuration file that holds the
// service's entry in the file manager.
//
// On Linux the file's folder is opened with the desktop's opener
// (VELORIN_ZELT_OPENER, default xdg-open): there is no common way to select
// a file in every file manager. The opener is not waited
// for; a thread of its own reaps it.
//
// Threads: any thread.

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>

namespace connector {

inline constexpr char const* text_no_config = "Ayar dosyası bulunamadı.";

// The first of the client's files that mentions the MCP host.
std::optional<std::filesystem::path> reveal_target(std::string const& client);

util::Result<void> connect_reveal(std::string const& client);

} // namespace connector
