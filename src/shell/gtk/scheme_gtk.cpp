// The "zelt" scheme: serves the embedded assets at zelt://localhost/ and
// carries page calls at zelt://localhost/__zelt/invoke/<name>. A call is
// treated as coming from the application's own page only when it comes from
// a web view of ours whose current page is on our origin and, when the
// request names an origin, names ours.

#include "assets/assets.h"
#include "shell/gtk/app_gtk.h"
#include "util/percent.h"
#include "util/text.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace shell::gtk {
namespace {

constexpr std::string_view invoke_prefix = "/__zelt/invoke/";
constexpr std::size_t max_body = 256u * 1024 * 1024;


void finish(WebKitURISchemeRequest* request, int status, char const* content_type, std::vector<std::uint8_t> body,
    std::vector<std::pair<std::string, std::string>> const& headers)
{
    auto* bytes = g_bytes_new(body.data(), body.size());
    auto* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page tells bytes from JSON by this header; the headers set here
    // replace the type set above, so it is named again.
    soup_message_headers_append(h, "Content-Type", content_type);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", own_origin);
    for (auto const& [k, v] : headers)
        soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::vector<std::uint8_t> to_bytes(std::string const& s) { return { s.begin(), s.end() }; }

// Answers to calls are never cached.
std::vector<std::pair<std::string, std::string>> const no_store { { "Cache-Control", "no-store" } };

// A pending reply: finished once, on the main thread, whatever thread
// answers.
struct Pending {
    WebKitURISchemeRequest* request;
    std::atomic<bool> answered { false };
    explicit Pending(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) { }
    ~Pending() { g_object_unref(request); }
};

void send_answer(std::shared_ptr<Pending> const& pending, app::Answer answer)
{
    if (pending->answered.exchange(true))
        return;
    struct Job {
        std::shared_ptr<Pending> pending;
        app::Answer answer;
    };
    auto* job = new Job { pending, std::move(answer) };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            auto& a = j->answer;
            switch (a.kind) {
            case app::Answer::Kind::Json:
                finish(j->pending->request, 200, "application/json", to_bytes(a.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), no_store);
                break;
            case app::Answer::Kind::Bytes:
                finish(j->pending->request, 200, "application/octet-stream", std::move(a.bytes), no_store);
                break;
            case app::Answer::Kind::Error:
                finish(j->pending->request, 400, "application/json", to_bytes(nlohmann::json(a.error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)), no_store);
                break;
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request, bool& too_large)
{
    std::vector<std::uint8_t> out;
    too_large = false;
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    if (!in)
        return out;
    std::uint8_t buf[65536];
    for (;;) {
        gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0)
            break;
        if (out.size() + static_cast<std::size_t>(n) > max_body) {
            too_large = true;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    g_object_unref(in);
    return out;
}

void handle_invoke(GtkApp* app, WebKitURISchemeRequest* request, std::string_view encoded_name)
{
    auto pending = std::make_shared<Pending>(request);
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "POST") != 0) {
        pending->answered = true;
        finish(request, 405, "text/plain", to_bytes("POST only"), {});
        return;
    }

    app::Call call;
    call.name = util::text::to_valid_utf8(util::percent_decode(encoded_name));

    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    call.window_label = app->label_of(view);
    bool own = app->is_own_page(view);

    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    std::string content_type;
    if (headers) {
        soup_message_headers_foreach(
            headers,
            [](char const* name, char const* value, gpointer data) {
                std::string k(name);
                for (auto& c : k)
                    c = static_cast<char>(g_ascii_tolower(c));
                static_cast<app::Headers*>(data)->emplace_back(std::move(k), value);
            },
            &call.headers);
        if (char const* origin = soup_message_headers_get_one(headers, "Origin")) {
            if (std::getenv("VELORIN_ZELT_DEBUG"))
                std::fprintf(stderr, "[shell] call %s from origin %s\n", call.name.c_str(), origin);
            own = own && std::strcmp(origin, own_origin) == 0;
        }
        if (char const* ct = soup_message_headers_get_one(headers, "Content-Type"))
            content_type = ct;
    }
    call.origin = own ? app::Origin::Own : app::Origin::Remote;

    bool too_large = false;
    auto body = read_body(request, too_large);
    if (too_large) {
        send_answer(pending, app::Answer::fail("Dosya çok büyük."));
        return;
    }
    if (content_type.rfind("application/json", 0) == 0) {
        auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
        if (parsed.is_discarded()) {
            send_answer(pending, app::Answer::fail("invalid JSON body for command " + call.name));
            return;
        }
        call.body = std::move(parsed);
    } else {
        call.body = std::move(body);
    }
    call.reply = [pending](app::Answer a) { send_answer(pending, std::move(a)); };
    app->invoke_handler()(*app, std::move(call));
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
    auto r = assets::serve(path);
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
