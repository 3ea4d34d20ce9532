#pragma once
// The process-wide table of an engine's running turns, for the engines
// that start one child per turn, keyed by conversation key.
//
// A send first reserves the key: the deletion guard and the busy check are
// asked together under the table's lock, and the reservation itself marks
// the key busy, so two sends of one conversation cannot both start a child
// and a delete that began before the reservation wins. The send then
// prepares and starts its child without the lock and commits the turn
// (the key becomes owned by that turn's id) or cancels (the key is free
// again). A Reservation that is dropped without either cancels itself.
// It carries the guard's pass (local_data::admit) until then, so a delete
// that stopped the key also waits for the send's preparation to be over.
//
// A turn leaves the table through take(key, id) (its output reader at the
// end of the child's output: only a reader that still finds its own turn
// sends the final event, so a stopped or replaced turn sends none),
// take_any(key) (a stop) or take_all() (exit, wipe). A reserved key has no
// turn yet: stops and take_all skip it, and a reservation whose key was
// taken meanwhile fails to commit, so a stop that races a send still ends
// the child (the send gets the turn back and ends it itself).
//
// No child is signalled, waited on or written to under the lock.
//
// Threads: every member may be called from any thread.

#include "local_data/delete_guard.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine_kit {

enum class ReserveOutcome { Reserved, Busy, Deleting };

template<typename T>
class TurnTable {
    struct Entry {
        std::uint64_t ticket = 0;     // the reservation that made this entry
        std::optional<long> id;       // the turn's id once committed
        std::optional<T> turn;        // the turn once committed
    };

public:
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& o) noexcept { *this = std::move(o); }
        Reservation& operator=(Reservation&& o) noexcept
        {
            if (this != &o) {
                cancel();
                m_table = std::exchange(o.m_table, nullptr);
                m_key = std::move(o.m_key);
                m_pass = std::move(o.m_pass);
                m_ticket = o.m_ticket;
            }
            return *this;
        }
        Reservation(Reservation const&) = delete;
        Reservation& operator=(Reservation const&) = delete;
        ~Reservation() { cancel(); }

        bool valid() const { return m_table != nullptr; }
        std::string const& key() const { return m_key; }

        // Puts the turn in the table under `id`. When the reservation was
        // dropped by a stop or take_all meanwhile, the turn comes back so
        // that the caller ends its child.
        std::optional<T> commit(long id, T turn)
        {
            if (m_table == nullptr)
                return std::optional<T>(std::move(turn));
            auto* table = std::exchange(m_table, nullptr);
            auto back = table->commit(m_key, m_ticket, id, std::move(turn));
            m_pass.release();
            return back;
        }

        // Frees the key if this reservation still holds it.
        void cancel()
        {
            if (auto* table = std::exchange(m_table, nullptr))
                table->release(m_key, m_ticket);
            m_pass.release();
        }

    private:
        friend class TurnTable;
        TurnTable* m_table = nullptr;
        std::string m_key;
        std::uint64_t m_ticket = 0;
        // Held from the guard's check until commit or cancel: a delete
        // waits for it before removing what the send may be creating.
        local_data::Pass m_pass;
    };

    // Reserves the key for one send; `busy` and `deleting` say why not.
    ReserveOutcome reserve(std::string const& key, Reservation& out)
    {
        std::lock_guard lock(m_lock);
        if (m_map.count(key) != 0)
            return local_data::delete_in_progress(key) ? ReserveOutcome::Deleting : ReserveOutcome::Busy;
        auto pass = local_data::admit(key);
        if (!pass)
            return ReserveOutcome::Deleting;
        std::uint64_t ticket = ++m_next_ticket;
        m_map.emplace(key, Entry { .ticket = ticket });
        out.cancel();
        out.m_table = this;
        out.m_key = key;
        out.m_ticket = ticket;
        out.m_pass = std::move(*pass);
        return ReserveOutcome::Reserved;
    }

    // As reserve, with the busy check first (some engines answer "busy"
    // before "being deleted").
    ReserveOutcome reserve_busy_first(std::string const& key, Reservation& out)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_map.count(key) != 0)
                return ReserveOutcome::Busy;
        }
        return reserve(key, out);
    }

    // True when the key holds a committed turn with this id.
    bool owns(std::string const& key, long id)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        return it != m_map.end() && it->second.id == id;
    }

    // True when the key is reserved or holds a turn.
    bool busy(std::string const& key)
    {
        std::lock_guard lock(m_lock);
        return m_map.count(key) != 0;
    }

    bool empty()
    {
        std::lock_guard lock(m_lock);
        return m_map.empty();
    }

    // Runs `fn` on the key's committed turn under the lock; false without.
    bool with(std::string const& key, std::function<void(T&)> const& fn)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end() || !it->second.turn)
            return false;
        fn(*it->second.turn);
        return true;
    }

    // Removes the key's turn only when its id is `id`.
    std::optional<T> take(std::string const& key, long id)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end() || it->second.id != id)
            return std::nullopt;
        std::optional<T> turn = std::move(it->second.turn);
        m_map.erase(it);
        return turn;
    }

    // Removes the key's entry whatever its id; a pending reservation is
    // dropped (its commit then hands the turn back).
    std::optional<T> take_any(std::string const& key)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return std::nullopt;
        std::optional<T> turn = std::move(it->second.turn);
        m_map.erase(it);
        return turn;
    }

    // As take_any; `under_lock` runs with the taken turn's id while the
    // table's lock is still held, so an engine can note the id (a "stopped"
    // set taken after this table's lock) before the turn's reader looks.
    std::optional<T> take_any(std::string const& key, std::function<void(long id)> const& under_lock)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return std::nullopt;
        std::optional<T> turn = std::move(it->second.turn);
        if (turn && it->second.id && under_lock)
            under_lock(*it->second.id);
        m_map.erase(it);
        return turn;
    }

    // Empties the table and returns every committed turn.
    std::vector<T> take_all() { return take_all(nullptr); }

    // As take_all, with `under_lock` run for each taken turn's id under the
    // table's lock.
    std::vector<T> take_all(std::function<void(long id)> const& under_lock)
    {
        std::lock_guard lock(m_lock);
        std::vector<T> turns;
        for (auto& [key, entry] : m_map) {
            if (!entry.turn)
                continue;
            if (entry.id && under_lock)
                under_lock(*entry.id);
            turns.push_back(std::move(*entry.turn));
        }
        m_map.clear();
        return turns;
    }

