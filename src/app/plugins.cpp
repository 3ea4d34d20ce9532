/*
 * Routes a plugin call to its family's handler through one fixed table. handle splits the call's
 * name into family and command, finds the row and passes on host, call and grant together; false
 * means nothing here took the call. install rewrites handlers in that same table without a lock,
 * so it must not overlap with routing.
 */
#include "app/plugins.h"

#include "app/plugin_bodies.h"

#include "app/config.h"
#include "app/permissions.h"

#include <array>

namespace app::plugins {
namespace {

// The application queries the page reads: its version and its name.
bool core_app(PluginCall& pc)
{
    if (pc.command == "version") {
        pc.call.reply(Answer::value(config().version));
        return true;
    }
    if (pc.command == "name") {
        pc.call.reply(Answer::value(config().product_name));
        return true;
    }
    return false;
}

// Without a window there is nobody to show a notification to.
bool no_notification_service(PluginCall& pc)
{
    if (pc.command == "is_permission_granted") {
        pc.call.reply(Answer::value(false));
        return true;
    }
    if (pc.command == "permission_state" || pc.command == "request_permission") {
        pc.call.reply(Answer::value("denied"));
        return true;
    }
    // Other commands fail here instead of returning false, so this family never falls through to
    // the caller's unknown-command answer.
    pc.call.reply(Answer::fail("Bildirim hizmeti yok."));
    return true;
}

Plugin plugins[] = {
    { "http", http },
    { "opener", opener },
    { "updater", updater },
    { "process", process },
    { "notification", no_notification_service },
    { "app", core_app },
    { "event", nullptr },
    { "image", nullptr },
    { "menu", nullptr },
    { "path", nullptr },
    { "resources", nullptr },
    { "tray", nullptr },
    { "webview", nullptr },
    { "window", nullptr },
};

} // namespace

std::span<Plugin const> registry()
{
    return plugins;
}

void install(std::string_view family, Handler handler)
{
    // The first call sees the table as compiled.
    static auto const builtin = [] {
        std::array<Handler, std::size(plugins)> a {};
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = plugins[i].handle;
        return a;
    }();
    // With a null handler, "notification" gets no_notification_service back, while "window"
    // returns to null and its calls go unhandled. An unknown family changes nothing.
    for (std::size_t i = 0; i < std::size(plugins); ++i)
        if (plugins[i].family == family)
            plugins[i].handle = handler ? handler : builtin[i];
}

bool handle(Host& host, Call& call, Grant const& grant)
{
    auto family = permissions::plugin_family(call.name);
    auto command = permissions::plugin_command(call.name);
    if (!family || !command)
        return false;
    for (auto const& p : plugins) {
        if (p.family != *family)
            continue;
        if (!p.handle)
            return false;
        // pc ends when this function returns, so a handler that finishes on the pool must move the
        // Call out first, as updater does.
        PluginCall pc { host, call, *command, grant };
        return p.handle(pc);
    }
    return false;
}

} // namespace app::plugins
