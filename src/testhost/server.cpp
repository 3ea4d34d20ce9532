#include "testhost/server.h"
#include "util/percent.h"

#include "app_core/call.h"
#include "app_core/wire.h"
#include "app/dispatcher.h"
#include "assets/assets.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testhost {

namespace {

constexpr std::string_view invoke_prefix = "/__zelt/invoke/";
constexpr std::string_view events_path = "/__zelt/events";
constexpr std::string_view bridge_prefix = "/__zelt/";
constexpr int idle_timeout_s = 15;    // an idle keep-alive connection ends
constexpr int send_timeout_s = 30;    // a reader that stopped reading is dropped
constexpr int heartbeat_ms = 15'000;  // event streams notice a gone page

std::string dump(nlohmann::json const& v)
{
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void set_timeouts(int fd)
{
    timeval rcv { idle_timeout_s, 0 };
    timeval snd { send_timeout_s, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

// The reply slot of one page call: the dispatcher answers from any thread,
// the connection thread waits for it.
struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<app::Answer> answer;
};

} // namespace

util::Result<std::unique_ptr<Server>> Server::create(Options options, app::Host& host, MainLoop& loop, EventHub& hub)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return util::Error::from_errno("socket");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // loopback only, never the network
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        auto e = util::Error::from_errno("bind 127.0.0.1:" + std::to_string(options.port));
        ::close(fd);
        return e;
    }
    if (::listen(fd, 64) < 0) {
        auto e = util::Error::from_errno("listen");
        ::close(fd);
        return e;
    }
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        auto e = util::Error::from_errno("getsockname");
        ::close(fd);
        return e;
    }
    return std::unique_ptr<Server>(new Server(std::move(options), host, loop, hub, fd, ntohs(addr.sin_port)));
}

Server::Server(Options options, app::Host& host, MainLoop& loop, EventHub& hub, int listen_fd, std::uint16_t port)
    : m_options(std::move(options))
    , m_host(host)
    , m_loop(loop)
    , m_hub(hub)
    , m_listen_fd(listen_fd)
    , m_port(port)
    , m_origin("http://127.0.0.1:" + std::to_string(port))
{
}

Server::~Server()
{
    stop(0);
}

void Server::start()
{
    m_accept_thread = std::thread([this] { accept_loop(); });
}

bool Server::stop(int grace_ms)
{
    if (!m_stopping.exchange(true)) {
        // shutdown() wakes the thread blocked in accept().
        ::shutdown(m_listen_fd, SHUT_RDWR);
        if (m_accept_thread.joinable())
            m_accept_thread.join();
        ::close(m_listen_fd);
        m_hub.close_all();
        std::lock_guard lock(m_mutex);
        for (int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(grace_ms), [&] { return m_connections.empty(); });
}

void Server::accept_loop()
{
    while (!m_stopping) {
        int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (m_stopping)
                break;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            std::fprintf(stderr, "velorin-testhost: accept: %s\n", std::strerror(errno));
            break;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping || m_connections.size() >= max_connections) {
                Connection refused(fd);
                refused.write_all(serialize(text_reply(503, "too many connections"), false));
                continue;
            }
            m_connections.insert(fd);
        }
        set_timeouts(fd);
        std::thread([this, fd] { serve(fd); }).detach();
    }
}

void Server::serve(int fd)
{
    {
        Connection conn(fd);
        for (;;) {
            auto got = conn.read_request([this](Request const& req) { return admit(req); });
            if (auto* failure = std::get_if<ReadFailure>(&got)) {
                if (failure->status != 0)
                    conn.write_all(serialize(text_reply(failure->status, failure->text), false));
                break;
            }
            auto& req = std::get<Request>(got);
            if (!handle(conn, req) || m_stopping)
                break;
        }
        // Leave the set before the descriptor closes, so stop() never
        // shuts down a number that a new connection has reused.
        std::lock_guard lock(m_mutex);
        m_connections.erase(fd);
        ::shutdown(fd, SHUT_RDWR);
        m_cv.notify_all();
    }
}

bool Server::handle(Connection& conn, Request& req)
{
    bool keep = req.keep_alive;
    Response res;
    if (req.method == "POST" && req.path.starts_with(invoke_prefix)) {
        res = invoke(req);
    } else if (req.method == "GET" && req.path == events_path) {
        return stream_events(conn, req);
    } else if (req.path.starts_with(bridge_prefix)) {
        res = text_reply(req.method == "GET" || req.method == "POST" ? 404 : 405, "not found");
    } else if (req.method == "GET") {
        res = assets(req);
    } else {
        res = text_reply(405, "method not allowed");
        res.headers.emplace_back("Allow", "GET");
    }
    return conn.write_all(serialize(res, keep)) && keep;
}

