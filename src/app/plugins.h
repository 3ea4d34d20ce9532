#pragma once
// The plugin registry: where a granted "plugin:<family>|<command>" call goes.
//
// Plugins register in this order: HTTP fetch ("http"), link opener
// ("opener"), updater ("updater"), process ("process"), notification
// ("notification"), followed by the shell's built-in families ("app",
// "event", "image", "menu", "path", "resources", "tray", "webview",
// "window"). A plugin module plugs in by naming its handler in the registry
// row of its family (plugins.cpp). A family without a handler, or a handler
// that does not know the command, leaves the call to the caller, which
// answers "Command {} not found".

#include "app/call.h"
#include "app/host.h"
#include "app/scope.h"

#include <span>
#include <string_view>

namespace app::plugins {

struct PluginCall {
    Host& host;
    Call& call;               // call.name is the full name
    std::string_view command; // the part after '|'
    Grant const& grant;       // the scopes the plugin checks its arguments against
};

// True when the call has been or will be replied to. A handler may reply at
// once (on the main thread) or move the call to runtime::spawn.
using Handler = bool (*)(PluginCall&);

struct Plugin {
    std::string_view family;
    Handler handle; // null until the plugin is built
};

// In registration order.
std::span<Plugin const> registry();

// Hands a granted call to its family's plugin; false when nothing handled it.
bool handle(Host& host, Call& call, Grant const& grant);

// Sets the handler of a family that needs the window (the shell's "window"
// and "notification" bodies). Called on the main thread before the event
// loop runs; a null handler restores the built-in one.
void install(std::string_view family, Handler handler);

} // namespace app::plugins
