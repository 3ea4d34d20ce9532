#pragma once
// Inside the downloads module: the lock over the web view's downloads in
// flight and over every choice and creation of a name in the folder.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace downloads::detail {

struct InFlight {
    std::filesystem::path path;
    std::uint32_t duplicates = 0;
};

struct Native {
    std::mutex lock;
    std::unordered_map<std::string, InFlight> by_url;
};

Native& native();

// The first free form of sanitize_name(name) in `dir`: neither present
// there (links are not followed: a dangling link is taken) nor the
// destination of a download in flight. Call with native().lock held.
std::filesystem::path choose_free_path(std::filesystem::path const& dir, std::string_view name);

// Records `origin` (http or https only) on the file as
// user.xdg.origin.url; a file system without user attributes is ignored.
void quarantine(std::filesystem::path const& path, std::string_view origin);

} // namespace downloads::detail
