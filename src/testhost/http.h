#pragma once
// A deliberately small HTTP/1.1 server side for the browser test host: one
// request at a time per connection, Content-Length bodies only, bounded
// sizes, and nothing that can crash on malformed input. It serves loopback
// clients (a headless browser and test scripts), never the network.

#include "util/result.h"

#include "app_core/wire.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace testhost {

inline constexpr std::size_t max_head_bytes = 64 * 1024;
inline constexpr std::size_t max_body_bytes = app::wire::max_body;

using HeaderList = std::vector<std::pair<std::string, std::string>>; // names lower-case

struct Request {
    std::string method;
    std::string target; // as sent: "/assets/x.js?v=1"
    std::string path;   // target without query and fragment
    std::string query;  // after '?', without the fragment
    HeaderList headers;
    std::vector<std::uint8_t> body;
    bool keep_alive = true;

    std::optional<std::string> header(std::string_view lower_name) const;
};

// Why a request could not be read: the status to answer with (0 when the
// connection simply ended or timed out and nothing should be written).
struct ReadFailure {
    int status = 0;
    std::string text;
};

// Parses a request head (request line and header lines, without the blank
// line). Fails with status 400, 501 (chunked bodies) or 505.
struct Head {
    Request request;
    std::size_t content_length = 0;
};
util::Result<Head> parse_head(std::string_view head);

// A client socket with its read buffer. Owns the descriptor.
class Connection {
public:
    explicit Connection(int fd);
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    int fd() const { return m_fd; }

    // Reads one whole request (head and body). Blocks; the socket's receive
    // timeout ends an idle wait, and a head that is not complete within
    // `head_deadline` of its first byte ends the connection, so a stalled or
    // trickling client cannot hold a connection slot. `admit` sees the head
    // before any body byte is read; a failure it returns is the answer
    // (the connection then closes with the body unread).
    using Admit = std::function<std::optional<ReadFailure>(Request const&)>;
    std::variant<Request, ReadFailure> read_request(Admit const& admit = {});

    static constexpr std::chrono::seconds head_deadline { 10 };

    // Writes all bytes; false when the peer is gone.
    bool write_all(std::string_view data);
    bool write_all(std::uint8_t const* data, std::size_t size);

private:
    int m_fd;
    std::string m_buffer; // bytes read past the previous request
};

struct Response {
    int status = 200;
    std::string content_type;
    HeaderList headers; // extra headers, written as given
    std::string body;
};

// Serialises status line, headers (with Content-Length and Connection) and
// body into one buffer.
std::string serialize(Response const& response, bool keep_alive);

std::string_view status_text(int status);


// The value of `name` in a query string ("a=1&token=x"), percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

} // namespace testhost
