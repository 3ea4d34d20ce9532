/*
 * Expands a fixed list of command families and two configured URL origins into lookup tables, then
 * decides from them whether a caller may run a plugin command and which URL scopes go with it. A
 * decision looks up the full command name: a denied entry ends it, otherwise the scopes of the
 * matching allowed entries are gathered. A name without an allowed entry is refused. The resulting
 * grant points into the tables it was checked against, so those must outlive it and keep their
 * scopes.
 */
#include "app/permissions.h"

#include "app/config.h"

#include <initializer_list>

namespace app::permissions {
namespace {

constexpr std::string_view prefix = "plugin:";

// Owns nothing: the names view string literals, and the list refers to an array that lives as long
// as the namespace-scope table below.
struct Family {
    std::string_view name;
    std::initializer_list<std::string_view> commands;
};

// The granted commands, family by family. The shell's built-in families come
// with their default sets; the page calls only a few of them (app version,
// event listen/unlisten, resources close, the window drag calls), the rest
// are granted and never called.
Family const granted_families[] = {
    { "app",
        { "version", "name", "tauri_version", "identifier", "bundle_type", "register_listener", "remove_listener",
            "supports_multiple_windows" } },
    { "event", { "listen", "unlisten", "emit", "emit_to" } },
    { "image", { "new", "from_bytes", "from_path", "rgba", "size" } },
    { "menu",
        { "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
            "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
            "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
            "set_checked", "set_icon" } },
    { "path",
        { "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute" } },
    { "resources", { "close" } },
    { "tray",
        { "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
            "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
            "set_show_menu_on_left_click" } },
    { "webview", { "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools" } },
    { "window",
        { "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
            "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
            "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
            "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
            "cursor_position", "theme", "activity_name", "scene_identifier", "internal_toggle_maximize",
            "start_dragging" } },
    { "http", { "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body" } },
    { "notification",
        { "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
            "remove_listener", "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show",
            "batch", "list_channels", "delete_channel", "create_channel", "permission_state" } },
    { "opener", { "open_url", "reveal_item_in_dir" } },
    { "process", { "restart" } },
    { "updater", { "check", "download", "install", "download_and_install" } },
};

// The webview list stays empty, so these entries match by window label alone. Without `scope` the
// entry permits the call but adds no URL scope.
Entry own_main(std::optional<int> scope = std::nullopt)
{
    return Entry { Context { true, {} }, { std::string(main_window) }, {}, scope };
}

// An empty pattern list matches nothing, so an entry needs at least one label pattern to apply.
bool any_glob(std::vector<std::string> const& patterns, std::string_view label)
{
    for (auto const& p : patterns)
        if (glob_matches(p, label))
            return true;
    return false;
}

// The caller's URL counts only for remote contexts; own pages are recognised by origin, so their
// URL may be left empty.
bool context_matches(Context const& c, Caller const& caller)
{
    if (c.own)
        return caller.origin == Origin::Own;
    return caller.origin == Origin::Remote && glob_matches(c.remote_pattern, caller.url);
}

// The context must match, but either label is enough.
bool entry_matches(Entry const& e, Caller const& caller)
{
    return context_matches(e.context, caller)
        && (any_glob(e.windows, caller.window_label) || any_glob(e.webviews, caller.webview_label));
}

} // namespace

std::string not_allowed_text(std::string_view name)
{
    return "Command " + std::string(name) + " not allowed by ACL";
}

Tables build_tables(std::string_view api_url, std::string_view website_url)
{
    Tables t;
    for (auto const& f : granted_families)
        for (auto c : f.commands)
            t.allowed["plugin:" + std::string(f.name) + "|" + std::string(c)].push_back(own_main());

    // The HTTP fetch commands reach only the backend API origin.
    std::string api_pattern = std::string(api_url) + "/*";
    // Ids 2 to 6 go to the five fetch commands in turn; 1 is used for open_url below.
    int id = 2;
    for (auto c : { "fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body" }) {
        t.scopes[id] = UrlScope { { api_pattern }, {} };
        // Relies on the loop above having added the entry: for a name missing from the "http"
        // family, `front()` would be called on an empty vector.
        t.allowed["plugin:http|" + std::string(c)].front().scope_id = id;
        ++id;
    }

    // open_url is granted twice: by the opener's default set (plugin-wide
    // scope only) and once more with its own scope.
    t.scopes[1] = UrlScope { { std::string(website_url) + "/*", "https://*", "cursor://*", "vscode:*" }, {} };
    t.allowed["plugin:opener|open_url"].push_back(own_main(1));
    // Keyed by family, so a grant for reveal_item_in_dir carries this scope too.
    t.plugin_scopes["opener"] = UrlScope { { "mailto:*", "tel:*", "http://*", "https://*" }, {} };
    return t;
}

Tables const& tables()
{
    // Built on the first call; the language makes concurrent first calls wait for the one
    // initialisation.
    static Tables const t = build_tables(settings().api_url, settings().website_url);
    return t;
}

// The result views the caller's string. "plugin:http" (no bar) and "plugin:|x" (empty family) both
// give nothing.
std::optional<std::string_view> plugin_family(std::string_view command)
{
    if (!command.starts_with(prefix))
        return std::nullopt;
    auto rest = command.substr(prefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0)
        return std::nullopt;
    return rest.substr(0, bar);
}

std::optional<std::string_view> plugin_command(std::string_view command)
{
    auto family = plugin_family(command);
    if (!family)
        return std::nullopt;
    // For "plugin:http|fetch" this skips 7 + 4 + 1 = 12 characters and leaves "fetch". Nothing
    // after the bar gives an empty view, and further bars stay in the command.
    return command.substr(prefix.size() + family->size() + 1);
}

std::optional<Grant> check_plugin_command(Tables const& t, std::string_view command, Caller const& caller)
{
    // Denial compares only the context, not the labels, so one matching entry blocks the command
    // in every window.
    if (auto it = t.denied.find(command); it != t.denied.end())
        for (auto const& e : it->second)
            if (context_matches(e.context, caller))
                return std::nullopt;

    auto it = t.allowed.find(command);
    if (it == t.allowed.end())
        return std::nullopt;
    Grant g;
    // Tracked apart from the scopes because a match may bring none: start_dragging is granted with
    // an empty scope list.
    bool any = false;
    for (auto const& e : it->second) {
        if (!entry_matches(e, caller))
            continue;
        any = true;
        // For open_url from the main window both entries match: the first adds nothing, the second
        // adds scope 1.
        if (e.scope_id)
            if (auto s = t.scopes.find(*e.scope_id); s != t.scopes.end())
                g.scopes.push_back(&s->second);
    }
    if (!any)
        return std::nullopt;
    if (auto family = plugin_family(command))
        if (auto s = t.plugin_scopes.find(*family); s != t.plugin_scopes.end())
            g.plugin_scope = &s->second;
    return g;
}

// Compares the label exactly, not as a glob, and ignores the webview label.
bool may_call_program_command(Caller const& caller)
{
    return caller.origin == Origin::Own && caller.window_label == main_window;
}

} // namespace app::permissions
