#pragma once
// The main window's download hook. The window shell calls on_download for
// every download the web view starts (Requested: answer whether it may go
// on; the destination may be replaced) and for every download that ends
// (Finished, with the path written if known and whether it succeeded).

#include "app/host.h"

#include <filesystem>
#include <string>

namespace downloads {

struct DownloadEvent {
    enum class Kind { Requested, Finished };
    Kind kind = Kind::Requested;
    std::string url;
    std::filesystem::path destination; // proposed (Requested) or written (Finished); may be empty
    bool success = false;              // Finished only
};

bool on_download(app::Host& host, DownloadEvent& event);

// Test builds only: requested downloads go on into `dir` under the name
// the web view proposes.
void accept_into_for_tests(std::filesystem::path dir);

} // namespace downloads
