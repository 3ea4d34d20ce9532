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
#include "app_core/host.h"
#include "shell/types.h"
#include "util/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

enum class RunEvent { Ready, ExitRequested, Exit };

class App;

using InvokeHandler = std::function<void(app::Host&, app::Call)>;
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

    // Initialises the platform (display, web context). Fails with the
    // platform's text when there is no display.
    util::Result<std::unique_ptr<App>> build(Context context);

    std::vector<std::string> const& plugins() const { return m_plugins; }

private:
    std::vector<std::string> m_plugins;
    InvokeHandler m_invoke = [](app::Host&, app::Call) { };
    SetupFn m_setup = [](App&) { return util::Result<void>(); };
};

// Test executables only: the page's bridge object says test: true (so the
// page exposes its bridge to test scripts) and the script at this path is
// added to every own page after it loads.
// `frame_source` (an origin such as "http://127.0.0.1:8123", or empty) is
// the one foreign origin the test policy lets own pages frame, so tests can
// prove what such a frame cannot do.
void set_test_mode(bool on, std::string script_path = {}, std::string frame_source = {});

// Test executables only, and only once test mode is on: own pages come from
// `table` (a test build of the page) instead of the embedded table, through
// the same lookup, types and policy, and the policy's "connect-src" gains
// `connect_sources` (the loopback origins of the services that build talks
// to). Call before the window loads its first page; `table` must outlive
// the app.
void set_test_assets(assets::Table const* table, std::vector<std::string> connect_sources = {});

} // namespace shell
