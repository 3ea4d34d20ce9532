#include "shell/gtk/app_gtk.h"

#include "app/plugin_bodies.h"
#include "app_core/json_text.h"
#include "shell/gtk/extras_gtk.h"
#include "util/start_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <glib-unix.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>


namespace shell {
namespace gtk {
namespace {

// The data directory: $VELORIN_ZELT_DATA_DIR, else $XDG_DATA_HOME/<id>, else
// $HOME/.local/share/<id>. Only absolute paths count (a relative one would
// put the user's data wherever the app was started from); empty when there
// is none.
std::filesystem::path resolve_data_dir(std::string const& identifier)
{
    auto absolute = [](char const* v) { return v && *v == '/'; };
    if (char const* d = std::getenv("VELORIN_ZELT_DATA_DIR"); absolute(d))
        return d;
    if (char const* x = std::getenv("XDG_DATA_HOME"); absolute(x))
        return std::filesystem::path(x) / identifier;
    if (char const* home = std::getenv("HOME"); absolute(home))
        return std::filesystem::path(home) / ".local" / "share" / identifier;
    return {};
}

// Creates `dir` (and missing parents) and makes it private to the user.
util::Result<void> private_dir(std::filesystem::path const& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return util::Error { "create data directory " + dir.string() + ": " + ec.message() };
    if (::chmod(dir.c_str(), 0700) != 0)
        return util::Error::from_errno("chmod " + dir.string());
    return {};
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Composited rendering moves painting off the page's main thread, but where
// the only GL is the processor's own (no render node: Mesa's software
// rasteriser) compositing costs more processor time and memory than it
// saves (README: figures of the window). VELORIN_ZELT_COMPOSITING
// ("always", "never") overrides the choice.
WebKitHardwareAccelerationPolicy compositing_policy()
{
    char const* forced = std::getenv("VELORIN_ZELT_COMPOSITING");
    if (forced && std::string_view(forced) == "always")
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    if (forced && std::string_view(forced) == "never")
        return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    std::error_code ec;
    for (auto const& e : std::filesystem::directory_iterator("/dev/dri", ec))
        if (starts_with(e.path().filename().string(), "renderD"))
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

// Hands an outside link to the desktop's opener as an argument vector (never
// a shell string). Only web, mail and telephone links leave the app.
void open_outside(std::string const& uri)
{
    if (!(starts_with(uri, "http://") || starts_with(uri, "https://") || starts_with(uri, "mailto:") || starts_with(uri, "tel:")))
        return;
    if (auto r = app::plugins::open_with_default_handler(uri); !r)
        std::fprintf(stderr, "[shell] cannot open %s: %s\n", uri.substr(0, 200).c_str(), r.message().c_str());
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer user_data)
{
    auto* app = static_cast<GtkApp*>(user_data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE; // responses: WebKit's defaults (unsupported types become downloads)
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    bool own = starts_with(uri, "zelt://localhost/") || uri == "zelt://localhost";
    if (std::getenv("VELORIN_ZELT_DEBUG"))
        std::fprintf(stderr, "[shell] policy %d %s\n", static_cast<int>(type), uri.c_str());
    auto const& frames = app->page().frame_origins;
    bool frame = std::any_of(frames.begin(), frames.end(), [&](std::string const& o) { return starts_with(uri, o + "/"); });
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || frame)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Blob and data addresses made by our own page are files it hands out
    // (an <a download> click): they go to the download hook, never in place
    // of the page.
    if ((starts_with(uri, "blob:zelt://localhost/") || starts_with(uri, "data:")) && app->is_own_page(view)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // Anything else would replace the app with another site: keep the page
    // and let the user's browser have the link.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(nav) && !app->label_of(view).empty())
        open_outside(uri);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* nav, gpointer)
{
    if (webkit_navigation_action_is_user_gesture(nav))
        open_outside(webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav)));
    return nullptr;
}

} // namespace

struct WindowRef {
    GtkApp* app;
    std::string label;
};

void GtkApp::on_window_destroyed(GtkWidget*, gpointer data)
{
    auto* ref = static_cast<WindowRef*>(data);
    auto& windows = ref->app->m_windows;
    if (auto it = windows.find(ref->label); it != windows.end())
        windows.erase(it);
    ref->app->set_label(ref->label, false);
    // The app lives in its main window: closing it ends the app.
    if (ref->label == "main")
        ref->app->request_exit(0);
}

GtkApp::GtkApp(Context context, InvokeHandler invoke, SetupFn setup, std::vector<std::string> plugins, PageOptions page)
    : m_context(std::move(context))
    , m_invoke(std::move(invoke))
    , m_setup(std::move(setup))
    , m_plugins(std::move(plugins))
    , m_page(std::move(page))
    , m_data_dir(resolve_data_dir(m_context.identifier))
{
}

GtkApp::~GtkApp()
{
    close_source_window();
    // Windows first: their views hold the context. Their destroy handlers
    // edit m_windows, so take the map out and disconnect them before.
    auto windows = std::move(m_windows);
    m_windows.clear();
    for (auto& [label, w] : windows) {
        if (!w.window)
            continue;
        g_signal_handlers_disconnect_by_data(w.view, this);
        g_signal_handlers_disconnect_matched(w.window, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
            reinterpret_cast<gpointer>(&GtkApp::on_window_destroyed), nullptr);
        gtk_widget_destroy(w.window);
    }
    if (m_web_context)
        g_object_unref(m_web_context);
}

util::Result<void> GtkApp::init_web_context()
{
    if (m_data_dir.empty())
        return util::Error { "HOME is not set to an absolute path: no data directory (set HOME or VELORIN_ZELT_DATA_DIR)" };
    auto web_data = (m_data_dir / "webview").string();
    auto web_cache = (m_data_dir / "webview-cache").string();
    // The page's storage holds the user's session: private like the rest.
    for (auto const& dir : { m_data_dir.string(), web_data, web_cache })
        if (auto r = private_dir(dir); !r.ok())
            return r;
    // A persistent store under our own data directory keeps local storage
    // and IndexedDB across restarts on our scheme.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr);
    m_web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    register_scheme(m_web_context, this);
    g_signal_connect(m_web_context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) { static_cast<GtkApp*>(self)->handle_download_started(d); }), this);
    return {};
}

std::string GtkApp::label_of(WebKitWebView* view) const
{
    for (auto const& [label, w] : m_windows)
        if (w.view == view)
            return label;
    return {};
}

GtkWidget* GtkApp::window_widget(std::string_view label) const
{
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.window;
}

bool GtkApp::is_own_page(WebKitWebView* view) const
{
    if (label_of(view).empty())
        return false;
    char const* uri = webkit_web_view_get_uri(view);
    return uri && starts_with(uri, "zelt://localhost/");
}

bool GtkApp::has_window(std::string_view label) const
{
    std::lock_guard lock(m_labels_lock);
    return std::find(m_labels.begin(), m_labels.end(), label) != m_labels.end();
}

void GtkApp::set_label(std::string const& label, bool present)
{
    std::lock_guard lock(m_labels_lock);
    std::erase(m_labels, label);
    if (present)
        m_labels.push_back(label);
}

util::Result<void> GtkApp::create_window(WindowConfig const& config, DownloadHandler on_download)
{
    if (m_windows.count(config.label))
        return util::Error { "a window with label `" + config.label + "` already exists" };

    auto* content = webkit_user_content_manager_new();
    auto bootstrap = bridge_bootstrap_script(m_page.test);
    auto* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (config.label == "main")
        add_main_scripts(content);
    if (!m_page.test_script.empty()) {
        std::ifstream f(m_page.test_script);
        std::stringstream ss;
        ss << f.rdbuf();
        auto* test_script = webkit_user_script_new(ss.str().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, test_script);
        webkit_user_script_unref(test_script);
    }

    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // Test builds show the page's console on standard output.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, m_page.test);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, compositing_policy());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_web_context,
        "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(content);
    g_object_unref(settings);

    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
    if (config.min_width || config.min_height) {
        GdkGeometry g {};
        g.min_width = static_cast<int>(config.min_width.value_or(0));
        g.min_height = static_cast<int>(config.min_height.value_or(0));
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    set_default_icon(window);
    attach_script_dialogs(view, window, m_page.test);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    if (config.label == "main")
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent load, gpointer self) {
            // A failed load ends with FINISHED too (after "load-failed").
            auto* app = static_cast<GtkApp*>(self);
            if (load != WEBKIT_LOAD_FINISHED || std::exchange(app->m_page_loaded, true) || !app->m_on_event)
                return;
            util::start_trace("page loaded");
            app->m_on_event(*app, RunEvent::PageLoaded); }), this);
    std::string label = config.label;
    g_signal_connect_data(window, "destroy", G_CALLBACK(on_window_destroyed), new WindowRef { this, label },
        [](gpointer data, GClosure*) { delete static_cast<WindowRef*>(data); }, GConnectFlags(0));

    m_windows[label] = Window { window, view, std::move(on_download) };
    set_label(label, true);
    std::string url = config.url;
    if (!starts_with(url, "zelt://"))
        url = std::string(own_origin) + "/" + (starts_with(url, "/") ? url.substr(1) : url);
    webkit_web_view_load_uri(view, url.c_str());
    if (config.visible)
        gtk_widget_show_all(window);
    return {};
}

