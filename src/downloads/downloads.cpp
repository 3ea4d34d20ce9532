#include "downloads/downloads.h"

#include <cstdio>
#include <mutex>

namespace downloads {
namespace {

// Function-local: test hooks set it from a static initialiser of another
// file, before this file's globals would be constructed.
struct TestDir {
    std::mutex lock;
    std::filesystem::path dir;
};
TestDir& test_dir()
{
    static TestDir t;
    return t;
}

} // namespace

void accept_into_for_tests(std::filesystem::path dir)
{
    std::lock_guard lock(test_dir().lock);
    test_dir().dir = std::move(dir);
}

// Saving into the Downloads folder under a free name is not available in
// this build yet, so a download the web view starts is refused rather than
// written to a place the user did not choose. The end of a download is
// logged.
bool on_download(app::Host&, DownloadEvent& event)
{
    if (event.kind == DownloadEvent::Kind::Finished) {
        std::fprintf(stderr, "[downloads] %s %s\n", event.success ? "finished" : "failed", event.destination.string().c_str());
        return true;
    }
    {
        auto& t = test_dir();
        std::lock_guard lock(t.lock);
        if (!t.dir.empty()) {
            event.destination = t.dir / event.destination.filename();
            return true;
        }
    }
    std::fprintf(stderr, "[downloads] refused %s\n", event.url.substr(0, 200).c_str());
    return false;
}

} // namespace downloads
