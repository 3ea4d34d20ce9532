// The link opener: URLs and files handed to the desktop's default handler.
//
//   open_url           {url, with?} -> null; the URL must pass the opener's
//                      scopes ("Not allowed to open url {}")
//   reveal_item_in_dir {path} or {paths: [...]} -> null; shows the folder
//                      that holds the item
//
// The page never names the program that runs: `with` is not honoured, the
// default handler (xdg-open, or the VELORIN_ZELT_OPENER setting) always
// gets the URL as its one argument.

#include "app/plugin_bodies.h"

#include "app/runtime.h"
#include "app/scope.h"
#include "proc/spawn.h"

#include <cstdlib>
#include <filesystem>

namespace app::plugins {

util::Result<void> open_with_default_handler(std::string const& target)
{
    char const* setting = std::getenv("VELORIN_ZELT_OPENER");
    std::string program = setting && *setting ? setting : "xdg-open";
    // "--" would be taken as a file name by xdg-open; a target starting with
    // '-' is refused instead of being read as an option.
    if (target.empty() || target.front() == '-')
        return util::Error { "invalid target" };
    auto child = proc::spawn(proc::Command {
        .program = program,
        .args = { target },
        .stdin_mode = proc::Stdio::Null,
        .stdout_mode = proc::Stdio::Null,
        .stderr_mode = proc::Stdio::Inherit,
        .group = proc::Group::New,
    });
    if (!child)
        return util::Error { program + ": " + child.message(), child.error().code };
    // Reaped on the pool; the handler usually hands off and ends at once.
    auto holder = std::make_shared<proc::Child>(std::move(*child));
    if (!runtime::spawn([holder] { (void)holder->wait(); }))
        return util::Error { "no free thread to wait for " + program }; // the handle's end stops the handler
    return {};
}

bool opener(PluginCall& pc)
{
    auto const* args = std::get_if<nlohmann::json>(&pc.call.body);
    if (pc.command == "open_url") {
        if (!args || !args->is_object() || !args->contains("url") || !(*args)["url"].is_string()) {
            pc.call.reply(Answer::fail("invalid args `url` for command `open_url`"));
            return true;
        }
        auto url = (*args)["url"].get<std::string>();
        if (auto ok = check_open_url(pc.grant, url); !ok) {
            pc.call.reply(Answer::fail(ok.message()));
            return true;
        }
        auto r = open_with_default_handler(url);
        pc.call.reply(r ? Answer::value(nullptr) : Answer::fail("Failed to open url " + url + ": " + r.message()));
        return true;
    }
    if (pc.command == "reveal_item_in_dir") {
        std::vector<std::string> paths;
        if (args && args->is_object()) {
            if (auto p = args->find("path"); p != args->end() && p->is_string())
                paths.push_back(p->get<std::string>());
            if (auto p = args->find("paths"); p != args->end() && p->is_array())
                for (auto const& item : *p)
                    if (item.is_string())
                        paths.push_back(item.get<std::string>());
        }
        if (paths.empty()) {
            pc.call.reply(Answer::fail("invalid args `path` for command `reveal_item_in_dir`"));
            return true;
        }
        for (auto const& path : paths) {
            std::filesystem::path p(path);
            std::error_code ec;
            if (!p.is_absolute() || !std::filesystem::exists(p, ec)) {
                pc.call.reply(Answer::fail("Path does not exist: " + path));
                return true;
            }
            if (auto r = open_with_default_handler(p.parent_path().string()); !r) {
                pc.call.reply(Answer::fail(r.message()));
                return true;
            }
        }
        pc.call.reply(Answer::value(nullptr));
        return true;
    }
    return false;
}

std::string opener_click_script(std::string const& bridge_base, std::string const& headers)
{
    std::string s = R"JS((function () {
  if (window.__zeltOpenerInstalled) return;
  Object.defineProperty(window, '__zeltOpenerInstalled', { value: true });
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = e.composedPath ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName && el.tagName.toUpperCase() === 'A') { a = el; break; }
    }
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    var h = HEADERS; h['content-type'] = 'application/json';
    fetch('BASE' + 'invoke/' + encodeURIComponent('plugin:opener|open_url'), {
      method: 'POST', headers: h, body: JSON.stringify({ url: a.href })
    }).catch(function () {});
  });
})();)JS";
    s.replace(s.find("HEADERS"), 7, headers);
    s.replace(s.find("BASE"), 4, bridge_base);
    return s;
}

} // namespace app::plugins
