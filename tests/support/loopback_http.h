/*
 * Serves loopback connections on a port the kernel picks, turning each into one parsed request for
 * a handler. The constructor binds, listens and starts the accept thread; that thread gives each
 * connection to a worker, which reads the head and the body Content-Length announces, logs the
 * request and calls the handler. The accept loop, the request reader and hold_open poll in 50 ms
 * steps so that they notice the stop flag the destructor sets. Handlers of overlapping connections
 * run at the same time, so state they share with the test needs its own lock.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one request per
// connection, each connection on its own thread, answered by a handler that
// writes to the socket itself (so it can stream, hold a stream open or
// announce more than it sends). Every request is logged.

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    // `name` must be in lower case, as the stored names are. A repeated header gives its first
    // value; a missing one gives "", the same as an empty one, and has_header tells the two apart.
    std::string header(std::string const& name) const
    {
        for (auto const& [k, v] : headers)
            if (k == name)
                return v;
        return {};
    }
    bool has_header(std::string const& name) const
    {
        for (auto const& [k, v] : headers)
            if (k == name)
                return true;
        return false;
    }
};

// Borrows the socket and the stop flag. serve closes the descriptor once the handler returns, so a
// handler must not keep the connection beyond its call.
class HttpConn {
public:
    HttpConn(int fd, std::atomic<bool> const& stopping) : m_fd(fd), m_stopping(stopping) { }

    // False once the peer is gone.
    bool send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
            // closed peer an error here instead of a SIGPIPE that would end the test process.
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // `headers` is empty or holds whole lines, each with its own line end, such as "X-A: 1\r\n",
    // because the blank line that ends the head is appended right after it.
    bool respond(int status, std::string const& headers, std::string_view body)
    {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n" + headers + "\r\n";
        return send(head) && send(body);
    }
    // Waits until the server stops or the peer closes.
    void hold_open()
    {
        while (!m_stopping) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 50) > 0) {
                char b[256];
                // Bytes the peer still sends are read and dropped; only end of file or an error
                // ends the wait.
                if (::recv(m_fd, b, sizeof b, 0) <= 0)
                    return;
            }
        }
    }

private:
    int m_fd;
    std::atomic<bool> const& m_stopping;
};

class LoopbackHttp {
public:
    using Handler = std::function<void(HttpRequest const&, HttpConn&)>;

    explicit LoopbackHttp(Handler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 64) != 0)
            throw std::runtime_error("listen failed");
        // The address left the port at 0, so bind chose a free one; it is read back here in
        // network byte order.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last: the loop needs the listening socket, and m_workers, which is declared
        // after m_accept, must already be built.
        m_accept = std::thread([this] { accept_loop(); });
    }
    // The order matters: the flag goes up first, then the accept thread is joined, since it alone
    // adds to m_workers, and only then are the workers joined. A handler that ignores the stop
    // delays this until it returns.
    ~LoopbackHttp()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_accept.join();
        for (auto& t : m_workers)
            t.join();
        ::close(m_listen);
    }

    int port() const { return m_port; }
    std::string base(std::string const& host = "127.0.0.1") const { return "http://" + host + ":" + std::to_string(m_port); }
    std::vector<HttpRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    void accept_loop()
    {
        while (!m_stopping) {
            pollfd p { m_listen, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        std::string data;
        std::size_t head_end = std::string::npos;
        char buf[65536];
        // The limit covers the whole request, not each read.
        auto const give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        HttpRequest req;
        std::size_t need = 0;
        for (;;) {
            // The 4 is the blank line that ends the head: with a head of 60 bytes and
            // Content-Length 5, the request is complete at 69 bytes.
            if (head_end != std::string::npos && data.size() >= head_end + 4 + need)
                break;
            pollfd p { fd, POLLIN, 0 };
            if (m_stopping || std::chrono::steady_clock::now() > give_up) {
                ::close(fd);
                return;
            }
            if (::poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            data.append(buf, static_cast<size_t>(n));
            // The search covers all data so far, so an end mark split over two reads is still
            // found.
            if (head_end == std::string::npos && (head_end = data.find("\r\n\r\n")) != std::string::npos) {
                parse_head(data.substr(0, head_end), req);
                auto cl = req.header("content-length");
                need = cl.empty() ? 0 : std::stoul(cl);
            }
        }
        req.body = data.substr(head_end + 4, need);
        {
            // Logged before the handler runs, so a test that has its response also finds the
            // request in requests().
            std::lock_guard lock(m_mutex);
            m_log.push_back(req);
        }
        HttpConn conn(fd, m_stopping);
        m_handler(req, conn);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    static void parse_head(std::string const& head, HttpRequest& req)
    {
        std::size_t pos = head.find("\r\n");
        std::string const first = head.substr(0, pos);
        auto sp1 = first.find(' ');
        auto sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4 on.
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // `pos` stands on the line end before the next header. The last header has none after it,
        // so `next` is npos and the rest of the head is taken.
        while (pos != std::string::npos && pos < head.size()) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            pos = next;
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(0, 1);
            req.headers.emplace_back(name, value);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_accept;
    std::vector<std::thread> m_workers;
    // Guards m_log, which workers append to while the test reads it.
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_log;
};

} // namespace testsupport
