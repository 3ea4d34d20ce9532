#pragma once
// The outside AI clients this module registers the service's MCP server
// in, how each is detected on this machine, and where each keeps its MCP
// server list.
//
// Linux forms of the clients' places (the desktop applications have no
// "/Applications" bundle here):
//   - a desktop application counts as installed when its desktop entry
//     ("<id>.desktop") is in one of the XDG application folders, or its
//     usual program file exists (see app_installed());
//   - VS Code keeps its user MCP list in ~/.config/Code/User/mcp.json;
//   - every other file is at the same place under the home folder as on a
//     Mac (~/.claude.json, ~/.codex/config.toml, ~/.cursor/mcp.json,
//     ~/.grok/config.toml, ~/.gemini/..., ~/.config/opencode/...).
//
// The home folder is HOME; when it is unset or not an absolute path no
// client has files (nothing is read or written relative to the working
// folder).
//
// Threads: any thread; nothing is cached.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace connector {

// In the order of the status answer.
inline constexpr std::array<std::string_view, 8> client_ids {
    "claude", "claude_code", "codex", "cursor", "vscode", "grok", "agy", "opencode",
};

bool is_client(std::string_view id);

enum class ConfigKind {
    Json,       // strict JSON
    Jsonc,      // JSON with comments and trailing commas
    Toml,
    ClaudeJson, // Claude Code's state file: top-level and per-project "mcpServers"
};

struct ConfigFile {
    std::filesystem::path path;
    ConfigKind kind;
    std::string key; // the server table's member name
};

// HOME when it is set to an absolute path.
std::optional<std::filesystem::path> home_dir();

// The folder a tool's variable (CLAUDE_CONFIG_DIR, CODEX_HOME) names, when
// it is set to an absolute path.
std::optional<std::filesystem::path> moved_config_dir(char const* variable);

// The client's configuration files in reading order; empty for "claude",
// for unknown ids and without a home folder. Claude Code's file is
// $CLAUDE_CONFIG_DIR/.claude.json and Codex's $CODEX_HOME/config.toml when
// those variables name a folder (the tools write there then).
std::vector<ConfigFile> config_files(std::string_view client);

// The desktop application of `client` ("claude", "cursor", "vscode",
// "agy") is present.
bool app_installed(std::string_view client);

// The client is installed: its command-line tool is found, or for the
// desktop clients its application is present ("agy": either).
bool installed(std::string_view client);

// The client's command-line tool, or nothing.
std::optional<std::string> locate_tool(std::string_view client);

} // namespace connector
