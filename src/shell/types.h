#pragma once
// The shell's own plain types, shared by its interface and its platform code.

#include "app_core/host.h"

#include <filesystem>
#include <functional>
#include <string>

namespace shell {

// One download of a web view, as the shell hands it to the window's
// download handler: Requested when it starts (the handler answers whether it
// may go on and may replace the destination), Finished when it ends (the
// path written if known, and whether it succeeded).
struct DownloadEvent {
    enum class Kind { Requested, Finished };
    Kind kind = Kind::Requested;
    std::string url;
    std::filesystem::path destination;
    bool success = false; // Finished only
};

using DownloadHandler = std::function<bool(app::Host&, DownloadEvent&)>;

} // namespace shell
