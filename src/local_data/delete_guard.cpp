#include "local_data/delete_guard.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace local_data {

namespace {

// Transparent hashing so a lookup by string_view allocates nothing.
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view> {}(s); }
};

// Conversation id -> number of live delete marks for it. A count rather
// than a plain set: when two deletes of one conversation overlap, the first
// to finish must not open the gate while the second is still removing
// files, just as two overlapping wipes keep the guard up until both end.
struct Deleting {
    std::mutex lock;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> ids;
    // Passes out, by key, and in all; `passes_done` is told when one ends.
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> passes;
    std::size_t passes_out = 0;
    std::condition_variable passes_done;
};

// Created on first use and never destroyed: an engine thread may still ask
// while static destructors run at exit.
Deleting& deleting()
{
    static Deleting* d = new Deleting;
    return *d;
}

// Wipes in progress. Sequentially consistent throughout (the default), so a
// query that sees zero also sees every mark set before it.
std::atomic<std::size_t> wiping { 0 };

} // namespace

DeleteMark::DeleteMark(Kind kind, std::string conv)
    : m_kind(kind)
    , m_conv(std::move(conv))
{
}

DeleteMark DeleteMark::conv(std::string conv)
{
    {
        auto& d = deleting();
        std::lock_guard guard(d.lock);
        ++d.ids[conv];
    }
    return DeleteMark(Kind::Conversation, std::move(conv));
}

DeleteMark DeleteMark::wipe()
{
    wiping.fetch_add(1);
    return DeleteMark(Kind::Wipe, {});
}

DeleteMark::DeleteMark(DeleteMark&& other) noexcept
    : m_kind(std::exchange(other.m_kind, Kind::Released))
    , m_conv(std::move(other.m_conv))
{
}

DeleteMark& DeleteMark::operator=(DeleteMark&& other) noexcept
{
    if (this != &other) {
        release();
        m_kind = std::exchange(other.m_kind, Kind::Released);
        m_conv = std::move(other.m_conv);
    }
    return *this;
}

DeleteMark::~DeleteMark() { release(); }

void DeleteMark::release() noexcept
{
    switch (std::exchange(m_kind, Kind::Released)) {
    case Kind::Wipe:
        wiping.fetch_sub(1);
        break;
    case Kind::Conversation: {
        auto& d = deleting();
        std::lock_guard guard(d.lock);
        if (auto it = d.ids.find(std::string_view(m_conv)); it != d.ids.end() && --it->second == 0)
            d.ids.erase(it);
        break;
    }
    case Kind::Released:
        break;
    }
}

bool delete_in_progress(std::string_view key)
{
    if (wiping.load() != 0)
        return true;
    auto& d = deleting();
    std::lock_guard guard(d.lock);
    return d.ids.find(key) != d.ids.end();
}

Pass::Pass(std::string key)
    : m_key(std::move(key))
    , m_held(true)
{
}

Pass::Pass(Pass&& other) noexcept
    : m_key(std::move(other.m_key))
    , m_held(std::exchange(other.m_held, false))
{
}

Pass& Pass::operator=(Pass&& other) noexcept
{
    if (this != &other) {
        release();
        m_key = std::move(other.m_key);
        m_held = std::exchange(other.m_held, false);
    }
    return *this;
}

Pass::~Pass() { release(); }

void Pass::release() noexcept
{
    if (!std::exchange(m_held, false))
        return;
    auto& d = deleting();
    {
        std::lock_guard guard(d.lock);
        if (auto it = d.passes.find(std::string_view(m_key)); it != d.passes.end() && --it->second == 0)
            d.passes.erase(it);
        --d.passes_out;
    }
    d.passes_done.notify_all();
}

std::optional<Pass> admit(std::string_view key)
{
    auto& d = deleting();
    std::lock_guard guard(d.lock);
    // Read under the lock: a wipe raises the counter before it waits for
    // passes under this lock, so either it sees this pass or this sees it.
    if (wiping.load() != 0 || d.ids.find(key) != d.ids.end())
        return std::nullopt;
    ++d.passes[std::string(key)];
    ++d.passes_out;
    return Pass(std::string(key));
}

void wait_passes(std::string_view key)
{
    auto& d = deleting();
    std::unique_lock guard(d.lock);
    d.passes_done.wait(guard, [&] { return d.passes.find(key) == d.passes.end(); });
}

void wait_all_passes()
{
    auto& d = deleting();
    std::unique_lock guard(d.lock);
    d.passes_done.wait(guard, [&] { return d.passes_out == 0; });
}

} // namespace local_data
