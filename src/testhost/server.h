#pragma once
// The browser test host's HTTP server: the embedded web interface and the
// page's command and event bridge on one loopback origin, so a headless
// browser can run the real page against the real host core.
//
//   GET  <any path>                  the embedded assets (assets::serve)
//   POST /__zelt/invoke/<name>       one page call (header x-zelt-token)
//   GET  /__zelt/events?token=<t>    the host's events as Server-Sent Events,
//                                    each message one JSON batch
//
// Listens on 127.0.0.1 only. Every bridge request must carry the per-run
// secret token; a request from another origin, or naming another host
// than 127.0.0.1 or localhost with our port, is refused. One thread per
// connection; page calls are handed to the main loop, which runs the
// dispatcher as the window shell's main thread does.

#include "app_core/host.h"
#include "testhost/event_hub.h"
#include "testhost/http.h"
#include "testhost/main_loop.h"
#include "util/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace testhost {

class Server {
public:
    struct Options {
        std::uint16_t port = 0; // 0: any free port
        std::string token;      // the per-run secret
    };

    static util::Result<std::unique_ptr<Server>> create(Options options, app::Host& host, MainLoop& loop, EventHub& hub);
    ~Server();
    Server(Server const&) = delete;
    Server& operator=(Server const&) = delete;

    std::uint16_t port() const { return m_port; }

    // Starts accepting connections on a thread of its own.
    void start();

    // Stops accepting, ends every connection and event stream, and waits up
    // to `grace_ms` for the connection threads. Returns true when all ended.
    bool stop(int grace_ms);

    static constexpr std::size_t max_connections = 128;

private:
    Server(Options options, app::Host& host, MainLoop& loop, EventHub& hub, int listen_fd, std::uint16_t port);

    void accept_loop();
    void serve(int fd);
    // Handles one request; false when the connection must close afterwards.
    bool handle(Connection& conn, Request& req);
    Response invoke(Request& req);
    bool stream_events(Connection& conn, Request const& req);
    Response assets(Request const& req) const;

    // The checks made on a request's head, before its body is read: the
    // Host header, and the token and origin of bridge calls.
    std::optional<ReadFailure> admit(Request const& req) const;
    bool token_ok(std::string_view candidate) const;
    bool origin_ok(Request const& req) const;
    Response text_reply(int status, std::string const& text) const;

    Options m_options;
    app::Host& m_host;
    MainLoop& m_loop;
    EventHub& m_hub;
    int m_listen_fd;
    std::uint16_t m_port;
    std::string m_origin; // "http://127.0.0.1:<port>"
    std::thread m_accept_thread;

    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<int> m_connections; // live client sockets
};

} // namespace testhost
