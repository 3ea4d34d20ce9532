#pragma once
// The window shell as the rest of the program sees it: a builder that takes
// the plugins, the command handler and the setup step; an application that
// creates windows from their configuration and runs the event loop. The
// GTK/WebKitGTK implementation lives in shell/gtk/.
//
// Threads: Builder, App::create_window and App::run belong to the main
// thread. The app::Host members of App may be called from any thread.

#include "app_core/call.h"
#include "app/config.h"
#include "app/dispatcher.h"
#include "app_core/host.h"
#include "shell/types.h"
#include "util/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/csp.h"

namespace assets {
struct Table;
}

namespace shell {

// The scheme and origin the embedded assets are served at.
inline constexpr char const* scheme = "zelt";
inline constexpr char const* own_origin = "zelt://localhost";

// Window definitions come from the compiled-in configuration.
using WindowConfig = app::WindowConfig;

// The immutable application context handed to the builder.
struct Context {
    std::string identifier;   // names the data directory
    std::string product_name; // window titles, the process name
    std::vector<WindowConfig> windows;
};

// What own pages are made of. The product leaves every field as it is: the
// embedded page under the compiled policy.
struct PageOptions {
    // The page's files; null: the embedded table. Must outlive the app.
    assets::Table const* table = nullptr;
    // The base policy of every HTML response.
    assets::csp::Policy policy = assets::csp::compiled();
    // Origins ("http://127.0.0.1:8123") own pages may show in a frame; the
    // policy's "frame-src" must list them too.
    std::vector<std::string> frame_origins;
    // Test executables: the page's bridge object says test: true (so the
    // page exposes its bridge to test scripts), the page's console goes to
    // standard output, script dialogs are answered at once, and the script
    // at `test_script` (when set) is added to every own page after it loads.
    bool test = false;
    std::string test_script;
};

// Ready: the setup step has run. PageLoaded: the main window's page has
// finished loading for the first time (or failed to), once per run.
enum class RunEvent { Ready, PageLoaded, ExitRequested, Exit };

class App;

// Takes a call admitted by app::admit() with the route it found.
using InvokeHandler = std::function<void(app::Host&, app::Call, app::Route const&)>;
using SetupFn = std::function<util::Result<void>(App&)>;
using RunEventFn = std::function<void(App&, RunEvent)>;

class App : public app::Host {
public:
    virtual Context const& context() const = 0;
    // Creates a window with an embedded page (main thread only).
    virtual util::Result<void> create_window(WindowConfig const& config, DownloadHandler on_download) = 0;
    // Runs the event loop until an exit; returns the exit code.
    virtual int run(RunEventFn on_event) = 0;
};

class Builder {
public:
    Builder& plugin(std::string name)
    {
        m_plugins.push_back(std::move(name));
        return *this;
    }
    Builder& invoke_handler(InvokeHandler h)
    {
        m_invoke = std::move(h);
        return *this;
    }
    Builder& setup(SetupFn f)
    {
        m_setup = std::move(f);
        return *this;
    }
    Builder& page(PageOptions options)
    {
        m_page = std::move(options);
        return *this;
    }

    // Initialises the platform (display, web context). Fails with the
    // platform's text when there is no display.
    util::Result<std::unique_ptr<App>> build(Context context);

    std::vector<std::string> const& plugins() const { return m_plugins; }

private:
    std::vector<std::string> m_plugins;
    InvokeHandler m_invoke = [](app::Host&, app::Call, app::Route const&) { };
    SetupFn m_setup = [](App&) { return util::Result<void>(); };
    PageOptions m_page;
};

} // namespace shell
