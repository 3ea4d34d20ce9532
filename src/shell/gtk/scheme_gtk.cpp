// The "zelt" scheme: serves the embedded assets at zelt://localhost/ and
// carries page calls at zelt://localhost/__zelt/invoke/<name> (the wire:
// app_core/wire.h). A call is treated as coming from the application's own
// page only when it comes from a web view of ours whose current page is on
// our origin, carries the bridge's header and, when the request names an
// origin, names ours. A frame of another origin in our view can send the
// header (WebKit sends no preflight for this scheme): the Origin check is
// what refuses its call.

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app_core/wire.h"
#include "assets/assets.h"
#include "shell/gtk/app_gtk.h"
#include "util/percent.h"
#include "util/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace shell::gtk {
namespace {

constexpr std::string_view invoke_prefix = "/__zelt/invoke/";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// WebKit takes the content type from the response's headers once they are
// set, so the type travels as a header among them.
void finish(WebKitURISchemeRequest* request, int status, std::string const& content_type, std::vector<std::uint8_t> body,
    HeaderList const& headers)
{
    // The stream reads the answer's own buffer, freed with the stream: a
    // raw answer of many megabytes is not copied again here.
    auto* owned = new std::vector<std::uint8_t>(std::move(body));
    auto* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    auto const size = owned->size();
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(h, "Content-Type", content_type.c_str());
    soup_message_headers_append(h, "Access-Control-Allow-Origin", own_origin);
    for (auto const& [k, v] : headers)
        soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::vector<std::uint8_t> to_bytes(std::string const& s) { return { s.begin(), s.end() }; }

// Answers to calls are never cached.
HeaderList const no_store { { "Cache-Control", "no-store" } };

// A pending call: finished once, on the main thread, whatever thread
// answers.
struct Pending {
    GtkApp* app;
    WebKitURISchemeRequest* request;
    std::atomic<bool> answered { false };
    Pending(GtkApp* a, WebKitURISchemeRequest* r) : app(a), request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) { }
    ~Pending() { g_object_unref(request); }
};

void send_answer(std::shared_ptr<Pending> const& pending, app::Answer answer)
{
    if (pending->answered.exchange(true))
        return;
    auto encoded = std::make_shared<app::wire::Encoded>(app::wire::encode(std::move(answer)));
    pending->app->post_to_main([pending, encoded] {
        finish(pending->request, encoded->status, encoded->content_type, std::move(encoded->body), no_store);
    });
}

// Reads the whole body, stopping at the wire's limit. Runs on the pool.
std::vector<std::uint8_t> read_body(GInputStream* in, bool& too_large)
{
    std::vector<std::uint8_t> out;
    too_large = false;
    if (!in)
        return out;
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
        gssize n = g_input_stream_read(in, buf.data(), buf.size(), nullptr, nullptr);
        if (n <= 0)
            break;
        if (out.size() + static_cast<std::size_t>(n) > app::wire::max_body) {
            too_large = true;
            out.clear();
            break;
        }
        out.insert(out.end(), buf.data(), buf.data() + n);
    }
    return out;
}

// Bodies up to this size are read on the main thread when their size is
// known: a hop to the pool would cost more than the copy.
constexpr goffset inline_body_limit = 256 * 1024;

// The bytes left in a seekable stream (request bodies are in memory), or
// nothing when the stream cannot say.
std::optional<goffset> known_size(GInputStream* in)
{
    if (!G_IS_SEEKABLE(in) || !g_seekable_can_seek(G_SEEKABLE(in)))
        return std::nullopt;
    auto* s = G_SEEKABLE(in);
    goffset at = g_seekable_tell(s);
    if (!g_seekable_seek(s, 0, G_SEEK_END, nullptr, nullptr))
        return std::nullopt;
    goffset end = g_seekable_tell(s);
    g_seekable_seek(s, at, G_SEEK_SET, nullptr, nullptr);
    return end - at;
}

app::Headers headers_of(WebKitURISchemeRequest* request)
{
    app::Headers out;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](char const* name, char const* value, gpointer data) {
                std::string k(name);
                for (auto& c : k)
                    c = static_cast<char>(g_ascii_tolower(c));
                static_cast<app::Headers*>(data)->emplace_back(std::move(k), value);
            },
            &out);
    }
    return out;
}

std::optional<std::string> header_of(app::Headers const& headers, std::string_view name)
{
    for (auto const& [k, v] : headers)
        if (k == name)
            return v;
    return std::nullopt;
}

// A CORS preflight: only our own page may send the bridge's header, and it
// never needs to ask; another origin is refused.
void answer_preflight(WebKitURISchemeRequest* request, app::Headers const& headers)
{
    auto origin = header_of(headers, "origin");
    if (!origin || *origin != own_origin) {
        finish(request, 403, "text/plain", to_bytes("forbidden"), no_store);
        return;
    }
    finish(request, 204, "text/plain", {},
        { { "Access-Control-Allow-Methods", "POST" }, { "Access-Control-Allow-Headers", "content-type, x-zelt-bridge, x-name, x-conv" },
            { "Cache-Control", "no-store" } });
}

