#pragma once
// The bodies of the platform plugins, one handler per family (see
// plugins.h). The window's own families ("window", the notification
// delivery) need the GUI: the shell installs their handlers when it starts
// (plugins::install); without a window they answer an error.

#include "app/plugins.h"

#include <string>

namespace app::plugins {

bool http(PluginCall& pc);
bool opener(PluginCall& pc);
bool updater(PluginCall& pc);
bool process(PluginCall& pc);

// Requests of the HTTP fetch plugin still in its table (tests).
std::size_t open_http_requests();

// Hands `target` (a URL or a path) to the desktop's default handler:
// $VELORIN_ZELT_OPENER when set, else xdg-open, started through proc with
// an argument vector and reaped on the pool. Fails when it cannot start.
util::Result<void> open_with_default_handler(std::string const& target);

// The script the link opener installs in the main window: a click with the
// primary button that no one cancelled, without the meta or alt key, on an
// anchor with an href whose target is "_blank" (or with ctrl or shift held)
// and whose protocol is http:, https:, mailto: or tel: is cancelled and its
// URL handed to open_url. `headers` is a JavaScript object literal of the
// bridge's request headers.
std::string opener_click_script(std::string const& bridge_base, std::string const& headers = "{}");

// Relaunch after the event loop has ended (process restart).
void set_relaunch_on_exit();
bool relaunch_requested();
// Replaces the process with a fresh start of the same executable and
// arguments; returns only when that fails.
util::Error relaunch_now();

} // namespace app::plugins