Response Server::invoke(Request& req)
{
    auto token = req.header("x-zelt-token");
    if (!token || !token_ok(*token) || !origin_ok(req))
        return text_reply(403, "forbidden");

    app::Headers headers;
    for (auto& [k, v] : req.headers)
        if (k != "x-zelt-token") // the secret stays with the transport
            headers.emplace_back(k, v);
    auto name = std::string_view(req.path).substr(invoke_prefix.size());
    auto call = app::wire::decode_call(name, std::move(headers), app::Bytes(req.body.begin(), req.body.end()), false, true);
    call.window_label = "main";

    auto pending = std::make_shared<Pending>();
    call.reply = [pending](app::Answer answer) {
        std::lock_guard lock(pending->mutex);
        if (!pending->answer)
            pending->answer = std::move(answer);
        pending->cv.notify_all();
    };
    bool posted = m_loop.post([this, call = std::move(call)]() mutable { app::handle_call(m_host, std::move(call)); });
    if (!posted)
        return text_reply(503, "host is stopping");

    std::unique_lock lock(pending->mutex);
    // An async command may take minutes; wait as long as the host runs.
    while (!pending->answer) {
        if (m_stopping)
            return text_reply(503, "host is stopping");
        pending->cv.wait_for(lock, std::chrono::milliseconds(500));
    }
    app::Answer answer = std::move(*pending->answer);
    lock.unlock();

    auto encoded = app::wire::encode(std::move(answer));
    Response res;
    res.headers = { { "Access-Control-Allow-Origin", m_origin }, { "Cache-Control", "no-store" } };
    res.status = encoded.status;
    res.content_type = encoded.content_type;
    res.body.assign(encoded.body.begin(), encoded.body.end());
    return res;
}

bool Server::stream_events(Connection& conn, Request const& req)
{
    auto token = query_value(req.query, "token");
    if (!token || !token_ok(*token) || !origin_ok(req)) {
        conn.write_all(serialize(text_reply(403, "forbidden"), false));
        return false;
    }
    // Subscribe before the headers go out: once the page sees the stream
    // open, every later event reaches it.
    auto sub = m_hub.subscribe();
    std::string head = "HTTP/1.1 200 OK\r\n"
                       "Content-Type: text/event-stream\r\n"
                       "Cache-Control: no-store\r\n"
                       "Access-Control-Allow-Origin: "
        + m_origin + "\r\n"
                     "Connection: close\r\n\r\n"
                     "retry: 1000\n\n";
    if (!conn.write_all(head))
        return false;
    for (;;) {
        auto batch = sub->next(heartbeat_ms);
        if (!batch)
            break;
        std::string message = batch->empty() ? std::string(": ping\n\n") : "data: " + batch_json(*batch) + "\n\n";
        if (!conn.write_all(message))
            break;
    }
    sub->close();
    return false;
}

Response Server::assets(Request const& req) const
{
    auto asset = assets::serve(req.path);
    Response res;
    res.content_type = asset.content_type;
    res.headers = std::move(asset.headers);
    res.headers.emplace_back("Access-Control-Allow-Origin", m_origin);
    res.headers.emplace_back("Cache-Control", "no-cache");
    res.body.assign(asset.body.begin(), asset.body.end());
    return res;
}

std::optional<ReadFailure> Server::admit(Request const& req) const
{
    // DNS rebinding: a page of another site whose name now points here
    // still names its own host. Only our address and port are served.
    auto host = req.header("host");
    std::string port = ":" + std::to_string(m_port);
    if (!host || (*host != "127.0.0.1" + port && *host != "localhost" + port))
        return ReadFailure { 403, "forbidden" };
    // Bridge calls are refused before their body is read.
    if (req.method == "POST" && req.path.starts_with(invoke_prefix)) {
        auto token = req.header("x-zelt-token");
        if (!token || !token_ok(*token) || !origin_ok(req))
            return ReadFailure { 403, "forbidden" };
    }
    return std::nullopt;
}

bool Server::token_ok(std::string_view candidate) const
{
    // Constant-time comparison: the secret is what keeps other local
    // programs away from the host's commands.
    std::string_view secret = m_options.token;
    if (secret.empty() || candidate.size() != secret.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ secret[i]);
    return diff == 0;
}

bool Server::origin_ok(Request const& req) const
{
    // Browsers send Origin with every POST and with cross-origin event
    // streams; a page from anywhere else is refused even with the token.
    auto origin = req.header("origin");
    return !origin || *origin == m_origin || *origin == "http://localhost:" + std::to_string(m_port);
}

Response Server::text_reply(int status, std::string const& text) const
{
    Response res;
    res.status = status;
    res.content_type = "application/json";
    res.body = dump(nlohmann::json(text));
    res.headers = { { "Access-Control-Allow-Origin", m_origin }, { "Cache-Control", "no-store" } };
    return res;
}

} // namespace testhost