void GtkApp::post_to_main(std::function<void()> job)
{
    std::lock_guard lock(m_main_lock);
    m_main_jobs.push_back(Job { std::move(job), nullptr });
    m_open_batch.reset(); // later events go after this job
    schedule_drain();
}

void GtkApp::run_on_main(std::function<void()> job)
{
    if (g_main_context_is_owner(g_main_context_default())) {
        std::unique_lock lock(m_main_lock);
        if (m_main_jobs.empty() && m_deliveries_in_flight == 0) {
            lock.unlock();
            job();
            return;
        }
    }
    post_to_main(std::move(job));
}

void GtkApp::emit(std::string_view event, nlohmann::json payload) { queue_event(event, std::move(payload), nullptr); }

void GtkApp::emit_tracked(std::string_view event, nlohmann::json payload, std::shared_ptr<void> receipt)
{
    queue_event(event, std::move(payload), std::move(receipt));
}

void GtkApp::emit_text(std::string_view event, std::string_view payload, std::shared_ptr<void> receipt)
{
    queue_text(event, payload, std::move(receipt));
}

namespace {

// Appends `name` as a JSON string. Event names are the program's own plain
// words; anything else goes through the full escaper.
void append_name(std::string& out, std::string_view name)
{
    bool plain = std::all_of(name.begin(), name.end(), [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':'; });
    if (!plain) {
        app::json_text::Writer(out).string(name);
        return;
    }
    out += '"';
    out += name;
    out += '"';
}

// One event as the page reads it: {"event":NAME,"payload":VALUE}, written
// straight into `out` (no intermediate object or string per event).
void append_event_text(std::string& out, std::string_view event, nlohmann::json const& payload)
{
    out += R"({"event":)";
    append_name(out, event);
    out += R"(,"payload":)";
    app::json_text::Writer(out).value(payload);
    out += '}';
}

// A burst is cut into batches of about this size, and up to this many full
// ones are handed to the page before it has run the first: the page then
// runs one after the other with no wait for the host in between, as a bare
// web view fed in a loop does. A batch still filling goes only when the page
// has run everything sent before it, so a lone event goes at once and a
// burst goes in full batches.
constexpr std::size_t batch_items = 1000;
constexpr std::size_t batch_bytes = 64 * 1024;
constexpr int max_deliveries_in_flight = 16;

} // namespace