void handle_invoke(GtkApp* app, WebKitURISchemeRequest* request, std::string_view encoded_name)
{
    auto pending = std::make_shared<Pending>(app, request);
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    auto headers = headers_of(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        pending->answered = true;
        answer_preflight(request, headers);
        return;
    }
    if (!method || std::strcmp(method, "POST") != 0) {
        pending->answered = true;
        finish(request, 405, "text/plain", to_bytes("POST only"), {});
        return;
    }

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    std::string label = app->label_of(view);
    bool own = app->is_own_page(view);
    // A request that names an origin must name ours.
    if (auto origin = header_of(headers, "origin"); origin && *origin != own_origin)
        own = false;
    if (std::getenv("VELORIN_ZELT_DEBUG"))
        std::fprintf(stderr, "[shell] call from %s own=%d\n", label.c_str(), own);

    // The caller rule and the name first, before any body is read.
    auto probe = app::wire::decode_call(encoded_name, headers, {}, false, own);
    probe.window_label = label;
    if (auto refused = app::admit(probe)) {
        send_answer(pending, std::move(*refused));
        return;
    }

    // A small body already in memory is read here; one that may be large
    // (a saved file) is read on the pool, and the call comes back to the
    // main thread for the dispatcher.
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request); // ours to unref
    if (!in || known_size(in).value_or(inline_body_limit + 1) <= inline_body_limit) {
        bool too_large = false;
        auto body = read_body(in, too_large);
        if (in)
            g_object_unref(in);
        auto call = app::wire::decode_call(encoded_name, std::move(headers), std::move(body), too_large, own);
        call.window_label = label;
        call.reply = [pending](app::Answer a) { send_answer(pending, std::move(a)); };
        app->invoke_handler()(*app, std::move(call));
        return;
    }
    auto job = [app, pending, in, name = std::string(encoded_name), headers = std::move(headers), own, label]() mutable {
        bool too_large = false;
        auto body = read_body(in, too_large);
        if (in)
            g_object_unref(in);
        auto call = app::wire::decode_call(name, std::move(headers), std::move(body), too_large, own);
        call.window_label = label;
        call.reply = [pending](app::Answer a) { send_answer(pending, std::move(a)); };
        auto shared = std::make_shared<app::Call>(std::move(call));
        app->post_to_main([app, shared] { app->invoke_handler()(*app, std::move(*shared)); });
    };
    if (!runtime::spawn(std::move(job))) {
        if (in)
            g_object_unref(in);
        send_answer(pending, app::Answer::fail(runtime::no_thread_text(probe.name)));
    }
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data)
{
    auto* app = static_cast<GtkApp*>(user_data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (std::getenv("VELORIN_ZELT_DEBUG"))
        std::fprintf(stderr, "[shell] request %.*s\n", static_cast<int>(uri.size()), uri.data());
    // Only zelt://localhost/ is ours; any other host of the scheme is refused.
    constexpr std::string_view base = "zelt://localhost/";
    if (uri.substr(0, base.size()) != base) {
        finish(request, 404, "text/plain", to_bytes("not found"), {});
        return;
    }
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.substr(0, invoke_prefix.size()) == invoke_prefix) {
        handle_invoke(app, request, path.substr(invoke_prefix.size()));
        return;
    }
    // The page itself: only served to our own web views.
    if (app->label_of(webkit_uri_scheme_request_get_web_view(request)).empty()) {
        finish(request, 403, "text/plain", to_bytes("forbidden"), {});
        return;
    }
    auto const* test_table = test_assets();
    auto r = test_table ? assets::serve(*test_table, path) : assets::serve(path);
    for (auto const& source : test_connect_sources())
        for (auto& [k, v] : r.headers)
            if (k == "Content-Security-Policy")
                if (auto at = v.find("connect-src "); at != std::string::npos)
                    v.insert(at + 12, source + " ");
    if (auto const& source = test_frame_source(); !source.empty()) {
        // The test policy: frames of the one test origin are allowed.
        for (auto& [k, v] : r.headers)
            if (k == "Content-Security-Policy")
                if (auto at = v.find("frame-src 'none'"); at != std::string::npos)
                    v.replace(at, 16, "frame-src " + source);
    }
    finish(request, r.status, r.content_type.c_str(), std::move(r.body), r.headers);
}

} // namespace

void register_scheme(WebKitWebContext* context, GtkApp* app)
{
    webkit_web_context_register_uri_scheme(context, scheme, on_request, app, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

std::string bridge_bootstrap_script(bool test_mode)
{
    // Batches arrive as JSON text and are parsed here: the host never
    // writes payloads into script source.
    std::string s = R"JS((function () {
  if (location.protocol !== 'zelt:' || location.host !== 'localhost' || window.__ZELT_IPC__) return;
  var queue = [], sink = null;
  var ipc = {
    transport: 'scheme',
    base: 'zelt://localhost/__zelt/',
    test: TEST_FLAG,
    subscribe: function (fn) {
      sink = fn;
      var pending = queue; queue = [];
      for (var i = 0; i < pending.length; i++) fn(pending[i]);
    },
    deliver: function (text) {
      var batch = JSON.parse(text);
      if (sink) sink(batch); else queue.push(batch);
    }
  };
  Object.defineProperty(window, '__ZELT_IPC__', { value: Object.freeze(ipc), writable: false, configurable: false });
})();)JS";
    auto at = s.find("TEST_FLAG");
    s.replace(at, 9, test_mode ? "true" : "false");
    return s;
}

} // namespace shell::gtk
