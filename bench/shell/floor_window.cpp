// The floor for the window figures: a bare WebKitGTK window doing the same
// work as the app's page bench with nothing of ours in between. A custom
// scheme answers POSTs at once with their body (the command round trip),
// and on request the main loop hands the page event batches as data, the
// way the app does. Prints "VZ_TEST_REPORT first" at the first command, then
// one line of JSON figures, and waits for a signal (or two minutes). Its
// compositing follows the app's rule, so both draw alike.
//
// With a script's path as its argument it runs that script instead, with
// `report`, `down` and `up` of its own (the transfer bench's floor): raw
// answers of n bytes, raw bodies taken and dropped, and each report printed
// as a "VZ_TEST_REPORT " line, as the app's test build does.
//
// VZ_FLOOR_DATA_DIR names a folder for a persistent website data store, as
// the app keeps one (its network process carries it); without it the store
// is ephemeral.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

// A focused field, as the app's sign-in screen shows (and its chat's
// composer): while the window has the keyboard focus its caret blinks
// through every frame, which costs the web process in both windows.
constexpr char const* page = R"HTML(<!doctype html><meta charset="utf-8"><input type="email" autofocus><script type="module">
document.querySelector('input').focus();
const call = async (name, body) => (await fetch('floor://x/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) })).json();
await call('echo', {}); // the first command, as soon as the page runs
// As the app's bench page does: wait until nothing else runs, then warm up
// with ten calls.
for (let calm = 0, i = 0; calm < 20 && i < 1000; i++) {
  const t = performance.now();
  await new Promise((r) => setTimeout(r, 10));
  calm = performance.now() - t < 15 ? calm + 1 : 0;
}
for (let j = 0; j < 10; j++) await call('echo', { i: 0, j });
const times = [];
const t_all = performance.now();
for (let i = 0; i < 100; i++) {
  const t = performance.now();
  for (let j = 0; j < 10; j++) await call('echo', { i, j });
  times.push((performance.now() - t) / 10);
}
const mean_ms = (performance.now() - t_all) / 1000;
times.sort((x, y) => x - y);
await call('mark', {}); // the bench starts counting the processes' time
await new Promise((r) => setTimeout(r, 250));
const n = 100000, bursts = []; // as the app's bench page
for (let k = 0; k < 5; k++) {
  let got = 0, deliveries = 0, inDelivery = false, done;
  const all = new Promise((r) => (done = r));
  // Each event goes to a listener, as the app's bench page has its events
  // (a listener per event, a delivery counted at the first event of a
  // task), so both pages run the same script per event.
  const listener = () => {
    if (!inDelivery) {
      inDelivery = true;
      deliveries++;
      queueMicrotask(() => (inDelivery = false));
    }
    if (++got === n) done();
  };
  const event = 'bench';
  window.deliver = (text) => { for (const e of JSON.parse(text)) if (e.event === event) listener(e); };
  const t0 = performance.now();
  await call('emit', { count: n });
  await Promise.race([all, new Promise((r) => setTimeout(r, 30000))]);
  bursts.push({ got, per_s: got / ((performance.now() - t0) / 1000), deliveries });
  await new Promise((r) => setTimeout(r, 20));
}
bursts.sort((x, y) => x.per_s - y.per_s);
const mid = bursts[bursts.length >> 1];
await call('report', { mean_ms, median_ms: times[50], p99_ms: times[99], events: mid.got, events_per_s: Math.round(mid.per_s), deliveries: mid.deliveries, bursts: bursts.length });
</script>)HTML";

constexpr char const* transfer_prelude = R"JS(
const post = async (name, body, type) => (await fetch('floor://x/' + name, { method: 'POST', headers: { 'content-type': type }, body }));
const report = (figures) => post('note', JSON.stringify(figures), 'application/json');
const down = async (n) => (await (await post('bytes', JSON.stringify({ n }), 'application/json')).arrayBuffer()).byteLength;
const up = async (bytes) => (await (await post('sink', bytes, 'application/octet-stream')).json()).received;
)JS";

WebKitWebView* view = nullptr;

// The app's start-up steps under the same setting, in the same form, so
// the bench sets the two start-ups side by side.
void start_trace(char const* step)
{
    if (!std::getenv("VELORIN_ZELT_START_TRACE"))
        return;
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(stderr, "[start] %.3f %s\n", static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6, step);
}
std::string script; // the transfer page's script, when given

// Takes `bytes`.
void finish(WebKitURISchemeRequest* request, char const* type, GBytes* bytes)
{
    gsize size = g_bytes_get_size(bytes);
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, char const* type, std::string const& body)
{
    finish(request, type, g_bytes_new(body.data(), body.size()));
}

