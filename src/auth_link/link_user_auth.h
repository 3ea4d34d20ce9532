#pragma once
// Linking the user's login file into an engine's private home.
//
// Engines that run their agent with a private home still want the user's
// own login: the private home's login file (the link) is kept a symbolic
// link to the user's file (the target). An agent refreshing its tokens may
// replace the link with a regular file; the newer copy wins by modification
// time (a newer private copy is moved over the user's file, so a refreshed
// login is not lost) and the link is restored.
//
// Runs on the calling thread, takes no lock and is not atomic: an agent
// writing the link at the same moment races with it, and the file system's
// last word wins.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace auth_link {

enum class LinkResult : std::uint8_t {
    // Already linked; or no user file and the link is not a symbolic link,
    // or is one whose destination exists.
    Unchanged = 0,
    // The user's file exists and the link was created or replaced.
    Linked = 1,
    // The link was a regular file newer than the user's: moved over it,
    // then linked.
    MovedNewer = 2,
    // The link was a regular file not newer than the user's (or a time was
    // unreadable): deleted, then linked.
    DiscardedOlder = 3,
    // No user file and the link dangled: removed.
    RemovedDangling = 4,
    // A step failed; its message was written to standard error.
    Failed = 5,
};

// Keeps `link` a symbolic link to `target` (stored exactly as passed).
// `label` names the caller in the messages written to standard error. A
// private file moved over the user's file is made 0600 first: it holds the
// user's tokens. Never fails otherwise; callers may ignore the result.
LinkResult link_user_auth(std::filesystem::path const& link, std::filesystem::path const& target,
    std::string_view label);

} // namespace auth_link
