#include "testhost/server.h"

#include "app/dispatcher.h"
#include "app_core/call.h"
#include "app_core/wire.h"
#include "assets/assets.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <libsoup/soup.h>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>

namespace testhost {
namespace {

constexpr std::string_view invoke_prefix = "/__zelt/invoke/";
constexpr std::string_view events_path = "/__zelt/events";
constexpr std::string_view bridge_prefix = "/__zelt/";
constexpr int heartbeat_ms = 15'000; // event streams notice a gone page

std::string dump(nlohmann::json const& v)
{
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string header(SoupMessageHeaders* h, char const* name)
{
    char const* v = soup_message_headers_get_one(h, name);
    return v ? v : "";
}

// One event stream: the subscription's writer thread hands batches to the
// loop; the message may end (the page went away) at any time.
struct Stream {
    SoupServerMessage* msg; // one reference, dropped on the loop
    std::shared_ptr<EventHub::Subscription> sub;
    bool finished = false; // loop thread only
};

// The libsoup of Debian 12 (3.2) never notices a client closing a
// kept-alive connection while it waits for the next request: the socket
// stays open (CLOSE_WAIT) for the rest of the run, one descriptor lost per
// connection a browser let go. Once an answer is out, the connection's
// socket is watched until the next request arrives; an end of stream in
// that idle time closes it, which ends the connection in libsoup too.
void watch_idle_connection(SoupServerMessage* msg)
{
    static GQuark const watched = g_quark_from_static_string("vz-idle-watch");
    GSocket* socket = soup_server_message_get_socket(msg);
    if (!socket || g_socket_is_closed(socket) || g_object_get_qdata(G_OBJECT(socket), watched))
        return;
    g_object_set_qdata(G_OBJECT(socket), watched, GINT_TO_POINTER(1));
    GSource* source = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(
        source, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition, gpointer) -> gboolean {
            if (g_socket_is_closed(s))
                return G_SOURCE_REMOVE;
            char c;
            ssize_t n = ::recv(g_socket_get_fd(s), &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return G_SOURCE_CONTINUE;
            g_object_set_qdata(G_OBJECT(s), g_quark_from_static_string("vz-idle-watch"), nullptr);
            if (n <= 0) // the client has gone
                g_socket_close(s, nullptr);
            return G_SOURCE_REMOVE; // a next request: libsoup reads it
        }),
        nullptr, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

} // namespace

struct Server::Impl {
    Options options;
    app::Host& host;
    MainLoop& loop;
    EventHub& hub;
    SoupServer* server = nullptr;
    std::uint16_t port = 0;
    std::string origin; // "http://127.0.0.1:<port>"
    std::atomic<bool> stopping { false };

    Impl(Options o, app::Host& h, MainLoop& l, EventHub& e) : options(std::move(o)), host(h), loop(l), hub(e) { }

    bool token_ok(std::string_view candidate) const
    {
        // Constant-time comparison: the secret is what keeps other local
        // programs away from the host's commands.
        std::string_view secret = options.token;
        if (secret.empty() || candidate.size() != secret.size())
            return false;
        unsigned char diff = 0;
        for (std::size_t i = 0; i < secret.size(); ++i)
            diff |= static_cast<unsigned char>(candidate[i] ^ secret[i]);
        return diff == 0;
    }

    bool origin_ok(SoupMessageHeaders* h) const
    {
        // Browsers send Origin with every POST and with cross-origin event
        // streams; a page from anywhere else is refused even with the token.
        char const* o = soup_message_headers_get_one(h, "Origin");
        return !o || o == origin || std::string(o) == "http://localhost:" + std::to_string(port);
    }

    void text_reply(SoupServerMessage* msg, int status, std::string const& text)
    {
        auto body = dump(nlohmann::json(text));
        soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
        soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, body.data(), body.size());
        auto* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(h, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_replace(h, "Cache-Control", "no-store");
    }

    // A refusal before the body: the connection closes after the answer,
    // so the unread body is never taken in.
    // The connection is taken from the server and answered here: the
    // server would otherwise read the whole body first. It is closed a
    // moment after the answer, once the client has had time to read it.
    void refuse_early(SoupServerMessage* msg, int status, std::string const& text)
    {
        GIOStream* io = soup_server_message_steal_connection(msg);
        if (!io)
            return text_reply(msg, status, text);
        auto body = dump(nlohmann::json(text));
        std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(static_cast<guint>(status))
            + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nAccess-Control-Allow-Origin: " + origin + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(g_io_stream_get_output_stream(io), answer.data(), answer.size(), nullptr, nullptr, nullptr);
        if (G_IS_SOCKET_CONNECTION(io))
            g_socket_shutdown(g_socket_connection_get_socket(G_SOCKET_CONNECTION(io)), FALSE, TRUE, nullptr);
        g_timeout_add(1000, [](gpointer data) -> gboolean {
            g_io_stream_close(G_IO_STREAM(data), nullptr, nullptr);
            g_object_unref(data);
            return G_SOURCE_REMOVE; }, io);
    }

    // After the head, before the body: the Host header (DNS rebinding),
    // then for bridge calls the token and origin, then the body's size.
    void early(SoupServerMessage* msg, char const* path)
    {
        auto* h = soup_server_message_get_request_headers(msg);
        std::string host_name = header(h, "Host");
        std::string suffix = ":" + std::to_string(port);
        if (host_name != "127.0.0.1" + suffix && host_name != "localhost" + suffix)
            return refuse_early(msg, 403, "forbidden");
        if (std::string_view(path).starts_with(invoke_prefix)) {
            if (!token_ok(header(h, "x-zelt-token")) || !origin_ok(h))
                return refuse_early(msg, 403, "forbidden");
            if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH
                && static_cast<std::uint64_t>(soup_message_headers_get_content_length(h)) > app::wire::max_body)
                return refuse_early(msg, 413, std::string(app::wire::too_large_text));
            if (soup_message_headers_get_encoding(h) != SOUP_ENCODING_CONTENT_LENGTH
                && soup_message_headers_get_encoding(h) != SOUP_ENCODING_NONE)
                return refuse_early(msg, 411, "length required");
        }
    }

    void handle(SoupServerMessage* msg, char const* c_path, GHashTable* query)
    {
        std::string_view path = c_path;
        std::string_view method = soup_server_message_get_method(msg);
        if (method == "POST" && path.starts_with(invoke_prefix))
            return invoke(msg, path.substr(invoke_prefix.size()));
        if (method == "GET" && path == events_path)
            return events(msg, query);
        if (path.starts_with(bridge_prefix))
            return text_reply(msg, method == "GET" || method == "POST" ? 404 : 405, "not found");
        if (method != "GET" && method != "HEAD") {
            text_reply(msg, 405, "method not allowed");
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "GET");
            return;
        }
        auto asset = assets::serve(path);
        soup_server_message_set_status(msg, static_cast<guint>(asset.status), nullptr);
        soup_server_message_set_response(msg, asset.content_type.c_str(), SOUP_MEMORY_COPY,
            reinterpret_cast<char const*>(asset.body.data()), asset.body.size());
        auto* h = soup_server_message_get_response_headers(msg);
        for (auto const& [k, v] : asset.headers)
            soup_message_headers_append(h, k.c_str(), v.c_str());
        soup_message_headers_replace(h, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_replace(h, "Cache-Control", "no-cache");
    }

    void invoke(SoupServerMessage* msg, std::string_view encoded_name)
    {
        // The early handler has checked the token and the origin.
        app::Headers headers;
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(msg),
            [](char const* name, char const* value, gpointer data) {
                std::string k(name);
                for (auto& c : k)
                    c = static_cast<char>(g_ascii_tolower(c));
                if (k != "x-zelt-token") // the secret stays with the transport
                    static_cast<app::Headers*>(data)->emplace_back(std::move(k), value);
            },
            &headers);
        GBytes* bytes = soup_message_body_flatten(soup_server_message_get_request_body(msg));
        gsize size = 0;
        auto const* data = static_cast<std::uint8_t const*>(g_bytes_get_data(bytes, &size));
        app::Bytes body(data, data + size);
        g_bytes_unref(bytes);
        auto call = app::wire::decode_call(encoded_name, std::move(headers), std::move(body), size > app::wire::max_body, true);
        call.window_label = "main";

        // Answered later, from any thread: the reply hops to the loop.
        soup_server_message_pause(msg);
        g_object_ref(msg);
        call.reply = [this, msg](app::Answer answer) {
            auto encoded = std::make_shared<app::wire::Encoded>(app::wire::encode(std::move(answer)));
            loop.post([this, msg, encoded] {
                soup_server_message_set_status(msg, static_cast<guint>(encoded->status), nullptr);
                soup_server_message_set_response(msg, encoded->content_type.c_str(), SOUP_MEMORY_COPY,
                    reinterpret_cast<char const*>(encoded->body.data()), encoded->body.size());
                auto* h = soup_server_message_get_response_headers(msg);
                soup_message_headers_replace(h, "Access-Control-Allow-Origin", origin.c_str());
                soup_message_headers_replace(h, "Cache-Control", "no-store");
                soup_server_message_unpause(msg);
                g_object_unref(msg);
            });
        };
        app::handle_call(host, std::move(call));
    }

