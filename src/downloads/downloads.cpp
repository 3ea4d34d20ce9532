#include "downloads/downloads.h"

#include <cstdio>

namespace downloads {

// Saving into the Downloads folder under a free name is not available in
// this build yet, so a download the web view starts is refused rather than
// written to a place the user did not choose.
bool on_download(app::Host&, DownloadEvent& event)
{
    if (event.kind == DownloadEvent::Kind::Requested)
        std::fprintf(stderr, "[downloads] refused %s\n", event.url.substr(0, 200).c_str());
    return false;
}

} // namespace downloads