void GtkApp::queue_event(std::string_view event, nlohmann::json payload, std::shared_ptr<void> receipt)
{
    // Written outside the lock, into this thread's own buffer, which keeps
    // its room from one event to the next.
    thread_local std::string text;
    text.clear();
    append_event_text(text, event, payload);
    enqueue(text, std::move(receipt));
    if (text.capacity() > batch_bytes)
        std::string().swap(text); // one large event does not keep its room
}

void GtkApp::queue_text(std::string_view event, std::string_view payload, std::shared_ptr<void> receipt)
{
    thread_local std::string text;
    text.clear();
    text += R"({"event":)";
    append_name(text, event);
    text += R"(,"payload":)";
    text += payload;
    text += '}';
    enqueue(text, std::move(receipt));
    if (text.capacity() > batch_bytes)
        std::string().swap(text);
}

// Adds one event's text to the batch still filling (a new one after any
// other job), under the lock.
void GtkApp::enqueue(std::string const& text, std::shared_ptr<void> receipt)
{
    std::lock_guard lock(m_main_lock);
    if (!m_open_batch) {
        m_open_batch = std::make_shared<Batch>();
        m_open_batch->text += '[';
        m_main_jobs.push_back(Job { nullptr, m_open_batch });
    } else {
        m_open_batch->text += ',';
    }
    m_open_batch->text += text;
    ++m_open_batch->items;
    if (receipt)
        m_open_batch->receipts.push_back(std::move(receipt));
    if (m_open_batch->items >= batch_items || m_open_batch->text.size() >= batch_bytes)
        m_open_batch.reset(); // full: it may go while others are in flight
    schedule_drain();
}

