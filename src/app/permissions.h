#pragma once
// Who may call which command: the allowed-command table and the scope table
// of the plugin commands, and the access decision made before any command
// runs.
//
// One grant exists: the application's own pages in the window "main". It
// covers the program's own commands and, through the allowed-command table,
// the plugin commands ("plugin:<family>|<command>") the page needs. Remote
// pages, and every other window, may call nothing. The tables are built once
// from the settings (the backend and website origins) and never change.

#include "app_core/call.h"
#include "app/scope.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::permissions {

inline constexpr std::string_view main_window = "main";

// "Command {} not allowed by ACL"
std::string not_allowed_text(std::string_view name);

// Where a calling page comes from: the application's own origin, or a
// remote URL pattern (no entry of this program has one).
struct Context {
    bool own = true;
    std::string remote_pattern; // glob over the page's URL when !own
};

struct Entry {
    Context context;
    std::vector<std::string> windows;  // label globs
    std::vector<std::string> webviews; // label globs
    std::optional<int> scope_id;
};

struct Tables {
    std::map<std::string, std::vector<Entry>, std::less<>> allowed;
    std::map<std::string, std::vector<Entry>, std::less<>> denied; // empty here
    std::map<int, UrlScope> scopes;
    std::map<std::string, UrlScope, std::less<>> plugin_scopes; // by family
};

// The tables for a backend API origin and a website origin (no trailing
// '/'). tables() is the process's, from app::settings().
Tables build_tables(std::string_view api_url, std::string_view website_url);
Tables const& tables();

// The calling page, as the bridge knows it.
struct Caller {
    Origin origin = Origin::Own;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view url; // the page's URL, for remote origins
};

// The access decision for a plugin command: the scopes that apply when the
// caller may call it, nothing when it may not.
std::optional<Grant> check_plugin_command(Tables const& t, std::string_view command, Caller const& caller);

// The program's own commands need no table entry, but only the main
// window's own page may call them.
bool may_call_program_command(Caller const& caller);

// The family of a plugin command name ("http" for "plugin:http|fetch"), or
// nothing when the name has not that form.
std::optional<std::string_view> plugin_family(std::string_view command);
std::optional<std::string_view> plugin_command(std::string_view command);

} // namespace app::permissions
