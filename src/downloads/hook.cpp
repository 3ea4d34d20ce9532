// The main window's download hook: every download the web view starts
// itself gets a free name in the Downloads folder, a second start of an
// address still in flight is refused, and every end is told to the page
// as "zelt-download".

#include "downloads/downloads.h"
#include "downloads/native.h"

#include "util/text.h"

namespace downloads {
namespace {

std::string file_name(std::filesystem::path const& path)
{
    return util::text::to_valid_utf8(path.filename().string());
}

nlohmann::json done(std::optional<std::string> path, std::string name, bool ok)
{
    return { { "path", path ? nlohmann::json(*path) : nlohmann::json(nullptr) }, { "name", std::move(name) }, { "ok", ok } };
}

} // namespace

bool on_download(app::Host& host, DownloadEvent& event)
{
    auto& native = detail::native();
    if (event.kind == DownloadEvent::Kind::Requested) {
        std::string name = file_name(event.destination);
        auto dir = downloads_dir();
        if (!dir)
            return false;
        std::unique_lock lock(native.lock);
        if (auto it = native.by_url.find(event.url); it != native.by_url.end()) {
            ++it->second.duplicates;
            lock.unlock();
            host.emit(event_done, done(std::nullopt, sanitize_name(name), false));
            return false;
        }
        event.destination = detail::choose_free_path(*dir, name);
        native.by_url[event.url] = detail::InFlight { event.destination, 0 };
        return true;
    }
    std::filesystem::path recorded;
    {
        std::lock_guard lock(native.lock);
        auto it = native.by_url.find(event.url);
        if (it != native.by_url.end()) {
            if (it->second.duplicates > 0 && !event.success) {
                // The refused duplicate's own end: it was reported when refused.
                --it->second.duplicates;
                return true;
            }
            recorded = it->second.path;
            native.by_url.erase(it);
        } else if (event.destination.empty()) {
            return true; // a download refused for want of a folder: silent
        }
    }
    auto path = event.destination.empty() ? recorded : event.destination;
    if (event.success && !path.empty())
        detail::quarantine(path, event.url);
    host.emit(event_done,
        done(path.empty() ? std::nullopt : std::optional(util::text::to_valid_utf8(path.string())), path.empty() ? "" : file_name(path),
            event.success));
    return true;
}

} // namespace downloads
