#pragma once
// A JSON-RPC channel to a child that speaks one JSON text per line on its
// standard input and output (Codex's app-server, ACP agents).
//
// Requests go out through the kit's stdin writer thread, so neither a
// caller nor the engine's output reader ever blocks on the child's input:
// a reader that answers a server request while a megabyte-long request is
// still being written does not wait for it, and a child that floods its
// output while not reading its input cannot deadlock the two. Each call
// registers a reply slot under a fresh id (1, 2, ...) and waits on it with
// its own time-out; the engine's output reader hands replies over with
// resolve(). A reply after its caller gave up finds no slot and is dropped.
// close() fails every waiting call and every later one with the engine's
// closed text.
//
// The channel leaves the texts to the engine: a failure says its kind
// (time-out, closed, an error reply, a write that could not be queued) and
// carries the error reply's message, the closed text or the write error.
//
// Threads: every member may be called from any thread. The pending map's
// lock is held only to add or take a slot, never across a wait or a write.

#include "engine_kit/stdin_channel.h"
#include "util/fd.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine_kit::jsonrpc {

using Json = nlohmann::ordered_json;

enum class Failure {
    Timeout, // the time-out passed without a reply
    Closed,  // the channel was closed before or while waiting
    Remote,  // the child answered with an error
    Write,   // the request could not be queued for writing
};

struct CallError {
    Failure kind;
    std::string text; // the error reply's message, the closed text, the write error; empty for a time-out
};

class Reply {
public:
    Reply(Json value) : m_value(std::move(value)) { }
    Reply(CallError error) : m_error(std::move(error)) { }
    bool ok() const { return m_value.has_value(); }
    Json const& value() const { return *m_value; }
    Json& value() { return *m_value; }
    CallError const& error() const { return *m_error; }

private:
    std::optional<Json> m_value;
    std::optional<CallError> m_error;
};

// One line the child printed, classified.
struct Incoming {
    enum class Kind { Response, Request, Notification, Other };
    Kind kind = Kind::Other;
    std::uint64_t id = 0;         // Response
    Json raw_id;                  // Request: the id as sent, any JSON type
    std::string method;           // Request, Notification
    Json params;                  // Request, Notification (null when absent)
    std::optional<Json> result;   // Response: the result (null when absent)
    std::string error;            // Response: the error's message or JSON text
    bool is_error = false;        // Response: an error reply
};

// Parses one line: not JSON, or a response whose id is not a non-negative
// 64-bit integer, is Other. A member "id" with a "method" is a request, a
// "method" alone a notification.
Incoming parse_incoming(std::string_view line);

// The compact one-line form of a message, with its line feed. Strings that
// are not valid UTF-8 are written with U+FFFD rather than failing.
std::string frame(Json const& message);

struct ChannelOptions {
    bool jsonrpc_field = true; // write "jsonrpc": "2.0" in requests and replies
    StdinOptions stdin_options;
};

class Channel {
public:
    // Starts the writer over the child's standard input.
    static std::shared_ptr<Channel> start(util::Fd child_stdin, ChannelOptions options = {});
    // Speaks through a writer that is already running (a turn's own, whose
    // owner closes it too); options.stdin_options are not used.
    static std::shared_ptr<Channel> over(std::shared_ptr<StdinChannel> writer, ChannelOptions options = {});

    // Sends {"jsonrpc", "id", "method", "params"} and waits up to `timeout`.
    Reply call(std::string const& method, Json params, std::chrono::milliseconds timeout);

    // Sends a notification {"jsonrpc", "method", "params"} (params left out
    // when null).
    util::Result<void> notify(std::string const& method, Json params = nullptr);
    // Answers a request of the child: {"jsonrpc", "id", "result"} or
    // {"jsonrpc", "id", "error": {"code", "message"}}.
    util::Result<void> respond(Json const& id, Json result);
    util::Result<void> respond_error(Json const& id, int code, std::string const& message);
    // Writes any message as it is.
    util::Result<void> write(Json const& message);

    // Hands a response line over to its waiting caller.
    void resolve(Incoming const& response);

    // Closes the channel: every waiting and later call fails with Closed
    // and `closed_text`; the writer stops. Only the first close counts.
    void close(std::string closed_text);
    bool closed() const { return m_closed.load(); }
    // Waits until queued writes are out (tests, orderly shutdown).
    bool flush(std::chrono::milliseconds limit) { return m_stdin->flush(limit); }

    std::size_t pending_count();

    struct Slot;

private:
    Channel(std::shared_ptr<StdinChannel> stdin_channel, ChannelOptions options);

    std::shared_ptr<StdinChannel> m_stdin;
    ChannelOptions m_options;
    std::atomic<std::uint64_t> m_next_id { 1 };
    std::atomic<bool> m_closed { false };
    std::mutex m_lock; // m_pending and m_closed_text
    std::map<std::uint64_t, std::shared_ptr<Slot>> m_pending;
    std::string m_closed_text;
};

} // namespace engine_kit::jsonrpc