std::size_t number_after(std::string const& body, char const* key)
{
    auto at = body.find(key);
    return at == std::string::npos ? 0 : std::strtoull(body.c_str() + at + std::strlen(key), nullptr, 10);
}

std::string read_all(WebKitURISchemeRequest* request)
{
    std::string out;
    if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
        char buf[65536];
        gssize n;
        while ((n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        g_object_unref(in);
    }
    return out;
}

// Events emitted from a worker thread, one batch per main-loop turn.
void emit_events(int count)
{
    std::thread([count] {
        for (int sent = 0; sent < count;) {
            auto* batch = new std::string("[");
            for (int i = 0; i < 1000 && sent < count; ++i, ++sent) {
                if (batch->size() > 1)
                    *batch += ',';
                *batch += R"({"event":"bench","payload":{"conv":"c","seq":)" + std::to_string(sent) + "}}";
            }
            *batch += ']';
            g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
                auto* text = static_cast<std::string*>(data);
                GVariantBuilder args;
                g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
                g_variant_builder_add(&args, "{sv}", "batch", g_variant_new_string(text->c_str()));
                webkit_web_view_call_async_javascript_function(view, "window.deliver(batch);", -1, g_variant_builder_end(&args),
                    nullptr, nullptr, nullptr, nullptr, nullptr);
                delete text;
                return G_SOURCE_REMOVE; }, batch, nullptr);
        }
    }).detach();
}

void on_request(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/" || path == "/index.html") {
        start_trace("page requested");
        return finish(request, "text/html",
            script.empty() ? std::string(page) : R"(<!doctype html><meta charset="utf-8"><script src="floor://x/script.js"></script>)");
    }
    if (path == "/script.js")
        return finish(request, "text/javascript", transfer_prelude + script);
    std::string body = read_all(request);
    if (path == "/emit") {
        emit_events(static_cast<int>(number_after(body, "\"count\":")));
        return finish(request, "application/json", "null");
    }
    if (path == "/bytes") {
        std::size_t n = number_after(body, "\"n\":");
        auto* data = static_cast<char*>(g_malloc(n));
        std::memset(data, 0x41, n);
        return finish(request, "application/octet-stream", g_bytes_new_take(data, n));
    }
    static bool first_call = true;
    if (script.empty() && first_call) {
        // The first command reached, as the app's bench page reports it.
        first_call = false;
        start_trace("first command received");
        std::printf("VZ_TEST_REPORT first\n");
        std::fflush(stdout);
    }
    if (path == "/sink")
        return finish(request, "application/json", "{\"received\":" + std::to_string(body.size()) + "}");
    if (path == "/note") {
        std::printf("VZ_TEST_REPORT %s\n", body.c_str());
        std::fflush(stdout);
        return finish(request, "application/json", "null");
    }
    if (path == "/mark") {
        std::printf("VZ_TEST_REPORT {\"phase\":\"events-start\"}\n");
        std::fflush(stdout);
        return finish(request, "application/json", "null");
    }
    if (path == "/report") {
        // Left running for the bench to measure its memory; it ends the
        // window with a signal.
        std::printf("%s\n", body.c_str());
        std::fflush(stdout);
        return finish(request, "application/json", "null");
    }
    finish(request, "application/json", body);
}

} // namespace

int main(int argc, char** argv)
{
    start_trace("main");
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    start_trace("toolkit initialised");
    if (argc > 1) {
        std::ifstream f(argv[1], std::ios::binary);
        script.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (script.empty())
            return 1;
    }
    WebKitWebContext* context = nullptr;
    if (char const* dir = std::getenv("VZ_FLOOR_DATA_DIR"); dir && *dir) {
        std::string const data = std::string(dir) + "/webview", cache = std::string(dir) + "/webview-cache";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else
        context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "floor", on_request, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    start_trace("web context made");
    // The app's compositing rule: VELORIN_ZELT_COMPOSITING, else on where
    // the machine has a GPU render node.
    char const* forced = std::getenv("VELORIN_ZELT_COMPOSITING");
    bool composite = forced && *forced ? std::strcmp(forced, "always") == 0 : false;
    if (!forced || !*forced)
        if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
            while (char const* name = g_dir_read_name(dri))
                composite = composite || g_str_has_prefix(name, "renderD");
            g_dir_close(dri);
        }
    auto* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
        composite ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The app's main window's size: what is painted, kept and handed over
    // per frame grows with it.
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "floor://x/index.html");
    start_trace("window created");
    g_timeout_add_seconds(script.empty() ? 120 : 600, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    return 0;
}
