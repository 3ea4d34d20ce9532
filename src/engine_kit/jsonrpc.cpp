/*
 * Matches replies to the threads waiting for them. call() files a slot in m_pending under a fresh
 * id, queues the request and sleeps on the slot; parse_incoming() classifies what the child
 * prints, and resolve() takes the slot out by id and fills it. close() empties the whole map and
 * fills each slot with a Closed error. m_lock guards the map and a slot's own lock guards its
 * reply; the two are not held together.
 */
#include "engine_kit/jsonrpc.h"

#include <condition_variable>

namespace engine_kit::jsonrpc {

// Where one call waits for its reply. The caller and whoever fills it share ownership, so a put()
// that comes after the caller has left still writes to live memory.
struct Channel::Slot {
    std::mutex lock;
    std::condition_variable filled;
    std::optional<Reply> reply;

    void put(Reply r)
    {
        {
            std::lock_guard guard(lock);
            // The first reply stands; a later one is dropped.
            if (reply)
                return;
            reply.emplace(std::move(r));
        }
        filled.notify_all();
    }
};

Incoming parse_incoming(std::string_view line)
{
    Incoming in;
    // With exceptions switched off, malformed text comes back as a discarded value instead of
    // throwing.
    Json msg = Json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object())
        return in;
    auto const method = msg.find("method");
    bool const has_method = method != msg.end() && method->is_string();
    auto const id = msg.find("id");
    // Tested before the response case, since both carry an id. The id is kept as raw JSON because
    // respond() has to send it back exactly as it came.
    if (id != msg.end() && has_method) {
        in.kind = Incoming::Kind::Request;
        in.raw_id = *id;
        in.method = method->get<std::string>();
        auto p = msg.find("params");
        in.params = p != msg.end() ? *p : Json(nullptr);
        return in;
    }
    if (id != msg.end()) {
        // An id of 7 passes; -1, 1.5 and "7" leave the kind at Other, so resolve() ignores them.
        if (!id->is_number_unsigned() && !(id->is_number_integer() && id->get<std::int64_t>() >= 0))
            return in;
        in.kind = Incoming::Kind::Response;
        in.id = id->get<std::uint64_t>();
        if (auto e = msg.find("error"); e != msg.end()) {
            in.is_error = true;
            auto m = e->is_object() ? e->find("message") : e->end();
            // Without a string "message" the error's whole JSON becomes the text. frame() ends it
            // with a line feed, which the next step takes off.
            in.error = (e->is_object() && m != e->end() && m->is_string()) ? m->get<std::string>() : frame(*e);
            if (!in.error.empty() && in.error.back() == '\n')
                in.error.pop_back();
        } else {
            auto r = msg.find("result");
            in.result = r != msg.end() ? *r : Json(nullptr);
        }
        return in;
    }
    if (has_method) {
        in.kind = Incoming::Kind::Notification;
        in.method = method->get<std::string>();
        auto p = msg.find("params");
        in.params = p != msg.end() ? *p : Json(nullptr);
    }
    return in;
}

std::string frame(Json const& message)
{
    // dump() escapes line feeds inside strings, so the one added here is the only one and marks
    // the end of the message.
    return message.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace) + "\n";
}

std::shared_ptr<Channel> Channel::start(util::Fd child_stdin, ChannelOptions options)
{
    // The writer is started in a statement of its own because the next one moves from options.
    auto writer = StdinChannel::start(std::move(child_stdin), options.stdin_options);
    return std::shared_ptr<Channel>(new Channel(std::move(writer), std::move(options)));
}

std::shared_ptr<Channel> Channel::over(std::shared_ptr<StdinChannel> writer, ChannelOptions options)
{
    return std::shared_ptr<Channel>(new Channel(std::move(writer), std::move(options)));
}

Channel::Channel(std::shared_ptr<StdinChannel> stdin_channel, ChannelOptions options)
    : m_stdin(std::move(stdin_channel)), m_options(std::move(options))
{
}

