#pragma once
// One HTTP request made by the host on the page's behalf, with libcurl.
//
// A Transfer starts at once on a thread it is given (the runtime's pool in
// the product) and runs its own curl multi loop there. The caller waits for
// the response head, then reads the body chunk by chunk as it arrives: the
// loop never collects a whole body. When the reader falls behind, the loop
// pauses the connection once `high_water` bytes wait, so memory stays flat
// however large the body is. cancel() ends the transfer from any thread;
// the loop notices at once (it is woken), closes the connection and ends.
//
// Every address the transfer connects to is first passed to `check_url`:
// the request's own URL before any network I/O, and the target of each
// redirect before it is followed. Only http and https are spoken. Cookies
// live in one in-memory store shared by every transfer of the process and
// never written to disk. Proxies come from the environment as curl reads
// them (http_proxy, https_proxy, all_proxy, no_proxy).
//
// Threads: every member may be called from any thread; wait_head and read
// block their caller, on_head and on_read never do.

#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http_fetch {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Redirect {
    Follow, // up to 20 hops, each checked
    Error,  // a redirect fails the request
    Manual, // the redirect response itself is the answer
};

struct Request {
    std::string method = "GET";
    std::string url;
    HeaderList headers; // as the page gave them
    Bytes body;
    bool has_body = false;
    Redirect redirect = Redirect::Follow;
};

struct ResponseHead {
    int status = 0;
    std::string status_text;
    std::string url; // after redirects
    HeaderList headers; // names in lower case, in arrival order
};

struct Options {
    std::size_t high_water = 4u << 20; // bytes buffered before the connection pauses
    std::chrono::seconds connect_timeout { 30 };
    // A transfer whose head or body waits unread this long is given up (a
    // page that went away without cancelling).
    std::chrono::seconds abandon_after { 600 };
};

using UrlCheck = std::function<util::Result<void>(std::string const& url)>;
// Runs a job on another thread; false when no thread can be had.
using Spawn = std::function<bool(std::function<void()>)>;

// A Spawn that starts a detached thread of its own for each job (false when
// the system refuses one): a transfer's loop then takes no pooled thread.
bool on_own_thread(std::function<void()> job);

// The text of a request that was cancelled.
inline constexpr char const* cancelled_text = "Request cancelled";

class Transfer {
public:
    // Checks the request (method, header names and values, the URL through
    // `check_url`) and, when it passes, starts it on `spawn`. Fails with the
    // check's own text; nothing has touched the network then.
    static util::Result<std::shared_ptr<Transfer>> start(Request request, UrlCheck check_url, Spawn spawn, Options options = {});

    // Blocks until the response head is known or the transfer fails.
    util::Result<ResponseHead> wait_head();

    // Blocks until body bytes are there (at most `max`), the body has ended
    // (nothing), or the transfer failed or was cancelled (an error).
    util::Result<std::optional<Bytes>> read(std::size_t max = 1u << 20);

    // The same two without holding a thread: `done` gets what wait_head or
    // read would answer, once, on this thread when it is known now, else on
    // the transfer's thread (or the one that cancels). One waiter of each
    // kind at a time; a second one is answered with an error at once.
    // Neither blocks; `done` must not block either.
    void on_head(std::function<void(util::Result<ResponseHead>)> done);
    void on_read(std::size_t max, std::function<void(util::Result<std::optional<Bytes>>)> done);

    // Ends the transfer; waiting readers get cancelled_text. Idempotent.
    void cancel();

    // True once the loop has ended (body complete, failure or cancel).
    bool finished() const;

    struct State;
    explicit Transfer(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    ~Transfer();

private:
    std::shared_ptr<State> m_state;
};

// Validation used by start(): a method is an HTTP token; a header name a
// token and its value free of CR, LF and NUL.
bool valid_method(std::string const& method);
bool valid_header(std::string const& name, std::string const& value);

} // namespace http_fetch
