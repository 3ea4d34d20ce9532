#pragma once
// Host events for the pages connected to the test host's event stream.
//
// emit() may be called from any thread; it appends the event to the queue of
// every connected subscriber under one lock, so every subscriber sees all
// events in one order: the order of emission. Each subscriber's own writer
// (its connection thread) takes everything queued so far as one batch.
// Events emitted while nobody is subscribed are dropped, as the window shell
// drops them when no page listens.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testhost {

class EventHub {
public:
    struct Event {
        std::string name;
        nlohmann::json payload;
    };

    // A subscriber that fell this far behind is cut off rather than letting
    // its queue grow without bound.
    static constexpr std::size_t max_queued = 200'000;
    static constexpr std::size_t max_batch = 1'000;

    class Subscription;

    std::shared_ptr<Subscription> subscribe();
    void emit(std::string_view name, nlohmann::json payload);

    // Wakes every subscriber's writer and ends their streams.
    void close_all();

    std::size_t subscriber_count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<Subscription>> m_subscribers;
    bool m_closed = false;
};

class EventHub::Subscription {
public:
    // Waits up to `timeout_ms` for events. Returns the next batch (at most
    // max_batch events, in emission order), an empty batch on timeout, or
    // nothing once the subscription is closed (by the hub, or because it
    // overflowed).
    std::optional<std::vector<Event>> next(int timeout_ms);

    void close();

private:
    friend class EventHub;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Event> m_queue;
    bool m_closed = false;
};

// One batch as the page's bridge expects it: [{"event":..,"payload":..},..].
std::string batch_json(std::vector<EventHub::Event> const& batch);

} // namespace testhost
