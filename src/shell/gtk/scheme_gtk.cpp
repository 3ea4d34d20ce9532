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
#include "assets/table.h"
#include "shell/gtk/app_gtk.h"
#include "util/percent.h"
#include "util/start_trace.h"
#include "util/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    pending->app->run_on_main([pending, encoded] {
        finish(pending->request, encoded->status, encoded->content_type, std::move(encoded->body), no_store);
    });
}

// A call admitted and waiting for its body.
struct BodyRead {
    GtkApp* app;
    std::shared_ptr<Pending> pending;
    GInputStream* in; // ours to unref
    std::string name; // as the request spells it
    app::Headers headers;
    bool own;
    std::string label;
    app::Route route;
    std::vector<std::uint8_t> body;
    bool too_large = false;
    ~BodyRead()
    {
        if (in)
            g_object_unref(in);
    }
};

// Appends a read chunk; false (and the body dropped) past the wire's limit.
bool append(BodyRead& read, void const* data, std::size_t n)
{
    if (read.body.size() + n > app::wire::max_body) {
        read.too_large = true;
        read.body = {};
        return false;
    }
    auto const* bytes = static_cast<std::uint8_t const*>(data);
    read.body.insert(read.body.end(), bytes, bytes + n);
    return true;
}

// Hands the call with its body to the command handler. Main thread.
void deliver(std::unique_ptr<BodyRead> read)
{
    auto call = app::wire::decode_call(read->name, std::move(read->headers), std::move(read->body), read->too_large, read->own);
    call.window_label = read->label;
    call.reply = [pending = read->pending](app::Answer a) { send_answer(pending, std::move(a)); };
    read->app->invoke_handler()(*read->app, std::move(call), read->route);
}

// Reads the rest of a large body (a saved file) on the pool, with blocking
// reads, and comes back to the main thread for the handler.
void read_rest_on_pool(std::unique_ptr<BodyRead> read)
{
    auto* raw = read.release();
    bool started = runtime::spawn([raw] {
        std::unique_ptr<BodyRead> read(raw);
        std::vector<std::uint8_t> buf(1 << 16);
        for (;;) {
            gssize n = g_input_stream_read(read->in, buf.data(), buf.size(), nullptr, nullptr);
            if (n <= 0 || !append(*read, buf.data(), static_cast<std::size_t>(n)))
                break;
        }
        auto shared = std::make_shared<std::unique_ptr<BodyRead>>(std::move(read));
        auto* app = (*shared)->app;
        app->post_to_main([shared] { deliver(std::move(*shared)); });
    });
    if (!started) {
        std::unique_ptr<BodyRead> read(raw);
        send_answer(read->pending, app::Answer::fail(runtime::no_thread_text(util::percent_decode(read->name))));
    }
}

// Bodies up to this size are read on the main loop without blocking it: a
// command's small JSON body costs less than a hop to the pool and back.
// Past it the read goes on on the pool.
constexpr std::size_t inline_body_limit = 256 * 1024;
constexpr gsize read_chunk = 64 * 1024;

// Reads what a pollable body has ready without blocking. Answers true when
// the body is complete (or past the wire's limit), false when the rest must
// be waited for.
bool read_ready(BodyRead& read)
{
    if (!G_IS_POLLABLE_INPUT_STREAM(read.in) || !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(read.in)))
        return false;
    char buf[16 * 1024];
    while (read.body.size() <= inline_body_limit) {
        GError* error = nullptr;
        gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(read.in), buf, sizeof buf, nullptr, &error);
        if (n < 0) {
            bool later = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            g_error_free(error);
            return !later; // another error ends the body, as the blocking read does
        }
        if (n == 0 || !append(read, buf, static_cast<std::size_t>(n)))
            return true;
    }
    return false;
}

void read_body_async(std::unique_ptr<BodyRead> read)
{
    auto* in = read->in;
    g_input_stream_read_bytes_async(in, read_chunk, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
            gsize n = 0;
            void const* p = bytes ? g_bytes_get_data(bytes, &n) : nullptr;
            bool more = n > 0 && append(*read, p, n);
            if (bytes)
                g_bytes_unref(bytes);
            if (!more)
                deliver(std::move(read));
            else if (read->body.size() > inline_body_limit)
                read_rest_on_pool(std::move(read));
            else
                read_body_async(std::move(read));
        },
        read.release());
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

    // The caller rule and the name first, before any body is read; the
    // route found here goes with the call.
    auto probe = app::wire::decode_call(encoded_name, std::move(headers), {}, false, own);
    probe.window_label = label;
    auto admission = app::admit(probe);
    if (admission.refused) {
        send_answer(pending, std::move(*admission.refused));
        return;
    }
    // Built in place: a copy would release the body stream twice.
    std::unique_ptr<BodyRead> read(new BodyRead { app, pending, webkit_uri_scheme_request_get_http_body(request),
        std::string(encoded_name), std::move(probe.headers), own, std::move(label), std::move(admission.route), {} });
    if (!read->in) {
        auto call = app::wire::decode_call(encoded_name, std::move(read->headers), {}, false, own);
        call.window_label = read->label;
        call.reply = [pending](app::Answer a) { send_answer(pending, std::move(a)); };
        app->invoke_handler()(*app, std::move(call), read->route);
        return;
    }
    if (read_ready(*read))
        deliver(std::move(read));
    else if (read->body.size() > inline_body_limit)
        read_rest_on_pool(std::move(read));
    else
        read_body_async(std::move(read));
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
        static bool first_command = true; // the main thread's
        if (std::exchange(first_command, false))
            util::start_trace("first command received");
        handle_invoke(app, request, path.substr(invoke_prefix.size()));
        return;
    }
    // The page itself: only served to our own web views.
    if (app->label_of(webkit_uri_scheme_request_get_web_view(request)).empty()) {
        finish(request, 403, "text/plain", to_bytes("forbidden"), {});
        return;
    }
    static bool first_file = true;
    if (std::exchange(first_file, false))
        util::start_trace("page requested");
    auto const& page = app->page();
    auto r = assets::serve(page.table ? *page.table : assets::embedded_table(), path, page.policy);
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
