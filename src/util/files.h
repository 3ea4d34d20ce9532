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

// Creates `dir` and any missing parents (parents with the default mode),
// then sets the directory's own mode to 0700.
Result<void> make_private_dir(std::filesystem::path const& dir);

// Opens `path` for writing (created with mode 0600, or truncated), writes
// all of `bytes`. An existing file is made 0600 as well: these files carry
// tokens and prompts, and a copy left readable by others would leak them.
Result<void> write_private(std::filesystem::path const& path, std::string_view bytes);

// Replaces `path` with `bytes` in one rename: the bytes go to the sibling
// "." + name + ".velorin-tmp", which takes the existing file's permission
// bits (a new file gets the default ones) and is renamed over `path`. The
// temporary file is private until its mode is set and never stays behind.
// `name` is the path's last component, or "config" when it has none or it
// is not valid UTF-8.
Result<void> atomic_write(std::filesystem::path const& path, std::string_view bytes);

// Copies `path` byte for byte, with its permission bits, to the sibling
// name + ".velorin-yedek-" + the Unix time in seconds (an older backup of
// the same second is overwritten). Answers the backup's path.
Result<std::filesystem::path> backup(std::filesystem::path const& path);

// The name used for siblings of `path` (see atomic_write).
std::string sibling_base_name(std::filesystem::path const& path);

} // namespace util::files
