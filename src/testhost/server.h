#pragma once
// The browser test host's HTTP server (libsoup's SoupServer on the main
// loop): the embedded web interface and the page's command and event bridge
// on one loopback origin, so a headless browser can run the real page
// against the real host core.
//
//   GET  <any path>                  the embedded assets (assets::serve)
//   POST /__zelt/invoke/<name>       one page call over the wire
//                                    (app_core/wire.h; header x-zelt-token)
//   GET  /__zelt/events?token=<t>    the host's events as Server-Sent Events,
//                                    each message one JSON batch
//
// Listens on 127.0.0.1 only. A request naming another host than 127.0.0.1
// or localhost with our port is refused (DNS rebinding). Every bridge
// request must carry the per-run secret token, checked with the origin
// before any body is read. Connections are served asynchronously, so idle
// or slow clients never hold others up.
//
// Threads: create, start and stop on the main loop's thread.

#include "app_core/host.h"
#include "testhost/event_hub.h"
#include "testhost/main_loop.h"
#include "util/result.h"

#include <cstdint>
#include <memory>
#include <string>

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

    std::uint16_t port() const;

    // Kept for the callers' shape: the server accepts from creation on.
    void start() { }

    // Stops accepting and ends every event stream. Returns true.
    bool stop(int grace_ms);

    struct Impl;

private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace testhost
