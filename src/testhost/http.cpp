/*
 * Reads HTTP/1.x requests from a socket and turns responses into bytes. A connection collects
 * input in a buffer until the head is complete, has it parsed into a request and a body length,
 * lets the caller's check refuse it, and only then reads the body. Bytes past the body stay in the
 * buffer and begin the next request, so everything depends on the body length being unambiguous.
 * Parse errors carry the HTTP status to answer with; a failure of status 0 means the connection
 * ends without an answer.
 */
#include "testhost/http.h"

#include "util/percent.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace testhost {

namespace {

std::string lower(std::string_view s)
{
    // The cast to unsigned char matters below: std::tolower is undefined for negative values,
    // which bytes above 127 can be.
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool is_token_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // The range test must come first: strchr also matches the terminating null, so a zero byte
    // would count as a separator only by accident of that rule.
    return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}


util::Error bad(std::string text, int status = 400)
{
    // The status travels in the error's code field.
    return util::Error { std::move(text), status };
}

} // namespace

// Names are compared exactly, so the argument must be lower case, as parse_head stores them. Of
// repeated headers the first wins.
std::optional<std::string> Request::header(std::string_view lower_name) const
{
    for (auto const& [k, v] : headers)
        if (k == lower_name)
            return v;
    return std::nullopt;
}

// Expects the head without its closing blank line. Everything kept is copied out of the view, so
// the caller may discard its buffer afterwards.
util::Result<Head> parse_head(std::string_view head)
{
    Head out;
    auto& req = out.request;

    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::string_view rest = line_end == std::string_view::npos ? std::string_view {} : head.substr(line_end + 2);

    // Request line: METHOD SP target SP HTTP/1.x
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are accepted: "GET /a b HTTP/1.1" has a third and is refused rather than
    // guessed at.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return bad("malformed request line");
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    if (req.method.empty() || !std::all_of(req.method.begin(), req.method.end(), is_token_char))
        return bad("malformed method");
    if (req.target.empty() || req.target.front() != '/')
        return bad("request target must be a path");
    for (char c : req.target)
        if (static_cast<unsigned char>(c) <= 32 || c == 127)
            return bad("control character in request target");
    if (version == "HTTP/1.1")
        req.keep_alive = true;
    else if (version == "HTTP/1.0")
        req.keep_alive = false;
    else
        return bad("unsupported HTTP version", 505);

    std::string_view target = req.target;
    // The fragment goes before the query is looked for, so a '?' inside it does not count:
    // "/a?x=1#b?c" gives path "/a" and query "x=1". The path is left percent-encoded.
    if (auto hash = target.find('#'); hash != std::string_view::npos)
        target = target.substr(0, hash);
    if (auto q = target.find('?'); q != std::string_view::npos) {
        req.query = std::string(target.substr(q + 1));
        target = target.substr(0, q);
    }
    req.path = std::string(target);

    bool have_length = false;
    while (!rest.empty()) {
        auto e = rest.find("\r\n");
        std::string_view h = rest.substr(0, e);
        rest = e == std::string_view::npos ? std::string_view {} : rest.substr(e + 2);
        if (h.empty())
            continue;
        auto colon = h.find(':');
        if (colon == 0 || colon == std::string_view::npos)
            return bad("malformed header line");
        std::string_view name = h.substr(0, colon);
        // A space is no token character, so this also refuses "Host : x" and continuation lines
        // that start with a blank.
        if (!std::all_of(name.begin(), name.end(), is_token_char))
            return bad("malformed header name");
        std::string_view value = trim(h.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127)
                return bad("control character in header value");
        std::string key = lower(name);
        if (key == "content-length") {
            std::size_t n = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The whole value must be digits: "5x", "+5" and "5, 5" fail here, as does a number
            // too large for size_t.
            if (ec != std::errc {} || p != value.data() + value.size() || value.empty())
                return bad("malformed Content-Length");
            // Repeats are accepted when they agree. Two different lengths would leave it unclear
            // where the body ends and the next request starts.
            if (have_length && n != out.content_length)
                return bad("conflicting Content-Length");
            have_length = true;
            out.content_length = n;
        } else if (key == "transfer-encoding") {
            // Refused whatever its value, because the body is read by Content-Length alone.
            return bad("chunked request bodies are not supported", 501);
        } else if (key == "connection") {
            std::string v = lower(value);
            // Overrides the version's default; "close" wins when one value holds both words.
            if (v.find("close") != std::string::npos)
                req.keep_alive = false;
            else if (v.find("keep-alive") != std::string::npos)
                req.keep_alive = true;
        }
        req.headers.emplace_back(std::move(key), std::string(value));
    }
    // Must be checked before returning, since read_request reserves this many bytes up front.
    if (out.content_length > max_body_bytes)
        return bad("request body too large", 413);
    return out;
}

