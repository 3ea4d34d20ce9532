/*
 * Fans host events out to subscribers, each with its own queue, mutex and condition variable. The
 * hub keeps only weak references, so a subscription lives as long as its reader holds it. Emitting
 * and closing lock the hub first and a subscription second, while a reader takes only its own
 * lock, so waiting for events does not hold up the hub.
 */
#include "testhost/event_hub.h"

#include <chrono>

namespace testhost {

std::shared_ptr<EventHub::Subscription> EventHub::subscribe()
{
    auto sub = std::make_shared<Subscription>();
    std::lock_guard lock(m_mutex);
    // A late subscriber starts out closed, so its first next() returns nothing at once instead of
    // waiting.
    if (m_closed)
        sub->m_closed = true;
    // Forget subscribers whose streams have ended.
    std::erase_if(m_subscribers, [](auto const& w) { return w.expired(); });
    m_subscribers.push_back(sub);
    return sub;
}

void EventHub::emit(std::string_view name, nlohmann::json payload)
{
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Subscription> last;
    for (auto const& w : m_subscribers) {
        // Declared before sub_lock, so the mutex is unlocked before this possibly last reference
        // goes.
        auto sub = w.lock();
        if (!sub)
            continue;
        std::lock_guard sub_lock(sub->m_mutex);
        if (sub->m_closed)
            continue;
        // Overflow also discards what was queued: next() tests m_closed before the queue.
        if (sub->m_queue.size() >= max_queued) {
            sub->m_closed = true;
            sub->m_queue.clear();
        } else {
            sub->m_queue.push_back(Event { std::string(name), payload });
        }
        sub->m_cv.notify_all();
    }
}

void EventHub::close_all()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (auto const& w : m_subscribers)
        if (auto sub = w.lock())
            sub->close();
}

std::size_t EventHub::subscriber_count() const
{
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (auto const& w : m_subscribers)
        n += w.expired() ? 0 : 1;
    return n;
}

std::optional<std::vector<EventHub::Event>> EventHub::Subscription::next(int timeout_ms)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_closed || !m_queue.empty(); });
    if (m_closed)
        return std::nullopt;
    std::vector<Event> batch;
    // The rest stays queued: 2,500 events come out as 1,000, 1,000 and 500, without waiting in
    // between.
    while (!m_queue.empty() && batch.size() < max_batch) {
        batch.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return batch;
}

void EventHub::Subscription::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_queue.clear();
    m_cv.notify_all();
}

std::string batch_json(std::vector<EventHub::Event> const& batch)
{
    auto out = nlohmann::json::array();
    for (auto const& e : batch)
        out.push_back({ { "event", e.name }, { "payload", e.payload } });
    // Text that is not valid UTF-8 is replaced rather than failing the batch.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace testhost