// A closed batch may go while fewer than the limit are in flight; the open
// one (still filling) and any other job wait until the page has run every
// batch sent before them.
bool GtkApp::front_may_run() const
{
    if (m_main_jobs.empty())
        return false;
    auto const& front = m_main_jobs.front();
    if (front.batch && front.batch != m_open_batch)
        return m_deliveries_in_flight < max_deliveries_in_flight;
    return m_deliveries_in_flight == 0;
}

void GtkApp::schedule_drain()
{
    if (m_drain_scheduled || !front_may_run())
        return;
    m_drain_scheduled = true;
    // Always queued (never run in place), so a caller on the main thread
    // does not re-enter and a whole turn's events leave in one batch.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->drain_main_queue();
        return G_SOURCE_REMOVE; }, this, nullptr);
}

// Runs the queued jobs in order. While the page runs the batches in flight
// the rest of the queue waits: events of a burst then gather into the next
// batches (the page does far less work for a few large batches than for
// many small ones), and jobs after a batch still reach the page after it.
void GtkApp::drain_main_queue()
{
    std::size_t todo;
    {
        std::lock_guard lock(m_main_lock);
        m_drain_scheduled = false;
        todo = m_main_jobs.size(); // later jobs wait for the next turn
    }
    for (; todo > 0; --todo) {
        Job job;
        {
            std::lock_guard lock(m_main_lock);
            if (!front_may_run())
                return;
            job = std::move(m_main_jobs.front());
            m_main_jobs.pop_front();
            if (job.batch && job.batch == m_open_batch)
                m_open_batch.reset(); // about to be sent: new events start a new batch
        }
        if (job.batch)
            send_batch(*job.batch);
        else
            job.run();
    }
    std::lock_guard lock(m_main_lock);
    schedule_drain();
}

void GtkApp::send_batch(Batch& batch)
{
    auto it = m_windows.find("main");
    if (batch.items == 0 || it == m_windows.end() || !is_own_page(it->second.view))
        return; // dropped: its receipts go with the batch
    // The batch's own text becomes the argument, not a copy of it: the
    // variant keeps it (its closing NUL included) until WebKit lets go.
    auto* text = new std::string(std::move(batch.text));
    *text += ']';
    GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, FALSE,
        [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "batch", value);
    // The web view copies the arguments and does not take the floating
    // reference: ours to sink and release, or every batch's text stays.
    GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
    struct Delivery {
        GtkApp* app;
        std::vector<std::shared_ptr<void>> receipts;
    };
    {
        std::lock_guard lock(m_main_lock);
        ++m_deliveries_in_flight;
    }
    webkit_web_view_call_async_javascript_function(it->second.view,
        "if (window.__ZELT_IPC__) window.__ZELT_IPC__.deliver(batch);", -1, args,
        nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // The page has run the batch (or failed to): its readers may
            // read on, and the queue moves on.
            std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
                g_object_unref(value);
            std::lock_guard lock(delivery->app->m_main_lock);
            --delivery->app->m_deliveries_in_flight;
            delivery->app->schedule_drain();
        },
        new Delivery { this, std::move(batch.receipts) });
    g_variant_unref(args);
}

