#pragma once
// The process-wide table of an engine's live sessions, keyed by
// conversation key, with the set of keys being closed.
//
// The check that a key is free and the insert are one step under the
// table's lock, and that step asks the deletion guard again, so two starts
// of one conversation cannot both run and a delete that began while a
// start was preparing its child wins. Sessions leave the table through
// take() (a stop, the idle reaper: the key then stays "closing" until the
// caller calls closed()) or through remove_if() (the output reader at the
// end of its child's output). No child is signalled, waited on or written
// to under the lock: every operation only moves records in or out.
//
// `S` must have members `std::chrono::steady_clock::time_point
// last_activity` and `bool busy`. Lock order: the table's lock before the
// closing set's; neither is held while calling out.
//
// Threads: every member may be called from any thread.

#include "local_data/delete_guard.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine_kit {

enum class InsertOutcome { Inserted, Busy, Deleting };

template<typename S>
class SessionTable {
public:
    using Clock = std::chrono::steady_clock;

    // Runs `fn` on the key's session under the lock; false without one.
    bool with(std::string const& key, std::function<void(S&)> const& fn)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        fn(it->second);
        return true;
    }

    bool contains(std::string const& key)
    {
        std::lock_guard lock(m_lock);
        return m_map.count(key) != 0;
    }

    // Inserts when the key holds no session and is not being deleted; on
    // refusal the session is handed back through `session` untouched.
    InsertOutcome try_insert(std::string const& key, S& session)
    {
        std::lock_guard lock(m_lock);
        if (m_map.count(key) != 0)
            return InsertOutcome::Busy;
        if (local_data::delete_in_progress(key))
            return InsertOutcome::Deleting;
        m_map.emplace(key, std::move(session));
        return InsertOutcome::Inserted;
    }

    // Takes the key's session out and marks the key as closing.
    std::optional<S> take(std::string const& key)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return std::nullopt;
        S s = std::move(it->second);
        m_map.erase(it);
        mark_closing(key);
        return s;
    }

    // Takes every session out; each key is then closing.
    std::vector<std::pair<std::string, S>> take_all()
    {
        std::lock_guard lock(m_lock);
        std::vector<std::pair<std::string, S>> out;
        for (auto& [key, s] : m_map) {
            mark_closing(key);
            out.emplace_back(key, std::move(s));
        }
        m_map.clear();
        return out;
    }

    // Takes every session that is not busy and idle for at least `idle`.
    std::vector<std::pair<std::string, S>> take_idle(std::chrono::nanoseconds idle)
    {
        std::lock_guard lock(m_lock);
        auto const now = Clock::now();
        std::vector<std::pair<std::string, S>> out;
        for (auto it = m_map.begin(); it != m_map.end();) {
            if (!it->second.busy && now - it->second.last_activity >= idle) {
                mark_closing(it->first);
                out.emplace_back(it->first, std::move(it->second));
                it = m_map.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

    // Removes the key's session when `match` accepts it (the output reader
    // checks that the session is still its own child's).
    std::optional<S> remove_if(std::string const& key, std::function<bool(S const&)> const& match)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end() || !match(it->second))
            return std::nullopt;
        S s = std::move(it->second);
        m_map.erase(it);
        return s;
    }

    // The key's close has finished; a start for it may proceed.
    void closed(std::string const& key)
    {
        std::lock_guard lock(m_closing_lock);
        if (auto it = m_closing.find(key); it != m_closing.end())
            m_closing.erase(it);
    }

    bool is_closing(std::string const& key)
    {
        std::lock_guard lock(m_closing_lock);
        return m_closing.count(key) != 0;
    }

    // Polls every 25 ms until the key is no longer closing; false when it
    // still is at `deadline`.
    bool wait_not_closing(std::string const& key, Clock::time_point deadline)
    {
        for (;;) {
            if (!is_closing(key))
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    std::size_t size()
    {
        std::lock_guard lock(m_lock);
        return m_map.size();
    }

private:
    void mark_closing(std::string const& key)
    {
        std::lock_guard lock(m_closing_lock);
        m_closing.insert(key);
    }

    std::mutex m_lock;
    std::map<std::string, S> m_map;
    std::mutex m_closing_lock;
    std::multiset<std::string> m_closing;
};

} // namespace engine_kit