Connection::Connection(int fd) : m_fd(fd) { }

Connection::~Connection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::variant<Request, ReadFailure> Connection::read_request(Admit const& admit)
{
    // Read until the blank line that ends the head.
    std::size_t end;
    // The deadline runs from the head's first byte, so idling between requests does not count. It
    // is tested between reads and does not interrupt a blocked recv.
    std::optional<std::chrono::steady_clock::time_point> started;
    if (!m_buffer.empty())
        started = std::chrono::steady_clock::now();
    for (;;) {
        end = m_buffer.find("\r\n\r\n");
        if (end != std::string::npos)
            break;
        if (started && std::chrono::steady_clock::now() - *started > head_deadline)
            return ReadFailure { 0, {} };
        if (m_buffer.size() > max_head_bytes)
            return ReadFailure { 431, "request head too large" };
        char chunk[16 * 1024];
        ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of stream, reset or idle timeout. A half-sent head gets no
            // answer either: the peer is gone or stalled.
            return ReadFailure { 0, {} };
        }
        if (!started)
            started = std::chrono::steady_clock::now();
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // The blank line can arrive in the same chunk that crosses the limit, and the loop then leaves
    // before its own size check.
    if (end > max_head_bytes)
        return ReadFailure { 431, "request head too large" };

    auto head = parse_head(std::string_view(m_buffer).substr(0, end));
    if (!head)
        return ReadFailure { head.error().code, head.message() };
    // Drops the head and the four bytes of its blank line. This has to wait until parse_head is
    // done, as it reads from this buffer.
    m_buffer.erase(0, end + 4);

    Request req = std::move(head->request);
    if (admit) {
        // The check sees the head with an empty body. After a refusal the body is still unread,
        // partly in m_buffer, so the connection cannot be used for another request.
        if (auto refused = admit(req)) {
            req.keep_alive = false;
            return *refused;
        }
    }
    std::size_t want = head->content_length;
    req.body.reserve(want);
    // With a length of 10 and 14 bytes buffered, 10 go to the body and 4 stay for the next
    // request.
    std::size_t from_buffer = std::min(want, m_buffer.size());
    req.body.insert(req.body.end(), m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(from_buffer));
    m_buffer.erase(0, from_buffer);
    while (req.body.size() < want) {
        std::size_t left = want - req.body.size();
        std::size_t old = req.body.size();
        // Grows by at most 1 MiB a step, then shrinks to what arrived.
        req.body.resize(old + std::min<std::size_t>(left, 1 << 20));
        ssize_t n = ::recv(m_fd, req.body.data() + old, req.body.size() - old, 0);
        if (n < 0 && errno == EINTR) {
            // The body's size doubles as the count of bytes received, so the unfilled growth must
            // be undone before trying again.
            req.body.resize(old);
            continue;
        }
        if (n <= 0)
            return ReadFailure { 0, {} };
        req.body.resize(old + static_cast<std::size_t>(n));
    }
    return req;
}

bool Connection::write_all(std::string_view data)
{
    return write_all(reinterpret_cast<std::uint8_t const*>(data.data()), data.size());
}

bool Connection::write_all(std::uint8_t const* data, std::size_t size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string_view status_text(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

std::string serialize(Response const& r, bool keep_alive)
{
    std::string out;
    out.reserve(256 + r.body.size());
    out += "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(status_text(r.status)) + "\r\n";
    if (!r.content_type.empty())
        out += "Content-Type: " + r.content_type + "\r\n";
    for (auto const& [k, v] : r.headers)
        out += k + ": " + v + "\r\n";
    // Written for an empty body too, so that on a kept connection the client knows where the
    // response ends.
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += r.body;
    return out;
}


// The first matching key wins: in "a=1&b&a=2", "a" gives "1", "b" gives an empty string and "c"
// gives nothing. Pairs are split before decoding, so an encoded "%26" stays inside its value.
std::optional<std::string> query_value(std::string_view query, std::string_view name)
{
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view {} : query.substr(amp + 1);
        auto eq = pair.find('=');
        std::string_view key = pair.substr(0, eq);
        if (util::percent_decode(key) == name)
            return util::percent_decode(eq == std::string_view::npos ? std::string_view {} : pair.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace testhost
