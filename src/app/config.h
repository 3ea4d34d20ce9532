#pragma once
// The application's compiled-in configuration: identity, the one window
// definition, and the settings that name the service's hosts and the update
// source.
//
// Nothing here changes while the program runs. The identity and the window
// are constants; the hosts and the update package's size cap are settings
// whose built-in defaults may be replaced through the environment
// (VELORIN_ZELT_WEBSITE_URL, VELORIN_ZELT_API_URL,
// VELORIN_ZELT_UPDATE_MAX_BYTES), read once on first use. The update
// endpoints and the update public key are compiled in: only the test
// executables, which call allow_update_overrides_for_tests() before the
// settings are first read, take them from VELORIN_ZELT_UPDATE_ENDPOINTS and
// VELORIN_ZELT_UPDATE_PUBKEY (pointing them at 127.0.0.1 and a throw-away
// key). The product never calls it, so nothing in a user's environment can
// make it install a package signed with another key.

#include "util/result.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct SemVer {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string pre;   // pre-release, empty when none
    std::string build; // build metadata, empty when none
};

// "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros.
util::Result<SemVer> parse_semver(std::string_view text);

// Precedence of two versions: -1, 0 or 1. Numbers first, then a release
// above its pre-releases, then the pre-release identifiers one by one
// (numeric ones by value, of any length; build metadata is ignored).
int compare_semver(SemVer const& a, SemVer const& b);

enum class TitleBarStyle { Visible, Transparent, Overlay };

// One window definition. Settings the configuration leaves unset are empty
// optionals: the shell or the system chooses.
struct WindowConfig {
    std::string label;
    bool create = true; // false: the start-up step creates it by label
    std::string url;    // an application page, served by the asset protocol
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false;
    bool focus = true, focusable = true, visible = true, decorations = true, shadow = true;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool drag_drop_enabled = true; // false: drops reach the page as HTML events
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
    bool content_protected = false, skip_taskbar = false, accept_first_mouse = false;
    std::optional<std::string> theme; // unset: follow the system appearance
    std::optional<std::string> background_color, user_agent, proxy_url, data_directory;
    bool incognito = false, zoom_hotkeys_enabled = false, browser_extensions_enabled = false;
    bool use_https_scheme = false, javascript_disabled = false;
    bool allow_link_preview = true, general_autofill_enabled = true;
    bool devtools = false; // no inspector in this build
};

struct Config {
    std::string product_name; // "velorin": window title, package name
    std::string identifier;   // "ai.velorin.zelt": data directory, relaunch
    std::string version;      // from the VERSION file
    SemVer semver;
    std::string package_name; // "velorin-zelt"
    std::vector<WindowConfig> windows;
    bool freeze_prototype = false;
    std::string dev_url; // development builds only; release builds never use it
};

Config const& config();

// The first window labelled exactly "main", or "main window config missing".
util::Result<WindowConfig> main_window_config(std::vector<WindowConfig> const& windows);

// Generous: the installed folder is a few tens of MiB.
inline constexpr std::uint64_t default_max_update_bytes = 512ull << 20;

// The update plugin's configuration.
struct UpdaterConfig {
    std::vector<std::string> endpoints; // tried in this order
    std::string pubkey;                 // base64 of a minisign public key text
    // A package larger than this is refused, announced or received.
    std::uint64_t max_package_bytes = default_max_update_bytes;

    // {"endpoints": [...], "pubkey": "..."}, keys in that order.
    nlohmann::ordered_json to_json() const;
};

struct Settings {
    std::string website_url; // origin of the service's website, no trailing '/'
    std::string api_url;     // origin of the backend API, no trailing '/'
    UpdaterConfig updater;
};

// Reads a setting's override; nothing when unset (or set empty).
using EnvLookup = std::function<std::optional<std::string>(char const* name)>;

// The settings with overrides from `env`, built-in defaults otherwise. The
// update endpoints and key are taken from `env` only with
// `update_overrides` (the test executables); otherwise they are the
// compiled-in ones, whatever the website setting says.
Settings load_settings(EnvLookup const& env, bool update_overrides = false);

// Lets settings() take the update endpoints and key from the environment.
// Test executables only, before the settings are first read.
void allow_update_overrides_for_tests();

// The process's settings, from its environment, read once.
Settings const& settings();

// The built-in defaults.
inline constexpr std::string_view default_website_url = "https://velorin.ai";
inline constexpr std::string_view default_api_url = "https://api.velorin.ai";
inline constexpr std::string_view default_release_manifest_url
    = "https://storage.googleapis.com/velorin-zelt-releases/latest.json";
inline constexpr std::string_view update_manifest_path = "/zelt/latest.json";

} // namespace app
