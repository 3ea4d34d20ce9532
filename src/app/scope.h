#pragma once
// URL scopes of the plugin commands: which addresses a granted command may
// reach.
//
// The HTTP fetch plugin reads its patterns as URL patterns
// ("https://api.velorin.ai/*": that origin, every path); the link opener
// reads its patterns as globs over the whole URL text ("https://*",
// "vscode:*"). A URL passes when it matches an allow pattern of any scope
// that applies and no deny pattern. Pure functions; any thread.

#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct UrlScope {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// The scopes that apply to one granted call: those of the table entries that
// granted it, and the plugin's own plugin-wide scope (or null).
struct Grant {
    std::vector<UrlScope const*> scopes;
    UrlScope const* plugin_scope = nullptr;
};

// URL Pattern matching for patterns of the form
// "scheme://host[:port]/path", where '*' in the host or path matches any run
// of characters. Scheme and host compare without letter case, the default
// port of http and https equals no port, query and fragment are free. The
// URL must carry no user name or password. A URL with a backslash, blank or
// control character, or one this reader cannot take apart, matches nothing:
// the HTTP client must never reach a host other than the one checked here.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Glob matching over the whole text: '*' any run (including '/'), '?' one
// character, "[...]" / "[!...]" a character class. Letter case counts.
bool glob_matches(std::string_view pattern, std::string_view text);

// The HTTP fetch plugin's check: fails with
// "url not allowed on the configured scope: {url}".
util::Result<void> check_fetch_url(Grant const& grant, std::string_view url);

// The link opener's check for open_url: fails with
// "Not allowed to open url {url}".
util::Result<void> check_open_url(Grant const& grant, std::string_view url);

} // namespace app
