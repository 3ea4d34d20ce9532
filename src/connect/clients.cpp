/*
 * Answers, for one client id at a time, whether that client is present on this machine and which
 * configuration files hold its server table. Detection has two sources, which installed()
 * combines: command-line tools found through engine_kit, and desktop applications found by testing
 * the fixed places in app_places(). config_files() builds paths from the tools' own variables
 * first and from HOME second, and does not test whether a file exists. The environment and the
 * disk are read again on each call, so answers follow changes made while the program runs.
 */
#include "connect/clients.h"

#include "engine_kit/discovery.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace connector {

namespace fs = std::filesystem;

namespace {

bool path_exists(fs::path const& p)
{
    // With the error code, a failed lookup does not throw, so detection can go on to the next
    // candidate.
    std::error_code ec;
    return fs::exists(p, ec);
}

struct AppPlaces {
    std::string_view client;
    std::string_view mac_bundle;
    std::vector<std::string_view> desktop_ids;
    std::vector<std::string_view> programs; // absolute
};

std::vector<AppPlaces> const& app_places()
{
    // Built once, on first use. The views inside point at string literals and therefore stay valid
    // for the whole run; text built at run time must not be put here.
    static std::vector<AppPlaces> const places {
        { "claude", "Claude.app", { "claude-desktop", "Claude" }, { "/usr/lib/claude-desktop", "/opt/Claude" } },
        { "cursor", "Cursor.app", { "cursor", "cursor-url-handler" }, { "/usr/share/cursor/cursor", "/opt/Cursor", "/opt/cursor" } },
        { "vscode", "Visual Studio Code.app", { "code", "code-url-handler" }, { "/usr/share/code/code", "/snap/bin/code" } },
        { "agy", "Antigravity.app", { "antigravity" }, { "/usr/share/antigravity/antigravity", "/opt/Antigravity" } },
    };
    return places;
}

} // namespace

bool is_client(std::string_view id)
{
    return std::find(client_ids.begin(), client_ids.end(), id) != client_ids.end();
}

std::optional<fs::path> home_dir()
{
    char const* h = std::getenv("HOME");
    if (!h || !*h)
        return std::nullopt;
    fs::path p(h);
    if (!p.is_absolute())
        return std::nullopt;
    return p;
}

std::optional<fs::path> moved_config_dir(char const* variable)
{
    char const* v = std::getenv(variable);
    // A blank value counts as unset. Nothing is trimmed: " /data" passes this test but is refused
    // below, because its leading space makes it a relative path.
    if (!v || std::string_view(v).find_first_not_of(" \t\r\n") == std::string_view::npos)
        return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute())
        return std::nullopt;
    return p;
}

std::vector<ConfigFile> config_files(std::string_view client)
{
    // Claude Code and Codex write where these variables say, and they run
    // with the application's environment.
    if (client == "claude_code")
        if (auto dir = moved_config_dir("CLAUDE_CONFIG_DIR"))
            return { { *dir / ".claude.json", ConfigKind::ClaudeJson, "mcpServers" } };
    if (client == "codex")
        if (auto dir = moved_config_dir("CODEX_HOME"))
            return { { *dir / "config.toml", ConfigKind::Toml, "mcp_servers" } };
    // Looked up only after the variables, so a moved folder gives its file even when HOME is
    // unset. CODEX_HOME=/data/codex gives /data/codex/config.toml, without a ".codex" level.
    auto const home = home_dir();
    if (!home)
        return {};
    auto const& h = *home;
    if (client == "claude_code")
        return { { h / ".claude.json", ConfigKind::ClaudeJson, "mcpServers" } };
    if (client == "codex")
        return { { h / ".codex/config.toml", ConfigKind::Toml, "mcp_servers" } };
    if (client == "cursor")
        return { { h / ".cursor/mcp.json", ConfigKind::Json, "mcpServers" } };
    if (client == "vscode")
        return { { h / ".config/Code/User/mcp.json", ConfigKind::Jsonc, "servers" } };
    if (client == "grok")
        return { { h / ".grok/config.toml", ConfigKind::Toml, "mcp_servers" } };
    // Both files are listed whether or not they exist, so a caller must expect a missing one.
    if (client == "agy")
        return {
            { h / ".gemini/config/mcp_config.json", ConfigKind::Json, "mcpServers" },
            { h / ".gemini/antigravity/mcp_config.json", ConfigKind::Json, "mcpServers" },
        };
    if (client == "opencode")
        return {
            { h / ".config/opencode/opencode.json", ConfigKind::Jsonc, "mcp" },
            { h / ".config/opencode/opencode.jsonc", ConfigKind::Jsonc, "mcp" },
        };
    return {};
}

bool app_installed(std::string_view client)
{
    // Without a home folder only the per-user places are left out; the system-wide ones are still
    // tested.
    auto const home = home_dir();
    for (auto const& a : app_places()) {
        if (a.client != client)
            continue;
        std::vector<fs::path> dirs { "/usr/share/applications", "/usr/local/share/applications",
            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications" };
        if (home)
            dirs.insert(dirs.begin(), *home / ".local/share/applications");
        for (auto const& d : dirs)
            for (auto id : a.desktop_ids)
                if (path_exists(d / (std::string(id) + ".desktop")))
                    return true;
        // Existence alone counts, for a file or a folder; nothing checks that it can be run.
        for (auto p : a.programs)
            if (path_exists(fs::path(p)))
                return true;
        // The Mac places, kept for a build there.
        if (path_exists(fs::path("/Applications") / a.mac_bundle) || (home && path_exists(*home / "Applications" / a.mac_bundle)))
            return true;
    }
    return false;
}

std::optional<std::string> locate_tool(std::string_view client)
{
    if (client == "claude_code")
        return engine_kit::locate();
    if (client == "codex")
        return engine_kit::locate_codex();
    if (client == "cursor")
        return engine_kit::locate_cursor_agent();
    if (client == "grok")
        return engine_kit::locate_grok();
    if (client == "agy")
        return engine_kit::locate_agy();
    if (client == "opencode")
        return engine_kit::locate_opencode();
    return std::nullopt;
}

bool installed(std::string_view client)
{
    // "cursor" is judged by its application alone: locate_tool() may find its agent, but that does
    // not make it installed here.
    if (client == "claude" || client == "cursor" || client == "vscode")
        return app_installed(client);
    // The tool is looked for first, and the application places are tested only when it is not
    // found.
    if (client == "agy")
        return locate_tool(client).has_value() || app_installed(client);
    if (client == "claude_code" || client == "codex" || client == "grok" || client == "opencode")
        return locate_tool(client).has_value();
    return false;
}

} // namespace connector