void GtkApp::handle_download_started(WebKitDownload* download)
{
    if (std::getenv("VELORIN_ZELT_DEBUG"))
        std::fprintf(stderr, "[shell] download started\n");
    WebKitWebView* view = webkit_download_get_web_view(download);
    std::string label = label_of(view);
    auto it = m_windows.find(label);
    if (it == m_windows.end() || !it->second.on_download) {
        webkit_download_cancel(download);
        return;
    }
    struct Ctx {
        GtkApp* app;
        std::string label;
    };
    auto* ctx = new Ctx { this, label };
    g_signal_connect_data(download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) -> gboolean {
            auto* c = static_cast<Ctx*>(data);
            auto w = c->app->m_windows.find(c->label);
            DownloadEvent ev;
            ev.kind = DownloadEvent::Kind::Requested;
            ev.url = webkit_uri_request_get_uri(webkit_download_get_request(d));
            ev.destination = suggested ? suggested : "";
            if (w == c->app->m_windows.end()) {
                webkit_download_cancel(d);
                return TRUE;
            }
            bool go = w->second.on_download(*c->app, ev);
            auto uri = go ? file_uri(ev.destination.string()) : std::string();
            // A refused or unplaceable download also reports its (failed)
            // end to the hook, which counts refused duplicates that way.
            watch_download_end(d, c->app, w->second.on_download);
            if (uri.empty())
                webkit_download_cancel(d);
            else
                webkit_download_set_destination(d, uri.c_str());
            return TRUE;
        }),
        ctx, [](gpointer data, GClosure*) { delete static_cast<Ctx*>(data); }, GConnectFlags(0));
}

bool GtkApp::request_exit(int code)
{
    if (!m_running.load())
        return false;
    m_exit_code = code;
    // Not through the main queue: a page that never finishes running a
    // batch must not keep the app from closing.
    g_idle_add([](gpointer) -> gboolean {
        if (gtk_main_level() > 0)
            gtk_main_quit();
        return G_SOURCE_REMOVE; }, nullptr);
    return true;
}

int GtkApp::run(RunEventFn on_event)
{
    m_on_event = std::move(on_event);
    m_running = true;
    // SIGTERM, SIGINT and SIGHUP (the session ending) end the loop the
    // orderly way, so the exit hook runs.
    auto on_signal = +[](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->request_exit(0);
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);
    g_unix_signal_add(SIGHUP, on_signal, this);

    g_idle_add(
        [](gpointer self) -> gboolean {
            auto* app = static_cast<GtkApp*>(self);
            auto setup = app->m_setup(*app);
            if (!setup.ok()) {
                std::fprintf(stderr, "velorin-zelt: error while running application: %s\n", setup.message().c_str());
                std::fflush(stderr);
                std::_Exit(101);
            }
            app->m_on_event(*app, RunEvent::Ready);
            return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    m_on_event(*this, RunEvent::Exit);
    m_running = false;
    return m_exit_code.load();
}

} // namespace gtk

util::Result<std::unique_ptr<App>> Builder::build(Context context)
{
    if (!gtk_init_check(nullptr, nullptr))
        return util::Error { "cannot open display: " + std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "") };
    util::start_trace("toolkit initialised");
    g_set_prgname(context.product_name.c_str());
    auto app = std::make_unique<gtk::GtkApp>(std::move(context), m_invoke, m_setup, m_plugins, m_page);
    gtk::install_window_plugins(app.get());
    if (auto r = app->init_web_context(); !r.ok())
        return r.error();
    return std::unique_ptr<App>(std::move(app));
}

} // namespace shell