    void events(SoupServerMessage* msg, GHashTable* query)
    {
        char const* token = query ? static_cast<char const*>(g_hash_table_lookup(query, "token")) : nullptr;
        if (!token || !token_ok(token) || !origin_ok(soup_server_message_get_request_headers(msg)))
            return text_reply(msg, 403, "forbidden");
        // Subscribe before the headers go out: once the page sees the
        // stream open, every later event reaches it.
        auto stream = std::make_shared<Stream>(Stream { SOUP_SERVER_MESSAGE(g_object_ref(msg)), hub.subscribe() });
        soup_server_message_set_status(msg, 200, nullptr);
        auto* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
        soup_message_headers_replace(h, "Content-Type", "text/event-stream");
        soup_message_headers_replace(h, "Cache-Control", "no-store");
        soup_message_headers_replace(h, "Access-Control-Allow-Origin", origin.c_str());
        append(stream, "retry: 1000\n\n");

        auto* ended = new std::shared_ptr<Stream>(stream);
        g_signal_connect_data(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
            auto& s = *static_cast<std::shared_ptr<Stream>*>(data);
            s->finished = true;
            s->sub->close(); }), ended, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Stream>*>(data); }, GConnectFlags(0));

        // The writer: waits for batches and hands them to the loop.
        std::thread([this, stream] {
            for (;;) {
                auto batch = stream->sub->next(heartbeat_ms);
                if (!batch)
                    break;
                std::string text = batch->empty() ? std::string(": ping\n\n") : "data: " + batch_json(*batch) + "\n\n";
                if (!loop.post([this, stream, text = std::move(text)] { append(stream, text); }))
                    break;
            }
            loop.post([stream] { g_object_unref(stream->msg); });
        }).detach();
    }

    void append(std::shared_ptr<Stream> const& s, std::string const& text)
    {
        if (s->finished)
            return;
        soup_message_body_append(soup_server_message_get_response_body(s->msg), SOUP_MEMORY_COPY, text.data(), text.size());
        soup_server_message_unpause(s->msg);
    }
};

