#pragma once
// Finding the service's MCP entries in the clients' configuration files.
//
// An entry is ours when its URL's host (or, for a program-started entry,
// a whole host name in its command or arguments) is the MCP host; it is
// healthy when the URL is the MCP URL exactly (a trailing "/" aside) or
// the program it starts exists. Foreign entries matter only when they
// take one of the names we would give ours.
//
// Threads: any thread; every call reads the files anew.

#include "connect/clients.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connector {

using Json = nlohmann::ordered_json;

enum class Problem { WrongUrl, MissingBinary, Unparsable, NameClash };

// "wrong_url", "missing_binary", "unparsable", "name_clash".
std::string_view problem_text(Problem p);

enum class EntryClass { NotOurs, Ok, WrongUrl, MissingBinary };

EntryClass classify_entry(Json const& entry);

// `mcp_host()` occurs in `text` as a whole host name.
bool names_our_host(std::string_view text);

struct Ours {
    std::string name;
    std::optional<std::string> project; // the project of a .claude.json entry
    std::optional<Problem> problem;     // none: healthy
    bool stdio = false;                 // started as a program, not reached by URL

    bool ok() const { return !problem; }
};

// The names we give an entry, in order of preference; the last is used
// when the first three are all taken by foreign entries.
inline constexpr std::array<std::string_view, 3> candidate_names { "velorin", "velorin-ai", "velorin-mcp" };
inline constexpr std::string_view last_resort_name = "velorin-ai-zelt";

struct Found {
    std::vector<Ours> ours;
    std::vector<std::string> foreign; // foreign entries named like a candidate
    bool unparsable = false;          // a file that mentions the MCP host does not parse

    std::string add_name() const;
    Ours const* first_ok() const;
};

// One file's text. Parse errors count only when the text names the host.
Found scan_text(std::string_view text, ConfigFile const& file);

// The whole text of a configuration file. Only a regular file (through a
// link) is read; anything else (a FIFO, a device, a folder) is refused
// without blocking on it.
util::Result<std::string> read_config_text(std::filesystem::path const& path);

// Every configuration file of the client; unreadable ones (missing, not a
// regular file, not UTF-8) count as absent.
Found detect(std::string_view client);

// The file's value as JSON (TOML converted, tables in key order); nothing
// when it does not parse.
std::optional<Json> parse_config(std::string_view text, ConfigKind kind);

} // namespace connector
