#pragma once
// Writing the service's entry into OpenCode's global configuration, a JSONC
// file people edit by hand: additions and repairs are text edits that keep
// comments, trailing commas and layout; only when a repair cannot be done
// that way is the file rewritten from its parsed value (and the user told).
// Every change backs the file up first and replaces it atomically.
//
// An edit reads the file, builds the new text, and writes it only when the
// file still holds what was read; a file that changed meanwhile (OpenCode
// or the user saving it) is read again and the edit redone, so their change
// is not lost.
//
// Threads: any thread; two edits of one file at once are not coordinated
// beyond the check above.

#include "util/result.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace connector {

// ~/.config/opencode/opencode.jsonc when that is a file, else
// ~/.config/opencode/opencode.json; an error without an absolute HOME.
util::Result<std::filesystem::path> opencode_config_path();

// Test seam: called between reading the file and writing it.
struct EditHooks {
    std::function<void()> before_write;
};

// Adds the entry unless a healthy one is there; answers its name.
util::Result<std::string> add_opencode_entry(std::filesystem::path const& path, EditHooks const& hooks = {});

struct Repaired {
    std::string name;
    std::optional<std::string> note; // set when the file had to be rewritten
};

// Replaces broken entries of ours with one healthy entry.
util::Result<Repaired> repair_opencode_entry(std::filesystem::path const& path, EditHooks const& hooks = {});

// `"name": { "type": "remote", "url": "..." }` and its value part.
std::string opencode_entry_text(std::string const& name);
std::string opencode_entry_value();

inline constexpr char const* opencode_schema_url = "https://opencode.ai/config.json";

} // namespace connector
