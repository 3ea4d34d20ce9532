#pragma once
// "viewer_open": outside https pages in the one source window ("kaynak").
//
// The address is parsed the way a browser parses it (scheme lower-cased,
// host made ASCII), only https is opened, and the window's title is the
// host without its leading "www." parts, followed by " · " and the first
// 60 characters of the page's title when one is given. The window itself
// (created or reused, no command rights, no events, kept off our own
// scheme) belongs to the window shell: app::Host::open_source_window.
//
// Threads: any thread; the host moves the window work to the main thread.

#include "app_core/host.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace viewer {

struct ParsedUrl {
    std::string scheme;     // lower-case
    std::string host;       // ASCII, lower-case; empty when the URL has none
    std::string serialized; // the address to load
};

// Parses an absolute URL; none when a browser would refuse it.
std::optional<ParsedUrl> parse_url(std::string_view url);

// The host label: every leading "www." removed, repeatedly.
std::string host_label(std::string_view host);

// The window title for a host and the page's optional title.
std::string window_title(std::string_view host, std::optional<std::string> const& title);

util::Result<void> viewer_open(app::Host& host, std::string const& url, std::optional<std::string> const& title);

} // namespace viewer
