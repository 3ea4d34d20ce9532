/*
 * Accepts loopback connections on one thread and hands each to a detached thread, which reads a
 * request, runs the handler on it and closes the socket. The handler gets an HttpConn and must
 * write the status line, headers and body itself. Handlers of different connections can run at the
 * same time, so state they share needs its own locking. The destructor first ends the accept
 * thread, then waits for the count of active connections to reach zero, so a handler that does not
 * return blocks it.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the host's HTTP client:
// one thread per connection, one request per connection, the answer
// written by the test's handler as raw bytes, so a test can send chunks
// with pauses, stall, or drop the connection mid-body.

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct HttpRequest {
    std::string method, target;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

// Borrows the descriptor and does not close it; serve closes it after the handler returns, so a
// handler must not keep the connection for later.
class HttpConn {
public:
    explicit HttpConn(int fd) : m_fd(fd) { }
    // False once the peer has gone.
    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that
            // could end the test process. A send may take only part of the bytes, hence the loop.
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool chunk(std::string_view data)
    {
        char size[32];
        // The size line is hexadecimal: 26 bytes of data give "1a". Empty data would produce the
        // same bytes as end_chunks and so end the body.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        return write(size) && write(data) && write("\r\n");
    }
    bool end_chunks() { return write("0\r\n\r\n"); }
    // True when the peer closed its side (waits up to `ms`).
    bool peer_closed(int ms)
    {
        pollfd p { m_fd, POLLIN | POLLRDHUP, 0 };
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char c;
        // Readable can mean data or end of stream; a peek that returns 0 means the latter, and
        // peeking leaves any data unread.
        return (p.revents & (POLLRDHUP | POLLHUP)) || ::recv(m_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

private:
    int m_fd;
};

class HttpServer {
public:
    using Handler = std::function<void(HttpRequest const&, HttpConn&)>;

    explicit HttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays zero, so the kernel picks a free one and getsockname reads it back below;
        // test servers running side by side do not collide.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started in the constructor body, when every member is initialised, including the mutex
        // and counter declared after m_accept.
        m_accept = std::thread([this] { accept_loop(); });
    }
    ~HttpServer()
    {
        // Set before the shutdown, which wakes the blocked accept4 with an error: the loop must
        // then find the flag true to return instead of trying again.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        // Joined before the close, so the thread cannot use a descriptor number that has been
        // given out again, and before the wait, so no new connection can raise m_active.
        m_accept.join();
        ::close(m_fd);
        // Connection threads are detached; wait until the last has ended.
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [&] { return m_active == 0; });
    }
    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int requests() const { return m_requests.load(); }

private:
    void accept_loop()
    {
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (m_stop)
                    return;
                continue;
            }
            {
                // Counted before the thread starts; otherwise the destructor could see zero while
                // a connection thread is still about to use this object.
                std::lock_guard lock(m_mutex);
                ++m_active;
            }
            std::thread([this, c] {
                serve(c);
                // The lock is held through the notification, so the destructor cannot finish and
                // destroy m_idle while notify_all is running.
                std::lock_guard lock(m_mutex);
                if (--m_active == 0)
                    m_idle.notify_all();
            }).detach();
        }
    }
    void serve(int fd)
    {
        std::string data;
        char buf[65536];
        std::size_t head_end;
        // The head may arrive in several pieces. A peer that leaves before the blank line is
        // neither counted nor passed to the handler.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
        HttpRequest r;
        std::string head = data.substr(0, head_end);
        auto line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        r.method = first.substr(0, sp1);
        // In "GET /a?b=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters
        // from position 4.
        r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto e = head.find("\r\n", pos);
            if (e == std::string::npos)
                e = head.size();
            std::string l = head.substr(pos, e - pos);
            auto colon = l.find(':');
            if (colon != std::string::npos) {
                std::string k = l.substr(0, colon);
                for (auto& ch : k)
                    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::string v = l.substr(colon + 1);
                while (!v.empty() && v.front() == ' ')
                    v.erase(0, 1);
                // A repeated header keeps its last value.
                r.headers[k] = v;
            }
            pos = e + 2;
        }
        // Bytes received together with the head already belong to the body; the loop below fetches
        // only what content-length says is still lacking.
        r.body = data.substr(head_end + 4);
        std::size_t want = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        while (r.body.size() < want) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        // Raised before the handler runs, so a test can see the request counted while its answer
        // is still being written.
        ++m_requests;
        HttpConn conn(fd);
        m_handler(r, conn);
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }

    Handler m_handler;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_requests { 0 };
    std::thread m_accept;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0; // connection threads still running, guarded by m_mutex
};

} // namespace testsupport
