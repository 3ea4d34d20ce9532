// The HTTP fetch plugin: the page's backend requests, made by the host.
//
//   fetch             {method, url, headers: [[name, value]...], redirect}
//                     (raw body call: the request body as bytes, the same
//                     object URL-encoded in the header "x-fetch")
//                     -> the request id; the URL is checked against the
//                     scope before anything touches the network
//   fetch_send        {rid} -> {status, statusText, url, headers, rid}
//   fetch_read_body   {rid} -> the next body bytes as they arrive, or null
//                     once the body has ended
//   fetch_cancel      {rid} -> null; ends the request
//   fetch_cancel_body {rid} -> null; ends the body read
//
// A request the page cancelled is over for the page: a head or body wait
// still open at the cancel, and a read that reaches the host after it (the
// page's calls travel on several connections, so a read sent before the
// cancel may arrive later), answer null rather than an error.
//
// Each request's transfer runs its loop on a thread of its own; page calls
// that wait for it (fetch_send, fetch_read_body) hold no thread while they
// wait. A finished, failed or cancelled request leaves the table, and with
// it its transfer.

#include "app/plugin_bodies.h"

#include "app/scope.h"
#include "http_fetch/transfer.h"
#include "util/percent.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace app::plugins {
namespace {

// What one body read returns at most: what has arrived, joined, up to this
// size. Small answers keep the window's transport responsive.
constexpr std::size_t max_read = 256u << 10;

// Requests whose body was read to its end or that the page cancelled are
// remembered for a while (the newest `closed_kept`): a read repeated after
// the end, as a client resends a request whose answer it did not get, reads
// the end again, and so does a read that arrives after the page's cancel.
constexpr std::size_t closed_kept = 1024;

struct Table {
    std::mutex m;
    std::map<std::uint64_t, std::shared_ptr<http_fetch::Transfer>> transfers;
    std::uint64_t next = 1;
    std::deque<std::uint64_t> closed;
};

Table& table()
{
    static Table* t = new Table; // pool threads may outlive statics
    return *t;
}

std::shared_ptr<http_fetch::Transfer> find(std::uint64_t rid)
{
    auto& t = table();
    std::lock_guard lock(t.m);
    auto it = t.transfers.find(rid);
    return it == t.transfers.end() ? nullptr : it->second;
}

void drop(std::uint64_t rid)
{
    std::shared_ptr<http_fetch::Transfer> gone;
    {
        auto& t = table();
        std::lock_guard lock(t.m);
        if (auto it = t.transfers.find(rid); it != t.transfers.end()) {
            gone = std::move(it->second);
            t.transfers.erase(it);
        }
    }
    // Destroyed outside the lock: this cancels a transfer still running.
}

void mark_closed(std::uint64_t rid)
{
    auto& t = table();
    std::lock_guard lock(t.m);
    if (std::find(t.closed.begin(), t.closed.end(), rid) != t.closed.end())
        return;
    t.closed.push_back(rid);
    if (t.closed.size() > closed_kept)
        t.closed.pop_front();
}

bool is_closed(std::uint64_t rid)
{
    auto& t = table();
    std::lock_guard lock(t.m);
    return std::find(t.closed.begin(), t.closed.end(), rid) != t.closed.end();
}

util::Result<http_fetch::Request> request_from(Call const& call)
{
    nlohmann::json config;
    http_fetch::Request r;
    if (auto const* json = std::get_if<nlohmann::json>(&call.body)) {
        config = *json;
    } else {
        auto header = call.header("x-fetch");
        if (!header)
            return util::Error { "missing header x-fetch" };
        config = nlohmann::json::parse(util::percent_decode(*header), nullptr, false);
        r.body = std::get<Bytes>(call.body);
        r.has_body = true;
    }
    if (!config.is_object() || !config.contains("url") || !config["url"].is_string())
        return util::Error { "invalid args `url` for command `fetch`" };
    r.url = config["url"].get<std::string>();
    if (auto m = config.find("method"); m != config.end() && m->is_string())
        r.method = m->get<std::string>();
    if (auto h = config.find("headers"); h != config.end() && h->is_object()) {
        for (auto const& [k, v] : h->items()) {
            if (!v.is_string())
                return util::Error { "invalid args `headers` for command `fetch`" };
            r.headers.emplace_back(k, v.get<std::string>());
        }
    } else if (h != config.end() && h->is_array()) {
        for (auto const& pair : *h) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return util::Error { "invalid args `headers` for command `fetch`" };
            r.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    if (auto d = config.find("redirect"); d != config.end() && d->is_string()) {
        if (*d == "error")
            r.redirect = http_fetch::Redirect::Error;
        else if (*d == "manual")
            r.redirect = http_fetch::Redirect::Manual;
    }
    return r;
}

std::optional<std::uint64_t> rid_of(Call const& call)
{
    auto const* json = std::get_if<nlohmann::json>(&call.body);
    if (!json || !json->is_object())
        return std::nullopt;
    auto it = json->find("rid");
    if (it == json->end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

nlohmann::json head_json(http_fetch::ResponseHead const& h, std::uint64_t rid)
{
    nlohmann::json headers = nlohmann::json::array();
    for (auto const& [k, v] : h.headers)
        headers.push_back({ k, v });
    return { { "status", h.status }, { "statusText", h.status_text }, { "url", h.url }, { "headers", headers }, { "rid", rid } };
}

void start_fetch(PluginCall& pc)
{
    auto request = request_from(pc.call);
    if (!request) {
        pc.call.reply(Answer::fail(request.message()));
        return;
    }
    Grant grant = pc.grant; // points into the process's tables
    auto check = [grant](std::string const& url) { return check_fetch_url(grant, url); };
    // The loop runs outside the pool: a request whose server never answers
    // must not take a thread the page's other calls need.
    auto transfer = http_fetch::Transfer::start(std::move(*request), check, http_fetch::on_own_thread);
    if (!transfer) {
        pc.call.reply(Answer::fail(transfer.message()));
        return;
    }
    auto& t = table();
    std::uint64_t rid;
    {
        std::lock_guard lock(t.m);
        rid = t.next++;
        t.transfers[rid] = std::move(*transfer);
    }
    pc.call.reply(Answer::value(rid));
}

} // namespace

bool http(PluginCall& pc)
{
    auto const& cmd = pc.command;
    if (cmd == "fetch") {
        start_fetch(pc);
        return true;
    }
    if (cmd != "fetch_send" && cmd != "fetch_read_body" && cmd != "fetch_cancel" && cmd != "fetch_cancel_body")
        return false;
    auto rid = rid_of(pc.call);
    if (!rid) {
        pc.call.reply(Answer::fail("invalid args `rid` for command `" + std::string(cmd) + "`"));
        return true;
    }
    if (cmd == "fetch_cancel" || cmd == "fetch_cancel_body") {
        if (auto t = find(*rid)) {
            // Marked first: the waits the cancel ends see it.
            mark_closed(*rid);
            t->cancel();
        }
        drop(*rid);
        pc.call.reply(Answer::value(nullptr));
        return true;
    }
    auto transfer = find(*rid);
    if (!transfer && is_closed(*rid)) {
        pc.call.reply(Answer::value(nullptr));
        return true;
    }
    if (!transfer) {
        pc.call.reply(Answer::fail("request " + std::to_string(*rid) + " not found"));
        return true;
    }
    // Both wait for the network without holding a thread: the transfer's
    // own loop answers when the head or the bytes are there.
    auto reply = std::move(pc.call.reply);
    auto const id = *rid;
    if (cmd == "fetch_send") {
        transfer->on_head([id, reply](util::Result<http_fetch::ResponseHead> head) {
            if (!head) {
                drop(id);
                return reply(is_closed(id) ? Answer::value(nullptr) : Answer::fail(head.message()));
            }
            reply(Answer::value(head_json(*head, id)));
        });
        return true;
    }
    transfer->on_read(max_read, [id, reply](util::Result<std::optional<http_fetch::Bytes>> chunk) {
        if (!chunk) {
            drop(id);
            reply(is_closed(id) ? Answer::value(nullptr) : Answer::fail(chunk.message()));
        } else if (!*chunk) {
            mark_closed(id);
            drop(id);
            reply(Answer::value(nullptr));
        } else {
            reply(Answer::raw(std::move(**chunk)));
        }
    });
    return true;
}

std::size_t open_http_requests()
{
    auto& t = table();
    std::lock_guard lock(t.m);
    return t.transfers.size();
}

} // namespace app::plugins
