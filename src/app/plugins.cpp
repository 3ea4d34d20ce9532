#include "app/plugins.h"

#include "app/config.h"
#include "app/permissions.h"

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

Plugin const plugins[] = {
    { "http", nullptr },
    { "opener", nullptr },
    { "updater", nullptr },
    { "process", nullptr },
    { "notification", nullptr },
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
        PluginCall pc { host, call, *command, grant };
        return p.handle(pc);
    }
    return false;
}

} // namespace app::plugins
