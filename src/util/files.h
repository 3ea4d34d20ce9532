#pragma once
// Writing files the host owns: private files for the agents' homes, and
// atomic replacement with a sibling backup for configuration files of other
// programs.
//
// Errors carry the system's own text ("Permission denied") and errno, with
// no call name: callers show it as it is or put it into their own sentence.
// All functions may be called from any thread; they take no lock, so two
// writers of one path race and the last rename or write wins.

#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace util::files {

// Creates `dir` and every missing parent with mode 0700 from the start (no
// moment where they are wider), then makes `dir` itself 0700 through a
// descriptor opened without following a final symbolic link, so a link
// planted at `dir` is refused rather than followed.
Result<void> make_private_dir(std::filesystem::path const& dir);

// Opens `path` for writing without following a final symbolic link (a
// planted link fails with "Too many levels of symbolic links"), created
// with mode 0600 or truncated, and writes all of `bytes`. An existing file
// is made 0600 through its descriptor as well: these files carry tokens and
// prompts, and a copy left readable by others would leak them.
Result<void> write_private(std::filesystem::path const& path, std::string_view bytes);

// The same three under a folder the host owns (`base`, the data
// directory; make_private_dir makes every folder below it 0700): every
// component of the path below `base` is opened without
// following a symbolic link, so a link planted in an intermediate folder
// is refused ("Not a directory") rather than written through; a link at
// the final name is never written through either. Links above and at
// `base` are the user's and are followed. A path that is not below `base` is refused ("Invalid
// argument").
Result<void> make_private_dir(std::filesystem::path const& base, std::filesystem::path const& dir);
Result<void> write_private(std::filesystem::path const& base, std::filesystem::path const& path, std::string_view bytes);
Result<void> write_private_replace(std::filesystem::path const& base, std::filesystem::path const& path,
    std::string_view bytes);

// Writes `bytes` to a fresh sibling temporary (O_EXCL, O_NOFOLLOW, mode
// 0600 from creation) and renames it over `path`: readers never see a
// half-written file, and whatever stood at `path` (a file or a planted
// link) is replaced, never written through. The temporary never stays.
Result<void> write_private_replace(std::filesystem::path const& path, std::string_view bytes);

// Replaces `path` with `bytes` in one rename: the bytes go to the sibling
// "." + name + ".velorin-tmp", created exclusively (never through a link)
// with mode 0600, synced, given the existing file's permission bits (a new
// file gets the default ones), then renamed over the file. When `path` is a
// symbolic link the link's target is replaced and the link stays. A file
// without write permission is refused and left alone. The temporary never
// stays behind. `name` is the path's last component, or "config" when it
// has none or it is not valid UTF-8.
Result<void> atomic_write(std::filesystem::path const& path, std::string_view bytes);

// Fails ("Permission denied") when the file cannot be written or has no
// write permission bit at all (a file made read-only, even for root).
Result<void> check_writable(std::filesystem::path const& path);

// Copies `path` (through a link: the target's bytes) byte for byte to the
// sibling name + ".velorin-yedek-" + the Unix time in seconds, created
// exclusively at 0600, synced, then given the original's permission bits.
// A backup of the same second is never overwritten: the next one gets
// "-1", "-2", ... after the seconds. Answers the backup's path.
Result<std::filesystem::path> backup(std::filesystem::path const& path);

// The name used for siblings of `path` (see atomic_write).
std::string sibling_base_name(std::filesystem::path const& path);

} // namespace util::files
