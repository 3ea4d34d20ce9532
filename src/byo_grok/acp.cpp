/*
 * Holds the client's half of a JSON-RPC conversation with one agent child. A request is written
 * through the shared StdinHandle, while a reader thread pushes the child's output lines into a
 * queue; request() then draws messages from next(), passing notifications to its handler and
 * answering the agent's own requests, until the response with its id arrives, the deadline passes
 * or the output ends. The queue's mutex guards what the two threads share, and the lines already
 * taken belong to the requesting thread alone. Permission questions are decided by the same
 * gate_allows that serves the pre-tool hook.
 */
#include "byo_grok/acp.h"

#include "byo_grok/gate.h"
#include "engine_kit/line_reader.h"
#include "vz_version.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace byo_grok {

// ---- standard input ----------------------------------------------------------

StdinHandle::StdinHandle(util::Fd child_stdin, std::string log_name)
    : m_channel(engine_kit::jsonrpc::Channel::start(std::move(child_stdin),
          engine_kit::jsonrpc::ChannelOptions { .stdin_options = { .log_name = std::move(log_name) } }))
{
}

StdinHandle::StdinHandle(std::shared_ptr<engine_kit::StdinChannel> writer)
    : m_channel(engine_kit::jsonrpc::Channel::over(std::move(writer)))
{
}

util::Result<void> StdinHandle::write_line(Json const& message)
{
    if (m_channel->closed())
        return util::Error { std::string(stdin_closed_text) };
    return m_channel->write(message);
}

void StdinHandle::close() { m_channel->close(std::string(stdin_closed_text)); }

// ---- errors --------------------------------------------------------------------

std::string AcpErr::message() const
{
    switch (kind) {
    case Kind::Rpc:
        return rpc_error_text(error);
    case Kind::Closed:
        return std::string(closed_text);
    case Kind::Timeout:
        return std::string(timeout_text);
    case Kind::Other:
        break;
    }
    return text;
}