private:
    std::optional<T> commit(std::string const& key, std::uint64_t ticket, long id, T turn)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it == m_map.end() || it->second.ticket != ticket || it->second.turn)
            return std::optional<T>(std::move(turn));
        it->second.id = id;
        it->second.turn.emplace(std::move(turn));
        return std::nullopt;
    }

    void release(std::string const& key, std::uint64_t ticket)
    {
        std::lock_guard lock(m_lock);
        auto it = m_map.find(key);
        if (it != m_map.end() && it->second.ticket == ticket && !it->second.turn)
            m_map.erase(it);
    }

    std::mutex m_lock;
    std::map<std::string, Entry> m_map;
    std::uint64_t m_next_ticket = 0;
};

// What a second send of a conversation reads while one of its turns runs.
inline constexpr std::string_view busy_text = "Önceki cevap hâlâ sürüyor.";

// Reserves `key` for a send, or gives the error the user reads: the
// conversation is being deleted, or one of its turns still runs.
template<typename T>
util::Result<void> reserve_for_send(TurnTable<T>& table, std::string const& key, typename TurnTable<T>::Reservation& out)
{
    switch (table.reserve(key, out)) {
    case ReserveOutcome::Deleting:
        return util::Error::of(util::ErrorKind::Refused, std::string(local_data::deleting_text));
    case ReserveOutcome::Busy:
        return util::Error::of(util::ErrorKind::Refused, std::string(busy_text));
    case ReserveOutcome::Reserved:
        break;
    }
    return {};
}

} // namespace engine_kit