util::Result<std::unique_ptr<Server>> Server::create(Options options, app::Host& host, MainLoop& loop, EventHub& hub)
{
    auto impl = std::make_unique<Impl>(std::move(options), host, loop, hub);
    impl->server = soup_server_new("server-header", "velorin-testhost", nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4); // never the network
    GSocketAddress* address = g_inet_socket_address_new(loopback, impl->options.port);
    g_object_unref(loopback);
    GError* error = nullptr;
    bool ok = soup_server_listen(impl->server, address, SoupServerListenOptions(0), &error);
    g_object_unref(address);
    if (!ok) {
        util::Error e { "listen 127.0.0.1:" + std::to_string(impl->options.port) + ": " + (error ? error->message : "failed") };
        if (error)
            g_error_free(error);
        g_object_unref(impl->server);
        impl->server = nullptr;
        return e;
    }
    GSList* uris = soup_server_get_uris(impl->server);
    if (uris)
        impl->port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    impl->origin = "http://127.0.0.1:" + std::to_string(impl->port);

    auto* raw = impl.get();
    soup_server_add_early_handler(
        raw->server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, char const* path, GHashTable*, gpointer self) { static_cast<Impl*>(self)->early(msg, path); },
        raw, nullptr);
    g_signal_connect(raw->server, "request-finished",
        G_CALLBACK(+[](SoupServer*, SoupServerMessage* msg, gpointer) { watch_idle_connection(msg); }), nullptr);
    soup_server_add_handler(
        raw->server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, char const* path, GHashTable* query, gpointer self) {
            static_cast<Impl*>(self)->handle(msg, path, query);
        },
        raw, nullptr);
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) { }

Server::~Server()
{
    stop(0);
    if (m_impl->server)
        g_object_unref(m_impl->server);
}

std::uint16_t Server::port() const { return m_impl->port; }

bool Server::stop(int)
{
    if (!m_impl->stopping.exchange(true)) {
        m_impl->hub.close_all();
        if (m_impl->server)
            soup_server_disconnect(m_impl->server);
    }
    return true;
}

} // namespace testhost
