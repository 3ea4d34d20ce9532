#pragma once
// The client end of the Agent Client Protocol (JSON-RPC 2.0, one compact
// JSON object per line) to one Grok agent child.
//
// One Acp serves one child for the child's life. Its reader thread queues
// every output line; the thread that calls request() empties the queue
// while it waits, parsing each line (a line that is not JSON is skipped),
// so exactly one request is pending at a time,
// its deadline is fixed when it is sent (nothing that arrives meanwhile
// extends it), the agent's notifications reach the caller's handler on the
// caller's own thread in arrival order, and the agent's own requests
// (tool-permission questions and anything else) are answered here.
//
// The child's standard input is a StdinHandle shared with whoever stops
// the turn: writes go through the engine kit's writer thread (no caller
// blocks on a child that stops reading), and a closed handle refuses
// every later write with "stdin kapalı".
//
// Threads: request() is called by one thread at a time per Acp. The
// handle's members may be called from any thread.

#include "engine_kit/jsonrpc.h"
#include "util/fd.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace byo_grok {

using Json = nlohmann::ordered_json;

// The child's standard input, shared by the Acp, the turn record and the
// stop. Closing is final: only the first close counts.
class StdinHandle {
public:
    explicit StdinHandle(util::Fd child_stdin, std::string log_name = {});
    // Over a writer that already runs (a turn's, which its stop closes too).
    explicit StdinHandle(std::shared_ptr<engine_kit::StdinChannel> writer);

    // Writes one compact JSON line; "stdin kapalı" once closed, otherwise
    // the system's text when the writer has broken (the child has gone).
    util::Result<void> write_line(Json const& message);
    void close();
    bool closed() const { return m_channel->closed(); }

private:
    std::shared_ptr<engine_kit::jsonrpc::Channel> m_channel;
};

inline constexpr std::string_view stdin_closed_text = "stdin kapalı";

// Why one request failed.
struct AcpErr {
    enum class Kind { Rpc, Closed, Timeout, Other };
    Kind kind = Kind::Other;
    Json error;       // Rpc: the response's "error" member as received
    std::string text; // Other

    static AcpErr rpc(Json e) { return { Kind::Rpc, std::move(e), {} }; }
    static AcpErr closed() { return { Kind::Closed, nullptr, {} }; }
    static AcpErr timeout() { return { Kind::Timeout, nullptr, {} }; }
    static AcpErr other(std::string t) { return { Kind::Other, nullptr, std::move(t) }; }

    // The text shown to the user.
    std::string message() const;
};

inline constexpr std::string_view closed_text = "Grok beklenmedik biçimde kapandı.";
inline constexpr std::string_view timeout_text = "Grok zamanında yanıt vermedi.";

using AcpResult = std::variant<Json, AcpErr>;
inline bool failed(AcpResult const& r) { return std::holds_alternative<AcpErr>(r); }

class Acp {
public:
    // Starts the reader thread on the child's standard output. The thread
    // outlives the Acp until the output ends (the child's group is killed
    // by its owner), dropping what it reads once the Acp is gone.
    Acp(std::shared_ptr<StdinHandle> in, util::Fd child_stdout);
    ~Acp();
    Acp(Acp const&) = delete;
    Acp& operator=(Acp const&) = delete;

    using Handler = std::function<void(Json const& notification)>;

    // Sends one request and waits for its answer: the response's "result"
    // (null when absent) or why there is none. No timeout: no deadline.
    AcpResult request(std::string const& method, Json params, std::optional<std::chrono::milliseconds> timeout,
        Handler const& on_notification = {});

    struct Queue;

private:
    void answer_agent_request(Json const& message);
    // The next message in arrival order, from those already taken or, when
    // none is left, from the queue (waiting up to the deadline); none when
    // the output ended or `timed_out`.
    std::optional<Json> next(bool has_deadline, std::chrono::steady_clock::time_point deadline, bool& timed_out);

    std::shared_ptr<StdinHandle> m_in;
    std::shared_ptr<Queue> m_queue;
    std::deque<std::string> m_taken; // lines taken from the queue, not yet handled (the requesting thread's)
    std::uint64_t m_next_id = 1;
};

// The text of a JSON-RPC error object.
std::string rpc_error_text(Json const& error);

// True when an error says that the session does not exist (and is not a
// login or tool problem that only mentions a session).
bool is_missing_session(Json const& error);

// The params of "initialize": protocol 1, no file access and no terminal
// offered, and this client's name and version.
Json initialize_params();

// The answer to a "session/request_permission" request's params: the
// service's tools are allowed (allow_once preferred), everything else
// refused (reject_once preferred); "cancelled" when no option fits. The
// tool is judged by what names it, as the gate judges it, never by text
// found elsewhere in the call: a shell command that mentions a service
// tool is still a shell command.
Json permission_result(Json const& params);

} // namespace byo_grok