namespace {

// Accepts any JSON value: a non-object, an absent key and a value that is not a string all give
// none, so callers need no type checks of their own.
std::optional<std::string> string_at(Json const& object, char const* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string compact(Json const& value)
{
    std::string text = engine_kit::jsonrpc::frame(value);
    // The frame is a whole protocol line; its last character, the line end, is not part of the
    // value.
    text.pop_back();
    return text;
}

std::string lower_ascii(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // of non-ASCII text have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// Prefers the most specific text: data.message, then data itself when it is a string, then message
// with data.detail, then message alone, and at last the whole value as JSON. For example, message
// "Failed" with data {"detail":"quota"} gives "Failed (quota)", but with data {"message":"quota"}
// it gives just "quota".
std::string rpc_error_text(Json const& e)
{
    auto data = e.is_object() ? e.find("data") : e.end();
    bool const has_data = e.is_object() && data != e.end();
    if (has_data) {
        if (auto inner = string_at(*data, "message"))
            return *inner;
        if (data->is_string())
            return data->get<std::string>();
    }
    auto message = string_at(e, "message");
    if (message && has_data)
        if (auto detail = string_at(*data, "detail"))
            return *message + " (" + *detail + ")";
    if (message)
        return *message;
    return compact(e);
}

bool is_missing_session(Json const& e)
{
    // This code settles the matter before any words are looked at, so a message that also mentions
    // a tool or login does not undo it.
    if (e.is_object()) {
        auto code = e.find("code");
        if (code != e.end() && code->is_number_integer() && code->get<std::int64_t>() == -32002)
            return true;
    }
    // Both texts are searched because rpc_error_text may return only what is in data and leave the
    // top-level message out.
    std::string const text = lower_ascii(string_at(e, "message").value_or("") + " " + rpc_error_text(e));
    auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    // These words must veto before the phrases are tried: "session not found, login required" is a
    // login problem. They match as substrings, so "auth" also covers "unauthorized".
    for (auto word : { "auth", "token", "login", "credential", "tool" })
        if (has(word))
            return false;
    for (auto phrase : { "session not found", "unknown session", "session does not exist", "no such session" })
        if (has(phrase))
            return true;
    // Catches wordings with something in between, such as "session 42 was not found", which none
    // of the phrases match.
    return has("session") && has("not found");
}

Json initialize_params()
{
    // These stay false because answer_agent_request implements only the permission question; a
    // file or terminal request would be answered with "Method not found".
    Json fs;
    fs["readTextFile"] = false;
    fs["writeTextFile"] = false;
    Json caps;
    caps["fs"] = std::move(fs);
    caps["terminal"] = false;
    Json info;
    info["name"] = "velorin-zelt";
    info["version"] = VZ_VERSION;
    Json p;
    p["protocolVersion"] = 1;
    p["clientCapabilities"] = std::move(caps);
    p["clientInfo"] = std::move(info);
    return p;
}

// ---- permission questions --------------------------------------------------------

namespace {

// The tool a permission question is about, in the gate's request form: its
// name from the members that name it (the title first), and its raw input
// for the generic runner.
nlohmann::json as_gate_request(Json const& tool_call)
{
    nlohmann::json request = nlohmann::json::object();
    if (!tool_call.is_object())
        return request;
    // The first of these members that holds a string wins, and one of another type is passed over.
    // A title such as "Run ls" is therefore judged as the name and refused, whatever the later
    // members say.
    for (char const* key : { "title", "toolName", "tool_name", "name" }) {
        if (auto name = string_at(tool_call, key)) {
            request["toolName"] = *name;
            break;
        }
    }
    // Goes through text because the gate takes plain nlohmann::json, not the ordered kind used
    // here. A failed parse yields a discarded value instead of throwing, and the gate refuses
    // "use_tool" when its input is not an object.
    if (auto input = tool_call.find("rawInput"); input != tool_call.end())
        request["toolInput"] = nlohmann::json::parse(compact(*input), nullptr, false);
    return request;
}

bool kind_is(Json const& option, std::string_view wanted, bool prefix)
{
    auto kind = string_at(option, "kind");
    if (!kind)
        return false;
    return prefix ? std::string_view(*kind).starts_with(wanted) : *kind == wanted;
}

} // namespace

Json permission_result(Json const& params)
{
    // The contains checks must come first, since operator[] on a const object requires the key to
    // exist. Without a toolCall the gate gets an empty request, finds no name and refuses.
    Json tool_call = params.is_object() && params.contains("toolCall") ? params["toolCall"] : Json(nullptr);
    bool const allowed = gate_allows(as_gate_request(tool_call));
    Json const options = params.is_object() && params.contains("options") && params["options"].is_array()
        ? params["options"]
        : Json::array();
    std::string_view const exact = allowed ? "allow_once" : "reject_once";
    std::string_view const family = allowed ? "allow" : "reject";
    Json const* chosen = nullptr;
    // Two passes, so that the exact kind wins wherever it stands: given allow_always and then
    // allow_once, an allowed tool gets allow_once. The second pass takes allow_always only when
    // there is no allow_once. The pointer refers into the local options, which must outlive it.
    for (auto const& o : options)
        if (!chosen && kind_is(o, exact, false))
            chosen = &o;
    for (auto const& o : options)
        if (!chosen && kind_is(o, family, true))
            chosen = &o;
    Json outcome;
    // An option without an optionId cannot be selected, so it ends as "cancelled", just as when no
    // option of the decided family exists.
    if (chosen && chosen->is_object() && chosen->contains("optionId")) {
        outcome["outcome"] = "selected";
        outcome["optionId"] = (*chosen)["optionId"];
    } else {
        outcome["outcome"] = "cancelled";
    }
    Json result;
    result["outcome"] = std::move(outcome);
    return result;
}

// ---- the client --------------------------------------------------------------------

// Lines from the reader thread, then the end mark. The receiver
// takes everything queued at once, so a burst of updates costs it one lock
// and one wake-up rather than one per line, and the reader wakes it only
// when it may be waiting (the queue was empty).
struct Acp::Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> items;
    bool ended = false;
    // Set once the Acp is gone; from then on push() drops lines, so the queue does not grow while
    // the child keeps writing.
    bool receiver_gone = false;

    void push(std::string value)
    {
        bool was_empty = false;
        {
            std::lock_guard guard(lock);
            if (receiver_gone)
                return;
            was_empty = items.empty();
            items.push_back(std::move(value));
        }
        // Notified after the lock is released, so the woken receiver does not run straight into a
        // mutex still held here.
        if (was_empty)
            changed.notify_one();
    }

    void end()
    {
        {
            std::lock_guard guard(lock);
            // The items stay in place: lines that came before the end are still delivered, and
            // only then does next() report it.
            ended = true;
        }
        changed.notify_one();
    }
};

Acp::Acp(std::shared_ptr<StdinHandle> in, util::Fd child_stdout)
    : m_in(std::move(in)), m_queue(std::make_shared<Queue>())
{
    // The callbacks hold their own reference to the queue and never the Acp itself, because the
    // reader thread may outlive it.
    auto queue = m_queue;
    bool const started = engine_kit::start_line_reader(std::move(child_stdout),
        engine_kit::LineReaderOptions {
            .on_line =
                [queue](std::string_view line) {
                    queue->push(std::string(line));
                },
            .on_end = [queue] { queue->end(); },
        });
    (void)started; // without the thread, on_end has already run: every request fails as closed
}

Acp::~Acp()
{
    std::lock_guard guard(m_queue->lock);
    m_queue->receiver_gone = true;
    m_queue->items.clear();
}

std::optional<Json> Acp::next(bool has_deadline, std::chrono::steady_clock::time_point deadline, bool& timed_out)
{
    for (;;) {
        if (m_taken.empty()) {
            std::unique_lock guard(m_queue->lock);
            auto ready = [&] { return !m_queue->items.empty() || m_queue->ended; };
            if (has_deadline) {
                // The deadline matters only when there is nothing to hand out: lines already taken
                // are returned without a look at the clock, and lines waiting in the queue satisfy
                // the predicate even if the time has passed.
                if (!m_queue->changed.wait_until(guard, deadline, ready)) {
                    timed_out = true;
                    return std::nullopt;
                }
            } else {
                m_queue->changed.wait(guard, ready);
            }
            // m_taken is empty here, so the swap leaves the queue empty, which push() relies on to
            // know when to notify.
            m_taken.swap(m_queue->items);
            if (m_taken.empty())
                return std::nullopt; // the output ended
        }
        // Parsed here, on the thread that handles and frees it: a message
        // built on one thread and freed on another costs both the
        // allocator's locks.
        Json item = Json::parse(m_taken.front(), nullptr, false);
        m_taken.pop_front();
        if (!item.is_discarded())
            return item;
    }
}

AcpResult Acp::request(std::string const& method, Json params, std::optional<std::chrono::milliseconds> timeout,
    Handler const& on_notification)
{
    // Ids only rise during the Acp's life, so the late answer to a request that timed out cannot
    // match a newer one.
    std::uint64_t const id = m_next_id++;
    Json message;
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    if (auto sent = m_in->write_line(message); !sent)
        return AcpErr::other(sent.error().message);

    using Clock = std::chrono::steady_clock;
    bool const has_deadline = timeout.has_value();
    // Without a timeout this is simply the current time, and next() ignores it because
    // has_deadline is false.
    Clock::time_point const deadline = Clock::now() + timeout.value_or(std::chrono::milliseconds::zero());
    for (;;) {
        bool timed_out = false;
        std::optional<Json> taken = next(has_deadline, deadline, timed_out);
        if (!taken)
            return timed_out ? AcpErr::timeout() : AcpErr::closed();
        Json& item = *taken;
        if (!item.is_object())
            continue;
        bool const has_method = item.contains("method");
        bool const has_id = item.contains("id");
        if (has_method && !has_id) {
            if (on_notification)
                on_notification(item);
            continue;
        }
        // Decided before any id is compared: the agent numbers its own requests, and one of them
        // may carry the same number as the pending request.
        if (has_method) {
            answer_agent_request(item);
            continue;
        }
        if (!has_id)
            continue;
        Json const& got = item["id"];
        // Negative numbers are ruled out before the conversion, which would turn -1 into the
        // largest unsigned value. An id sent as a string does not match either.
        bool const ours = (got.is_number_unsigned() || (got.is_number_integer() && got.get<std::int64_t>() >= 0))
            && got.get<std::uint64_t>() == id;
        if (!ours)
            continue; // a late answer to an earlier request, or noise
        // An error takes precedence if a response carries both members.
        if (item.contains("error"))
            return AcpErr::rpc(item["error"]);
        return item.contains("result") ? item["result"] : Json(nullptr);
    }
}

// The message must have both "method" and "id", as request() has checked, since both are read from
// a const object. The id goes back exactly as received, be it a number or a string.
void Acp::answer_agent_request(Json const& message)
{
    Json const& method = message["method"];
    Json answer;
    answer["jsonrpc"] = "2.0";
    answer["id"] = message["id"];
    if (method.is_string() && method.get<std::string>() == "session/request_permission") {
        answer["result"] = permission_result(message.contains("params") ? message["params"] : Json(nullptr));
    } else {
        // Unknown requests get JSON-RPC's standard refusal rather than silence, so the agent is
        // not left waiting for an answer.
        Json error;
        error["code"] = -32601;
        error["message"] = "Method not found";
        answer["error"] = std::move(error);
    }
    (void)m_in->write_line(answer); // a child that cannot hear the answer ends the request by closing
}

} // namespace byo_grok