Reply Channel::call(std::string const& method, Json params, std::chrono::milliseconds timeout)
{
    auto slot = std::make_shared<Slot>();
    std::uint64_t id = 0;
    {
        // The closed check and the insertion share one lock with close(). Either this call sees
        // the flag, or its slot is in the map that close() empties; otherwise a slot added just
        // after would wait out its full time-out.
        std::lock_guard guard(m_lock);
        if (m_closed.load())
            return CallError { Failure::Closed, m_closed_text };
        id = m_next_id.fetch_add(1);
        // Registered before sending, so that even an immediate reply finds its slot.
        m_pending.emplace(id, slot);
    }
    Json msg;
    if (m_options.jsonrpc_field)
        msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["method"] = method;
    msg["params"] = std::move(params);
    if (auto sent = m_stdin->send(frame(msg)); !sent) {
        std::lock_guard guard(m_lock);
        m_pending.erase(id);
        return CallError { Failure::Write, sent.error().message };
    }

    std::unique_lock wait(slot->lock);
    if (!slot->filled.wait_for(wait, timeout, [&] { return slot->reply.has_value(); })) {
        // The slot's lock is given up before m_lock is taken, which keeps the two from nesting and
        // lets a resolve() already under way finish its put().
        wait.unlock();
        {
            std::lock_guard guard(m_lock);
            m_pending.erase(id);
        }
        // A reply may have slipped in between the time-out and the erase.
        std::lock_guard again(slot->lock);
        if (slot->reply)
            return std::move(*slot->reply);
        return CallError { Failure::Timeout, {} };
    }
    return std::move(*slot->reply);
}

util::Result<void> Channel::write(Json const& message)
{
    // m_closed is not consulted here; after close() the result is whatever the writer reports.
    return m_stdin->send(frame(message));
}

util::Result<void> Channel::notify(std::string const& method, Json params)
{
    Json msg;
    if (m_options.jsonrpc_field)
        msg["jsonrpc"] = "2.0";
    msg["method"] = method;
    if (!params.is_null())
        msg["params"] = std::move(params);
    return write(msg);
}

util::Result<void> Channel::respond(Json const& id, Json result)
{
    Json msg;
    if (m_options.jsonrpc_field)
        msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["result"] = std::move(result);
    return write(msg);
}

util::Result<void> Channel::respond_error(Json const& id, int code, std::string const& message)
{
    Json msg;
    if (m_options.jsonrpc_field)
        msg["jsonrpc"] = "2.0";
    msg["id"] = id;
    msg["error"] = Json { { "code", code }, { "message", message } };
    return write(msg);
}

void Channel::resolve(Incoming const& response)
{
    if (response.kind != Incoming::Kind::Response)
        return;
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard guard(m_lock);
        auto it = m_pending.find(response.id);
        if (it == m_pending.end())
            return;
        // Taking the slot out under the lock means a second response with the same id finds
        // nothing. The slot is filled only after m_lock is released.
        slot = std::move(it->second);
        m_pending.erase(it);
    }
    if (response.is_error)
        slot->put(CallError { Failure::Remote, response.error });
    else
        slot->put(response.result.value_or(Json(nullptr)));
}

void Channel::close(std::string closed_text)
{
    std::map<std::uint64_t, std::shared_ptr<Slot>> waiting;
    {
        std::lock_guard guard(m_lock);
        // The flag changes under m_lock, so call() sees flag, text and map change together. A
        // second close returns here and leaves the first text in place.
        if (m_closed.exchange(true))
            return;
        m_closed_text = closed_text;
        waiting.swap(m_pending);
    }
    // Works on the swapped-out map without m_lock, so woken callers and new calls are not held up
    // by this loop.
    for (auto& [id, slot] : waiting)
        slot->put(CallError { Failure::Closed, closed_text });
    m_stdin->close();
}

std::size_t Channel::pending_count()
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

} // namespace engine_kit::jsonrpc
